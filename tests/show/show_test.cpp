// Show control end to end: the /ver switch and its report, the order of a whole run, the closing
// screen, and every fatal path with its line and exit code.
#include "show/show.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "show/ending_screen.h"
#include "show/version_report.h"

// The toolkit allocates virtualScreen with a non-throwing new; this test program can make that
// one allocation fail to see the show end through its fatal path.
namespace {
// Raised only around the one run that needs the failure, so that other allocations of the same
// size are left alone.
bool refuseVirtualScreen = false;
}  // namespace

// Replaces the library's non-throwing array new for the whole test program. While the flag is up,
// a request for exactly 65535 bytes gets a null pointer; the others go on to the ordinary array
// new, so the usual delete[] still matches them. The catch is needed because the function is
// noexcept: a bad_alloc that left it would end the process.
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    if (refuseVirtualScreen && bytes == 65535) return nullptr;
    try {
        return ::operator new[](bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

using show_test::Outcome;
using show_test::runInHere;
using show_test::ScratchFolder;

// Blank lines between others are kept as empty strings, but the newline that ends the text adds no
// extra entry. The version report's line count relies on both.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The melt prints this in five pieces, joined here: the sentence brings its own full stop and
// three single dots follow, which makes four before NOT!. The final newline is left out, so each
// test adds it.
const std::string meltLine = "This program must be run under Microsoft Windows....NOT!";

TEST(VersionSwitch, MatchesOnlyTheWholeWordInAnyCaseAndPosition) {
    struct Case {
        std::vector<std::string> args;
        bool matches;
    };
    const std::vector<Case> cases = {
        {{"/ver"}, true},
        {{"/VER"}, true},
        {{"show", "x", "/vEr"}, true},  // the third argument
        {{}, false},
        {{"/vers"}, false},  // a longer word does not match
        {{"/ve"}, false},
        {{"ver"}, false},
        {{"-ver"}, false},
        {{"/ver "}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show::hasVersionSwitch(c.args), c.matches) << ::testing::PrintToString(c.args);
}

TEST(VersionReport, PrintsBannerHostFiguresAndOneLinePerModule) {
    // The scratch folder also keeps a music.dat in the directory the tests were started from out
    // of the run.
    ScratchFolder folder;  // no music.dat: the report must not need it
    const Outcome run = runInHere({"x", "y", "/VER"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.leftOnTerminal.rows, 0) << "only the closing screen leaves its panel";
    const std::vector<std::string> lines = linesOf(run.out);
    // The day may be padded with a space instead of a zero, as the compiler's __DATE__ does: "Jan
    // 5" has two spaces.
    const std::string date = R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4})";
    const std::string time = R"([0-9]{2}:[0-9]{2}:[0-9]{2})";
    const std::vector<std::string> patterns = {
        "",
        R"(Nightcarnival v1\.0f.+)",
        "",
        R"(Dos version: [0-9]+\.[0-9]+)",
        R"((Coprocessor not present or of unknown type|80[23]?87 coprocessor found))",
        R"(Dos coreleft\(\): [0-9]+)",
        R"(Dos farcoreleft\(\): [0-9]+)",
        "",
        R"(\[MWK\]: Last compiled on )" + date + " at " + time,
        R"(\[INTRO\\INTRO\]: Last compiled on )" + date + " at " + time,
        R"(\[PART1\\PART1\]: Last compiled on )" + date + " at " + time,
        R"(\[PART2\\PART2\]: Last compiled on )" + date + " at " + time,
        R"(\[PART3\\PART3\]: Last compiled on )" + date + " at " + time,
        R"(\[ENDING\\ENDING\]: Last compiled on )" + date + " at " + time,
    };
    ASSERT_EQ(lines.size(), patterns.size()) << run.out;
    // regex_match must consume the whole line, so an empty pattern accepts only an empty line and
    // trailing text fails the others.
    for (std::size_t i = 0; i < patterns.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i << ": " << lines[i];
    EXPECT_EQ(lines[5].substr(lines[5].find(':')), lines[6].substr(lines[6].find(':')))
        << "both free-memory lines show the same figure";
    EXPECT_TRUE(run.events == std::vector<std::string>{"exit"}) << "no melt, no setup, no show";
}

// 4 and -1 lie just outside the known classes and must give an empty string, not the "unknown
// type" line that belongs to class 0.
TEST(VersionReport, OneCoprocessorLineForClassesZeroToThree) {
    EXPECT_EQ(show::coprocessorLine(0), "Coprocessor not present or of unknown type\n");
    EXPECT_EQ(show::coprocessorLine(1), "8087 coprocessor found\n");
    EXPECT_EQ(show::coprocessorLine(2), "80287 coprocessor found\n");
    EXPECT_EQ(show::coprocessorLine(3), "80387 coprocessor found\n");
    EXPECT_EQ(show::coprocessorLine(4), "");
    EXPECT_EQ(show::coprocessorLine(-1), "");
}

TEST(WholeShow, RunsInOrderAndEndsOnTheClosingPanel) {
    ScratchFolder folder;
    folder.writeMusic(show_test::tinyModuleImage());
    // An argument other than /ver leads to the full show, and this one adds nothing to the printed
    // text.
    const Outcome run = runInHere({"/verbose"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, meltLine + "\n");
    const std::vector<std::string> expected = {
        "mode 13h",    "scene intro", "music-start",   "scene titles",
        "scene part2", "scene part3", "scene credits", "scene ending",
        "mode 2",      "music-stop",  "exit",
    };
    // The whole list is compared, so an extra, repeated or swapped event fails as surely as a lost
    // one.
    EXPECT_EQ(run.events, expected);
    EXPECT_EQ(run.mode, machine::VideoMode::Text80Grey);
    EXPECT_TRUE(std::equal(show::endScreen.begin(), show::endScreen.end(), run.text.begin()))
        << "the panel fills rows 1 to 9";
    // Starts at the first byte after the panel and steps by two, so it checks character codes and
    // leaves the attributes free.
    for (std::size_t cell = show::endScreen.size(); cell < run.text.size(); cell += 2)
        ASSERT_EQ(run.text[cell], ' ') << "rows 10 to 25 are clear";
    EXPECT_EQ(run.leftOnTerminal.rows, show::endScreenRows) << "the panel is left on the terminal";
    // With both end iterators given, std::equal compares lengths too: the terminal must receive
    // the panel and nothing after it.
    EXPECT_TRUE(std::equal(show::endScreen.begin(), show::endScreen.end(),
                           run.leftOnTerminal.cells.begin(), run.leftOnTerminal.cells.end()));
    EXPECT_EQ(run.cursor.column, 0);
    EXPECT_EQ(run.cursor.row, 9);  // column 1, row 10 counting from 1
    EXPECT_TRUE(run.cursor.visible);
}

// Overwrites the mpID, held in bytes 4 and 5 with the low byte first. For -32768 (0x8000) these
// become 0x00 and 0x80; for -1 both are 0xFF. The rest of the image stays valid, so the id is the
// only thing the show can object to.
std::vector<std::uint8_t> imageWithPlayerId(std::int16_t mpID) {
    std::vector<std::uint8_t> image = show_test::tinyModuleImage();
    image[4] = static_cast<std::uint8_t>(mpID & 0xFF);
    image[5] = static_cast<std::uint8_t>((mpID >> 8) & 0xFF);
    return image;
}

// The number in brackets changes with the cause while the exit code stays 2. An empty file already
// fails at the allocation of 0 bytes. Three bytes do not reach the mpID at bytes 4 and 5, and the
// line then shows -1, just as for an image that really holds -1.
TEST(FatalError, EachFailureEndsWithItsLineInTextModeTwo) {
    struct Case {
        std::string what;
        std::optional<std::vector<std::uint8_t>> music;  // none: no music.dat
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no music file", std::nullopt, "Fatal Error [23]: Unable to open music file (music.dat)"},
        {"an empty music file", std::vector<std::uint8_t>{},
         "Fatal Error [0]: Unable to farmalloc() 0 bytes"},
        {"mpID 3", imageWithPlayerId(3), "Fatal Error [3]: [MIDAS] Invalid music device (mpID)"},
        {"mpID -1", imageWithPlayerId(-1), "Fatal Error [-1]: [MIDAS] Invalid music device (mpID)"},
        {"mpID -32768", imageWithPlayerId(-32768),
         "Fatal Error [-32768]: [MIDAS] Invalid music device (mpID)"},
        {"too short to hold an mpID", std::vector<std::uint8_t>{1, 2, 3},
         "Fatal Error [-1]: [MIDAS] Invalid music device (mpID)"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so music.dat from one case cannot be found by the next.
        ScratchFolder folder;
        if (c.music) folder.writeMusic(*c.music);
        const Outcome run = runInHere({});
        EXPECT_EQ(run.out, meltLine + "\n" + c.line + "\n") << c.what;
        EXPECT_EQ(run.exitCode, 2) << c.what;
        EXPECT_EQ(run.leftOnTerminal.rows, 0) << c.what;
        EXPECT_EQ(run.mode, machine::VideoMode::Text80Grey) << c.what;
        // "scene intro" is the first scene of a full run, so its absence shows that the show ended
        // before the scenes began.
        EXPECT_TRUE(std::find(run.events.begin(), run.events.end(), "scene intro") ==
                    run.events.end())
            << c.what << ": no scene runs";
    }
}

// The music image is valid, so the run gets past the music checks and the refused allocation is
// what ends it. This has to run in-process, since the replaced operator new exists only in this
// test program.
TEST(FatalError, NoVirtualScreenEndsTheShowWithAMessage) {
    ScratchFolder folder;
    folder.writeMusic(show_test::tinyModuleImage());
    refuseVirtualScreen = true;
    const Outcome run = runInHere({});
    refuseVirtualScreen = false;
    EXPECT_EQ(
        run.out,
        meltLine + "\nFatal Error [0]: Unable to allocate the virtual screen (65535 bytes)\n");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.mode, machine::VideoMode::Text80Grey);
}

// ---- the built program from the command line --------------------------------------------

struct CommandResult {
    std::string out;
    // Stays -1 when the command could not be started or did not exit normally, for instance when a
    // signal ended it.
    int exitCode = -1;
};

// wrapper: a command line that runs the program, such as "timeout 60".
CommandResult runNtcarn(const std::string& arguments, const std::string& wrapper = "") {
    const std::string binary = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    CommandResult result;
    // popen hands over standard output alone, so 2>&1 brings the fatal lines into the same pipe.
    // The command inherits the current directory, which is how a ScratchFolder reaches the built
    // program.
    FILE* pipe = ::popen((wrapper + " " + binary + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    // Reads until the program closes its end. Stopping sooner could leave it blocked on a full
    // pipe, with pclose waiting for it.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code itself: an exit with 2 has to be unpacked by
    // WEXITSTATUS.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The build makes the program before this test: a missing one fails each case, never skips it.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing program is
        // reported once, at its cause.
        ASSERT_TRUE(std::filesystem::exists(std::string(NTCARN_BINARY_DIR) + "/ntcarn"));
    }
};

TEST_F(CommandLine, VersionSwitchPrintsTheReportAndExitsZero) {
    const CommandResult run = runNtcarn("/ver");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Nightcarnival v1.0f"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[ENDING\\ENDING]: Last compiled on "), std::string::npos);
}

TEST_F(CommandLine, MissingMusicFileIsFatal) {
    ScratchFolder folder;
    const CommandResult run = runNtcarn("--headless --seed 1");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, meltLine + "\nFatal Error [23]: Unable to open music file (music.dat)\n");
}

// A pipe with no writer would block an ordinary open for ever, and a device or a folder is no
// music file: each is refused at once like a file the show may not open. The watchdog (timeout)
// turns a hang into a failed run instead of a stuck test.
TEST_F(CommandLine, MusicFileThatIsNotARegularFileIsRefusedAtOnce) {
    // The makers are stored as functions because they use a relative name: each must run after its
    // own ScratchFolder has become the current directory. The expected number is 25 here, against
    // 23 for a file that does not exist.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a pipe", [] { ASSERT_EQ(::mkfifo("music.dat", 0644), 0); }},
        {"a folder", [] { std::filesystem::create_directory("music.dat"); }},
        {"a device", [] { std::filesystem::create_symlink("/dev/zero", "music.dat"); }},
    };
    for (const auto& [what, make] : cases) {
        ScratchFolder folder;
        make();
        // If the program hangs, timeout ends it and exits with 124, which fails the check for 2.
        const CommandResult run = runNtcarn("--headless --seed 1", "timeout 60");
        EXPECT_EQ(run.exitCode, 2) << what;
        EXPECT_EQ(run.out, meltLine + "\nFatal Error [25]: Unable to open music file (music.dat)\n")
            << what;
    }
}

}  // namespace
