// Your own music: `ntcarn --music FILE` (and a module file named alone, as a desktop opens one)
// plays what `ntcarn-music render` plays of the converted file, and a file that is no music is
// refused in one line that says what it is; the music tool names a raw module instead of reading
// it as an image.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_files.h"

namespace {

namespace fs = std::filesystem;

const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
const std::string tool = std::string(NTCARN_BINARY_DIR) + "/tools/music/ntcarn-music";

// A folder of the test's own, the current directory while it lives.
class Folder {
  public:
    Folder() {
        std::string name = (fs::temp_directory_path() / "ntcarn-music-option-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        path_ = name;
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
    ~Folder() {
        fs::current_path(previous_);
        fs::remove_all(path_);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_, previous_;
};

struct Ran {
    std::string out;  // standard output and standard error together
    int exitCode = -1;
};

Ran run(const std::string& command) {
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return ran;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        ran.out.append(buffer, n);
    const int status = ::pclose(pipe);
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::vector<std::uint8_t> readBytes(const fs::path& path, std::size_t atMost = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    for (char c; bytes.size() < atMost && in.get(c);) bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

struct Sound {
    int rate = 0, channels = 0;
    std::vector<short> samples;
};

Sound readWav(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Sound sound;
    if (!file) return sound;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sound.samples.resize(
        static_cast<std::size_t>(sf_read_short(file, sound.samples.data(), sound.samples.size())));
    sf_close(file);
    return sound;
}

int countLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// The titles scene alone starts the music with its first frame, so the show's WAV file is the
// song from its first sample for as long as the scene lasts (12 s): it must be the render's first
// 12 s, sample for sample, on the same card (the kit's default, which both take).
TEST(MusicOption, PlaysARealModuleAsTheConvertedFileRenders) {
    struct Case {
        const char* name;
        std::string module;  // a file from Debian's game packages, or one written here
        bool givenAlone;     // named alone, as a desktop's "Open with" hands it over
    };
    const Case cases[] = {
        {"S3M", "/usr/share/games/gl-117/music/dark.s3m", false},
        {"MOD", "/usr/share/games/circuslinux/data/music/kaupunki.mod", true},
        {"MTM", "tune.mtm", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder folder;
        writeBytes("tune.mtm", music::fixtures::mtmTune());
        ASSERT_TRUE(fs::exists(c.module)) << "scripts/setup.sh --tests installs the game packages";
        const std::string music = c.givenAlone ? c.module : "--music " + c.module;
        const Ran show =
            run(ntcarn + " --headless --seed 1 --scene titles --wav show.wav " + music);
        ASSERT_EQ(show.exitCode, 0) << show.out;
        const Ran convert = run(tool + " convert " + c.module + " song.dat");
        ASSERT_EQ(convert.exitCode, 0) << convert.out;
        const Ran render = run(tool + " render --seconds 15 song.dat render.wav");
        ASSERT_EQ(render.exitCode, 0) << render.out;

        const Sound played = readWav("show.wav"), rendered = readWav("render.wav");
        ASSERT_EQ(played.rate, rendered.rate);
        ASSERT_EQ(played.channels, rendered.channels);
        // The scene lasts about 12 s; the render runs past it.
        ASSERT_GT(played.samples.size(), std::size_t(played.rate) * played.channels * 11);
        ASSERT_LT(played.samples.size(), rendered.samples.size());
        std::size_t differ = 0, sounding = 0;
        for (std::size_t i = 0; i < played.samples.size(); ++i) {
            differ += played.samples[i] != rendered.samples[i];
            sounding += played.samples[i] != 0;
        }
        EXPECT_EQ(differ, 0u) << "of " << played.samples.size() << " samples";
        EXPECT_GT(sounding, played.samples.size() / 4) << "the song is heard";
    }
}

// Each refusal is one line that names what the file is, before anything opens or is written.
TEST(MusicOption, RefusesAFileThatIsNoMusicInOneLineSayingWhatItIs) {
    const Folder folder;
    std::vector<std::uint8_t> xm(64, 0), it(64, 0), noise(3000),
        png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::copy_n("Extended Module: song", 21, xm.begin());
    std::copy_n("IMPMsong", 8, it.begin());
    std::uint32_t state = 1996;
    for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
    noise[4] = 0x40;  // an mpID no player has, whatever the generator gives
    png.resize(200, 0);
    writeBytes("song.xm", xm);
    writeBytes("song.it", it);
    writeBytes("noise.bin", noise);
    writeBytes("logo.png", png);
    writeBytes("cut.s3m", readBytes("/usr/share/games/gl-117/music/dark.s3m", 3000));
    writeBytes("empty.mod", {});
    struct Case {
        std::string arguments, says;
    };
    const Case cases[] = {
        {"--music song.xm", "song.xm is an XM module"},
        {"song.xm", "song.xm is an XM module"},  // named alone: the music too
        {"--music song.it", "song.it is an IT module"},
        {"--music noise.bin", "noise.bin is no music the show knows"},
        {"--music logo.png", "logo.png is a PNG picture"},
        {"--music cut.s3m", "cut.s3m is a truncated or damaged S3M module"},
        {"--music empty.mod", "empty.mod is empty"},
        {"--music missing.s3m", "cannot open missing.s3m: No such file or directory"},
        {"--music song.xm song.it", "one music at a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Ran ran = run(ntcarn + " --headless --seed 1 --wav out.wav " + c.arguments);
        EXPECT_EQ(ran.exitCode, 2);
        // A refused option also points to --help, on a line of its own.
        const std::size_t pointer = ran.out.find("\nTry 'ntcarn --help'");
        EXPECT_EQ(
            countLines(pointer == std::string::npos ? ran.out : ran.out.substr(0, pointer + 1)), 1)
            << ran.out;
        EXPECT_NE(ran.out.find(c.says), std::string::npos) << ran.out;
        EXPECT_FALSE(fs::exists("out.wav"));
    }
    // The show's own arguments still go to the show: /ver prints its report, and a name that is
    // no module file is a DOS argument, not music.
    const Ran report = run(ntcarn + " /ver missing.s3m notes.txt");
    EXPECT_EQ(report.exitCode, 0) << report.out;
    EXPECT_NE(report.out.find("Nightcarnival"), std::string::npos);
}

// A module that was never converted is named as one, with the command that converts it, by the
// tool's commands that take an image and by the show that finds it as music.dat.
TEST(MusicOption, ARawModuleIsNamedWithTheWayToConvertIt) {
    const Folder folder;
    fs::copy_file("/usr/share/games/gl-117/music/dark.s3m", "dark.s3m");
    fs::copy_file("dark.s3m", "music.dat");
    struct Case {
        std::string command, says;
        int exitCode;
    };
    const Case cases[] = {
        {tool + " info dark.s3m", "dark.s3m is an S3M module, not a module image", 2},
        {tool + " render dark.s3m out.wav", "dark.s3m is an S3M module, not a module image", 2},
        {ntcarn + " --headless --seed 1", "music.dat is an S3M module that was never converted", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Ran ran = run(c.command);
        EXPECT_EQ(ran.exitCode, c.exitCode);
        EXPECT_LE(countLines(ran.out), 4) << ran.out;
        EXPECT_NE(ran.out.find(c.says), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("convert"), std::string::npos) << ran.out;
        EXPECT_FALSE(fs::exists("out.wav"));
    }
}

// On a converted image, info names the song and its instruments as the module does (kept in bytes
// the players never read), lists only the instruments that hold a sample, and gives the length
// of one pass (what render plays without --seconds) and the level.
TEST(MusicInfo, NamesTheSongItsInstrumentsAndHowLongOnePassPlays) {
    struct Case {
        std::string module;
        std::vector<std::string> says;
        int listed;  // instruments with a sample
    };
    const Case cases[] = {
        {"/usr/share/games/gl-117/music/dark.s3m",
         {"title       Dark predator\n", " 1  Dark Predator -", "one pass    1:24 (84.9 s)\n",
          "level       49 (the song's master multiplier)"},
         5},
        {"/usr/share/games/tecnoballz/musics/over-theme.mod",
         {"title       over-theme\n", " 1  music from reg", "(20 records without a sample",
          "one pass    1:32 (92.2 s)\n", "level       64 (256 / 4 channels"},
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const Folder folder;
        ASSERT_EQ(run(tool + " convert " + c.module + " song.dat").exitCode, 0);
        const Ran info = run(tool + " info song.dat");
        EXPECT_EQ(info.exitCode, 0) << info.out;
        for (const std::string& text : c.says)
            EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;
        // The instrument lines: a number, then the name column.
        int listed = 0;
        std::istringstream lines(info.out);
        for (std::string line; std::getline(lines, line);)
            listed += line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[1])) &&
                      line[2] == ' ' && line[3] == ' ';
        EXPECT_EQ(listed, c.listed) << info.out;
    }
}

}  // namespace
