// The programs' command lines as people meet them: the help of every program fits 80 columns and
// starts with its usage, its manual page names every option the help names, and the strict
// refusals (flags given a value, lists with an empty item, values under a stated minimum, options
// that conflict) end every program the same way with a line that says what is wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_program.h"

namespace {

namespace fs = std::filesystem;

const std::string bin = NTCARN_BINARY_DIR;
const std::string ntcarn = bin + "/ntcarn";
const std::string ntcarnMusic = bin + "/tools/music/ntcarn-music";
const std::string ntcarnMusicPlay = bin + "/tools/music/ntcarn-music-play";

class CommandLines : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ntcarn-help-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    test_support::ChildRun run(const std::string& program, const std::vector<std::string>& args) {
        return test_support::runChild(program, args, {dir_, {}, {}, true});
    }
    fs::path dir_;
};

// The manual page's text with roff's escaped dashes as plain ones.
std::string manualText(const std::string& page) {
    std::ifstream in(fs::path(NTCARN_SOURCE_DIR) / "docs" / "man" / page);
    std::stringstream text;
    text << in.rdbuf();
    return std::regex_replace(text.str(), std::regex(R"(\\-)"), "-");
}

std::set<std::string> longOptionsIn(const std::string& text) {
    static const std::regex option("--[a-z][a-z0-9-]*");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

// The manual pages name every option the helps name, and no option that none of its helps has
// (an option removed, or renamed, stays in a hand-written page otherwise).
TEST_F(CommandLines, EveryHelpFitsEightyColumnsAndItsManualPageNamesEveryOption) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        const char* manual;
    } helps[] = {
        {ntcarn, {"--help"}, "ntcarn.6"},
        {ntcarn, {"-h"}, "ntcarn.6"},
        {ntcarnMusic, {"--help"}, "ntcarn-music.1"},
        {ntcarnMusic, {"convert", "--help"}, "ntcarn-music.1"},
        {ntcarnMusic, {"info", "--help"}, "ntcarn-music.1"},
        {ntcarnMusic, {"render", "-h"}, "ntcarn-music.1"},
        {ntcarnMusic, {"play", "--help"}, "ntcarn-music.1"},
        {ntcarnMusicPlay, {"--help"}, "ntcarn-music-play.1"},
    };
    std::map<std::string, std::set<std::string>> helpOptions;  // by manual page
    for (const auto& help : helps) {
        SCOPED_TRACE(help.program + " " + help.args.front());
        const test_support::ChildRun ran = run(help.program, help.args);
        EXPECT_EQ(ran.exitCode, 0);
        EXPECT_TRUE(ran.out.starts_with("Usage: ")) << ran.out.substr(0, 80);
        std::istringstream lines(ran.out);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
        const std::string manual = manualText(help.manual);
        // The home page is given where to report bugs, in the help and in the manual alike.
        std::smatch home;
        ASSERT_TRUE(std::regex_search(ran.out, home, std::regex("home page: <([^>]+)>")))
            << ran.out;
        EXPECT_NE(manual.find(home[1].str()), std::string::npos) << help.manual;
        for (const std::string& option : longOptionsIn(ran.out)) {
            EXPECT_NE(manual.find(option), std::string::npos)
                << option << " is in the help but not in " << help.manual;
            helpOptions[help.manual].insert(option);
        }
    }
    for (const auto& [manual, options] : helpOptions)
        for (const std::string& option : longOptionsIn(manualText(manual)))
            EXPECT_TRUE(options.count(option)) << manual << " names " << option << ", no help does";
}

TEST_F(CommandLines, EveryProgramAnswersVersion) {
    for (const std::string& program :
         {ntcarn, ntcarnMusic, ntcarnMusicPlay, bin + "/tools/songgen/ntcarn-songgen",
          bin + "/bench/headless/ntcarn-bench-headless", bin + "/bench/mixer/ntcarn-bench-mixer",
          bin + "/bench/record/ntcarn-bench-record", bin + "/bench/render/bench_render",
          bin + "/bench/seek/ntcarn-bench-seek"}) {
        SCOPED_TRACE(program);
        for (const char* option : {"--version", "-V"}) {
            const test_support::ChildRun ran = run(program, {option});
            EXPECT_EQ(ran.exitCode, 0) << option;
            EXPECT_TRUE(ran.out.starts_with(fs::path(program).filename().string() + " "))
                << ran.out;
        }
    }
}

