// Golden digests: each scene and the whole show run headless at a fixed seed, and every frame
// (display bytes, DAC, mode and cursor) and the WAV file are digested and compared with the
// values committed in tests/app/golden/. Any change to a picture or a sound shows here and is
// accepted on purpose with scripts/update-golden.sh, which rewrites the values.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "frontend/headless/wav_audio_out.h"
#include "machine/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSeed = 1996;
constexpr std::int64_t kFramesPerBlock = 70;  // about a second of the show per line

// FNV-1a, 64 bits: small, stable across hosts, and enough to see a change.
std::uint64_t fnv(const void* bytes, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ull) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    return hash;
}

std::uint64_t frameDigest(const machine::Machine& m) {
    const auto mode = static_cast<std::uint8_t>(m.mode);
    std::uint64_t hash = fnv(&mode, 1);
    if (machine::isTextMode(m.mode)) {
        hash = fnv(m.text.data(), machine::textVisibleBytes, hash);
        const int cursor[] = {m.cursor.column, m.cursor.row, m.cursor.visible, m.cursor.firstLine,
                              m.cursor.lastLine};
        hash = fnv(cursor, sizeof cursor, hash);
    } else {
        hash = fnv(m.vga.data(), m.vga.size(), hash);
    }
    return fnv(m.dac.data(), sizeof(machine::Rgb6) * m.dac.size(), hash);
}

std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The current directory for the life of the object.
class InFolder {
  public:
    explicit InFolder(const fs::path& path) : previous_(fs::current_path()) {
        fs::current_path(path);
    }
    ~InFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

// One line per block of frames ("frames A-B digest"), then the end state, the WAV and the exit.
std::vector<std::string> digestRun(const std::optional<std::string>& scene) {
    const fs::path wavPath =
        fs::temp_directory_path() / ("ntcarn-golden-" + std::to_string(::getpid()) + ".wav");
    std::map<std::int64_t, std::uint64_t> blocks;
    machine::MachineConfig config;
    config.virtualTime = true;
    config.seed = kSeed;
    machine::Machine m(config);
    frontend::WavAudioOut wav(wavPath.string());
    m.audio = &wav;
    m.onStdout = [](std::string_view) {};
    m.onFrames = [&](std::int64_t first, std::int64_t last, const machine::Machine& state) {
        const std::uint64_t digest = frameDigest(state);
        for (std::int64_t frame = first; frame <= last; ++frame) {
            auto [block, added] =
                blocks.try_emplace(frame / kFramesPerBlock, 0xcbf29ce484222325ull);
            block->second = fnv(&digest, sizeof digest, block->second);
        }
    };
    machine::ProgramResult result;
    {
        InFolder assets(fs::path(NTCARN_SOURCE_DIR) / "assets");
        result = app::showProgram({}, scene)(m);
    }
    std::vector<std::string> lines;
    for (const auto& [block, digest] : blocks)
        lines.push_back("frames " + std::to_string(block * kFramesPerBlock) + "-" +
                        std::to_string((block + 1) * kFramesPerBlock - 1) + " " + hex(digest));
    lines.push_back("end " + hex(frameDigest(m)));
    if (const auto error = wav.finish()) lines.push_back("wav error " + *error);
    std::ifstream file(wavPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    fs::remove(wavPath);
    lines.push_back("wav " + hex(fnv(bytes.data(), bytes.size())) + " " +
                    std::to_string(bytes.size()) + " bytes");
    lines.push_back("exit " + std::to_string(result.exitCode));
    return lines;
}

// The show still keeps some of its state in the process (the kit, the players, the virtual
// screen, the point engine), so each run gets a process of its own, as `ntcarn --scene` does.
std::vector<std::string> digestRunInFreshProcess(const std::optional<std::string>& scene) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {"pipe failed"};
    const pid_t child = ::fork();
    if (child < 0) return {"fork failed"};
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string text;
        for (const std::string& line : digestRun(scene)) text += line + "\n";
        bool written = true;
        for (std::size_t at = 0; at < text.size() && written;) {
            const ssize_t n = ::write(pipeEnds[1], text.data() + at, text.size() - at);
            written = n > 0;
            at += written ? static_cast<std::size_t>(n) : 0;
        }
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("the run's process failed");
    return lines;
}

fs::path goldenFile(const std::string& name) {
    return fs::path(NTCARN_SOURCE_DIR) / "tests" / "app" / "golden" / (name + ".txt");
}

std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct GoldenRun {
    std::string name;
    std::optional<std::string> scene;
};

void PrintTo(const GoldenRun& run, std::ostream* out) {
    *out << run.name;
}

class Golden : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(Golden, EveryFrameAndTheSoundMatchTheCommittedDigests) {
    const GoldenRun& run = GetParam();
    const std::vector<std::string> lines = digestRunInFreshProcess(run.scene);
    if (std::getenv("NTCARN_GOLDEN_UPDATE")) {
        std::ofstream out(goldenFile(run.name));
        for (const std::string& line : lines) out << line << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << goldenFile(run.name);
        return;
    }
    const std::vector<std::string> expected = readLines(goldenFile(run.name));
    std::ostringstream changed;
    int differences = 0;
    for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        const std::string now = i < lines.size() ? lines[i] : "(none)";
        const std::string before = i < expected.size() ? expected[i] : "(none)";
        if (now != before && ++differences <= 10)
            changed << "  was: " << before << "\n  now: " << now << "\n";
    }
    EXPECT_EQ(differences, 0) << run.name << ": " << differences
                              << " lines differ from the committed digests:\n"
                              << changed.str()
                              << "If the change is meant, accept it with scripts/update-golden.sh "
                                 "(it rewrites tests/app/golden/ and prints what changed).";
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden,
                         ::testing::Values(GoldenRun{"show", std::nullopt},
                                           GoldenRun{"melt", "melt"}, GoldenRun{"intro", "intro"},
                                           GoldenRun{"titles", "titles"},
                                           GoldenRun{"part2", "part2"}, GoldenRun{"part3", "part3"},
                                           GoldenRun{"credits", "credits"},
                                           GoldenRun{"ending", "ending"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
