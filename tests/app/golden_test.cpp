// Golden digests: each scene and the whole show run headless at a fixed seed, and every frame
// (display bytes, DAC, mode and cursor) and the WAV file are digested and compared with the
// values committed in tests/app/golden/. Any change to a picture or a sound shows here and is
// accepted on purpose with scripts/update-golden.sh, which rewrites the values.
//
// The runs share one process, and each must still match what a run of its own gives: whatever a
// run keeps lives with its machine, so one run cannot leave anything behind for the next, nor
// disturb a run it is started inside.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "frontend/outputs/wav_audio_out.h"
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

// Called with the last frame of each batch the monitor is handed, while the run is bound.
using FrameHook = std::function<void(std::int64_t lastFrame)>;

// One line per block of frames ("frames A-B digest"), then the end state, the WAV and the exit.
std::vector<std::string> digestRun(const std::optional<std::string>& scene,
                                   const FrameHook& duringRun = {}) {
    static int runsStarted = 0;  // runs may nest: each writes a WAV file of its own
    const fs::path wavPath =
        fs::temp_directory_path() / ("ntcarn-golden-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(++runsStarted) + ".wav");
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
        if (duringRun) duringRun(last);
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

// Empty when the lines are the committed ones; else how many lines differ and the first ten.
std::string differencesFromGolden(const std::string& name, const std::vector<std::string>& lines) {
    const std::vector<std::string> expected = readLines(goldenFile(name));
    std::ostringstream changed;
    int differences = 0;
    for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        const std::string now = i < lines.size() ? lines[i] : "(none)";
        const std::string before = i < expected.size() ? expected[i] : "(none)";
        if (now != before && ++differences <= 10)
            changed << "  was: " << before << "\n  now: " << now << "\n";
    }
    if (differences == 0) return {};
    return name + ": " + std::to_string(differences) +
           " lines differ from the committed digests:\n" + changed.str();
}

bool updatingGolden() {
    return std::getenv("NTCARN_GOLDEN_UPDATE") != nullptr;
}

class Golden : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(Golden, EveryFrameAndTheSoundMatchTheCommittedDigests) {
    const GoldenRun& run = GetParam();
    const std::vector<std::string> lines = digestRun(run.scene);
    if (updatingGolden()) {
        std::ofstream out(goldenFile(run.name));
        for (const std::string& line : lines) out << line << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << goldenFile(run.name);
        return;
    }
    EXPECT_EQ(differencesFromGolden(run.name, lines), "")
        << "If the change is meant, accept it with scripts/update-golden.sh (it rewrites "
           "tests/app/golden/ and prints what changed).";
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden,
                         ::testing::Values(GoldenRun{"show", std::nullopt},
                                           GoldenRun{"melt", "melt"}, GoldenRun{"intro", "intro"},
                                           GoldenRun{"titles", "titles"},
                                           GoldenRun{"part2", "part2"}, GoldenRun{"part3", "part3"},
                                           GoldenRun{"credits", "credits"},
                                           GoldenRun{"ending", "ending"}),
                         [](const auto& info) { return info.param.name; });

// The credits leave the point engine full and the titles start from it empty; both play music
// on a card of their own run. The credits run whole inside the titles (as a test binds a fresh
// machine inside a run), then the titles run again after both: each must be the run it is alone.
TEST(RunState, ARunInsideAnotherAndARunAfterBothMatchRunsOfTheirOwn) {
    if (updatingGolden()) GTEST_SKIP() << "the committed digests are being rewritten";
    constexpr std::int64_t nestAtFrame = 140;  // the titles' dot cloud turns, the music plays
    std::vector<std::string> inner;
    const std::vector<std::string> outer = digestRun("titles", [&](std::int64_t lastFrame) {
        if (inner.empty() && lastFrame >= nestAtFrame) inner = digestRun("credits");
    });
    const std::vector<std::string> after = digestRun("titles");
    EXPECT_EQ(differencesFromGolden("credits", inner), "") << "run inside the titles";
    EXPECT_EQ(differencesFromGolden("titles", outer), "") << "with the credits run inside it";
    EXPECT_EQ(differencesFromGolden("titles", after), "") << "run after the credits";
}

}  // namespace