// One kind of fault ends every program with one exit code, and the message says what is wrong.
TEST_F(CommandLines, StrictRefusalsSayWhatIsWrong) {
    fs::create_directory(dir_ / "folder");
    const struct {
        std::string program;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {ntcarn, {"--headless=0"}, 2, "--headless is a flag and takes no value"},
        {ntcarn, {"--headless", "--status=on"}, 2, "--status is a flag and takes no value"},
        {ntcarn, {"--headless", "--keys", "enter,"}, 2, "--keys: 'enter,' is not a list"},
        {ntcarn, {"--headless", "--keys", ",enter"}, 2, "--keys: ',enter' is not a list"},
        {ntcarn, {"--headless", "--capture", "c", "--frames", "1,"}, 2, "is not a list"},
        {ntcarn,
         {"--headless", "--record", "r.mp4", "--record-quality", "-1"},
         2,
         "--record-quality: -1 is not from 0 to 51"},
        {ntcarn, {"--headless", "--seed", "-1"}, 2, "--seed: -1 is not from 0 to 4294967295"},
        {ntcarn,
         {"--headless", "--record", "r.mp4", "--record-lossless", "--record-chroma", "420"},
         2,
         "--record-chroma does not go with --record-lossless"},
        {ntcarn, {"--headless", "--seed"}, 2, "--seed needs a value"},
        {ntcarn, {"--headless", "--seed", "--keys", "enter"}, 2, "--seed needs a value"},
        {ntcarn, {"--headless", "--seed="}, 2, "--seed needs a value"},
        {ntcarn, {"--headless", "--frobnicate"}, 2, "unknown option --frobnicate"},
        {ntcarn, {"--headless", "--record-fps", "30"}, 2, "--record-fps needs --record"},
        {ntcarnMusic,
         {"render", "--seconds", "0.0001", "in.dat", "out.wav"},
         2,
         "--seconds: 0.0001 is not from 0.001 to 86400"},
        {ntcarnMusic, {"render", "--seconds=0", "in.dat", "out.wav"}, 2, "is not from 0.001"},
        {ntcarnMusic,
         {"render", "--rate", "-8000", "in.dat", "out.wav"},
         2,
         "--rate: -8000 is not from 4000 to 65535"},
        {ntcarnMusic,
         {"render", "--card", "sb64", "in.dat", "out.wav"},
         2,
         "--card: 'sb64' is not one of gus,"},
        {ntcarnMusic,
         {"convert", "--separation=-5", "in.mod", "out.dat"},
         2,
         "--separation: -5 is not from 0 to 100"},
        {ntcarnMusic, {"render", "in.dat"}, 2, "missing OUT"},
        {ntcarnMusic, {"render", "in.dat", "out.wav", "more"}, 2, "unexpected argument 'more'"},
        {ntcarnMusic, {"mix", "in.dat"}, 2, "unknown command 'mix'"},
        {ntcarnMusic, {}, 2, "a command is needed"},
        {ntcarnMusic, {"render", "--trace", "", "in.dat", "out.wav"}, 2, "--trace needs a value"},
        {ntcarnMusicPlay, {"--seconds", "0.0001", "in.dat"}, 2, "is not from 0.001 to 86400"},
        {ntcarnMusicPlay, {"--mode=stereo", "in.dat"}, 2, "--mode: 'stereo' is not one of"},
    };
    for (const auto& c : cases) {
        std::string command = fs::path(c.program).filename().string();
        for (const std::string& arg : c.args) command += " " + arg;
        SCOPED_TRACE(command);
        const test_support::ChildRun ran = run(c.program, c.args);
        EXPECT_EQ(ran.exitCode, c.exitCode);
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 2) << ran.err;
    }
}

// A folder named as an output is the same kind of fault in every program: refused before the
// run, exit 2.
TEST_F(CommandLines, AFolderAsAnOutputIsRefusedAlikeInEveryProgram) {
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir_ / "music.dat");
    fs::create_directory(dir_ / "folder");
    const struct {
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        {ntcarn, {"--headless", "--wav", "folder"}},
        {ntcarn, {"--headless", "--trace", "folder"}},
        {ntcarnMusic, {"render", "music.dat", "folder"}},
        {ntcarnMusic, {"render", "--trace", "folder", "music.dat", "out.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const test_support::ChildRun ran = run(c.program, c.args);
        EXPECT_EQ(ran.exitCode, 2);
        EXPECT_NE(ran.err.find("folder is a folder; name a file in it"), std::string::npos)
            << ran.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
    }
}

// "--" ends the options: what follows goes to the show, even when it looks like an option.
TEST_F(CommandLines, DoubleDashEndsTheOptions) {
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir_ / "music.dat");
    const test_support::ChildRun ran = run(ntcarn, {"--headless", "--", "/ver", "--frobnicate"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("Nightcarnival v1.0f"), std::string::npos) << ran.out;
}

}  // namespace
