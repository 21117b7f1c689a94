// Outputs that run out of room part-way: the built programs run in a child with a file size
// limit (the disk "fills" at that size; SIGXFSZ ignored, so writes fail as on a full disk). Each
// run must end with the output-failure exit code, name the file, and leave no file that looks
// complete: the failed one is gone, and what was finished before it is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_program.h"
#include "frontend/files/output_file.h"
#include "frontend/outputs/png_file.h"

namespace {

namespace fs = std::filesystem;

struct ChildRun {
    int exitCode = -1;
    std::string messages;
};

// Runs program with args in folder, every file it writes limited to maxFileBytes.
ChildRun runLimited(const std::string& program, const std::vector<std::string>& args,
                    const fs::path& folder, rlim_t maxFileBytes) {
    const test_support::ChildRun run =
        test_support::runChild(program, args, {folder, {}, maxFileBytes});
    return {run.exitCode, run.err};
}

// Unfinished files are named NAME.XXXXXX.part beside their final name.
bool anyTemporaryFileIn(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".part") return true;
    return false;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != "messages.txt" &&
            entry.path().filename() != "music.dat")
            files.push_back(fs::relative(entry.path(), folder));
    return files;
}

class OutputFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("ntcarn-output-failure-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", folder_ / "music.dat");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
const std::string ntcarnMusic = std::string(NTCARN_BINARY_DIR) + "/tools/music/ntcarn-music";

TEST_F(OutputFailure, AFileThatCannotBeFinishedEndsTheRunAndIsNotLeftBehind) {
    struct Case {
        std::string what, program;
        std::vector<std::string> args;
        rlim_t limit;
        std::string failedFile;
    };
    const std::vector<Case> cases = {
        {"ntcarn --wav",
         ntcarn,
         {"--headless", "--seed", "1", "--scene", "titles", "--wav", "out.wav"},
         100000,
         "out.wav"},
        {"ntcarn --trace",
         ntcarn,
         {"--headless", "--seed", "1", "--scene", "titles", "--trace", "out.trace"},
         150,
         "out.trace"},
        {"ntcarn-music render",
         ntcarnMusic,
         {"render", "music.dat", "out.wav", "--seconds", "5"},
         100000,
         "out.wav"},
        {"ntcarn-music render --trace",
         ntcarnMusic,
         {"render", "music.dat", "small.wav", "--seconds", "3", "--card", "sb1", "--rate", "4000",
          "--trace", "out.trace"},
         16000,
         "out.trace"},
        {"ntcarn-music convert", ntcarnMusic, {"convert", "song.mod", "out.dat"}, 2000, "out.dat"},
    };
    // A four-channel MOD with one pattern and a sample long enough to outgrow the limit.
    std::vector<char> mod(1084 + 1024 + 4000, 0);
    mod[20 + 22] = 4000 / 2 >> 8;
    mod[20 + 23] = static_cast<char>((4000 / 2) & 0xFF);
    mod[20 + 25] = 64;
    mod[950] = 1;
    std::copy_n("M.K.", 4, mod.begin() + 1080);
    std::ofstream(folder_ / "song.mod", std::ios::binary).write(mod.data(), mod.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = runLimited(c.program, c.args, folder_, c.limit);
        EXPECT_EQ(run.exitCode, frontend::kOutputFailedExitCode) << run.messages;
        EXPECT_NE(run.messages.find("cannot write " + c.failedFile), std::string::npos)
            << run.messages;
        EXPECT_FALSE(fs::exists(folder_ / c.failedFile));
        EXPECT_FALSE(anyTemporaryFileIn(folder_));
    }
}

TEST_F(OutputFailure, CapturedFramesBeforeTheFailureAreWholeAndTheFailedOneIsGone) {
    // The first frames of the titles pack under 1500 bytes, later ones do not.
    const ChildRun run = runLimited(ntcarn,
                                    {"--headless", "--seed", "1", "--scene", "titles", "--capture",
                                     "frames", "--frames", "20-300:20"},
                                    folder_, 1500);
    EXPECT_EQ(run.exitCode, frontend::kOutputFailedExitCode) << run.messages;
    EXPECT_NE(run.messages.find("cannot write frames/frame-"), std::string::npos) << run.messages;
    const std::vector<fs::path> files = filesIn(folder_);
    EXPECT_GE(files.size(), 2u) << "frames before the failure";
    for (const fs::path& file : files) {
        EXPECT_EQ(file.extension(), ".png") << file;
        frontend::IndexedImage image;
        std::string error;
        EXPECT_TRUE(frontend::readIndexedPng((folder_ / file).string(), &image, &error))
            << file << ": " << error;
    }
    EXPECT_FALSE(fs::exists(folder_ / "frames" / "end.png")) << "the run stopped at the failure";
}

// Not an output failure but the step before one: a play length that is no number of seconds
// (NaN, an infinity, more than a day) would become a sample count no integer holds. `play`
// reaches the check only when its hand-over to ntcarn-music-play works.
TEST_F(OutputFailure, APlayLengthThatIsNoNumberOfSecondsIsRefusedBeforeAnyFileIsWritten) {
    const std::vector<std::vector<std::string>> commands{{"render", "music.dat", "out.wav"},
                                                         {"play", "music.dat"}};
    for (const std::vector<std::string>& command : commands) {
        for (const std::string seconds : {"nan", "inf", "-inf", "1e15", "0", "-3", "", "2x"}) {
            SCOPED_TRACE(command[0] + " --seconds '" + seconds + "'");
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--seconds", seconds});
            const ChildRun run = runLimited(ntcarnMusic, args, folder_, 1 << 20);
            EXPECT_NE(run.exitCode, 0) << run.messages;
            EXPECT_NE(run.exitCode, -1) << run.messages;  // ended by itself, not by a signal
            EXPECT_NE(run.messages.find("--seconds"), std::string::npos) << run.messages;
            EXPECT_FALSE(fs::exists(folder_ / "out.wav"));
            EXPECT_FALSE(anyTemporaryFileIn(folder_));
        }
    }
}

// What can be known before a run is refused before it writes anything, and what goes wrong is
// said in one line of the program's own: an output that is one of the files a capture writes,
// frames to capture past the run's end, a render longer than a WAV file holds, a damaged music.dat
// on the way to a later scene (its own error, not that the scene was never reached), a picture that
// does not fit on the disk.
TEST_F(OutputFailure, WhatIsKnownBeforeARunIsRefusedAndEveryErrorIsTheProgramsOwnLine) {
    struct Case {
        std::string what, program;
        std::vector<std::string> args;
        int exitCode;
        std::string said;         // in the one line of messages
        std::string notWritten;   // a file that must not be there after
        rlim_t limit = 1u << 30;  // the disk's room for any one file
        bool damagedMusic = false;
    };
    const std::vector<Case> cases = {
        {"an output that is a captured frame",
         ntcarn,
         {"--headless", "--capture", "o", "--wav", "o/frame-000000.png"},
         frontend::kBadOptionExitCode,
         "--wav (o/frame-000000.png) names a file that --capture (o) writes",
         "o/frame-000000.png"},
        {"an output that is the capture's end, spelt otherwise",
         ntcarn,
         {"--headless", "--capture", "o", "--trace", "./o/../o/end.cells"},
         frontend::kBadOptionExitCode,
         "names a file that --capture (o) writes",
         "o/end.cells"},
        {"frames to capture that the run never reaches",
         ntcarn,
         {"--headless", "--seed", "1", "--scene", "titles", "--capture", "frames", "--frames",
          "50000-50010"},
         frontend::kBadOptionExitCode,
         "--frames: this run ends at frame ",
         "frames"},
        {"a render longer than a WAV file holds",
         ntcarnMusic,
         {"render", "music.dat", "out.wav", "--seconds", "86400"},
         2,
         "a WAV file holds at most 4 GiB, 6:45:47 of it",
         "out.wav"},
        {"a damaged music.dat before the scene to start at",
         ntcarn,
         {"--headless", "--start-at", "part3", "--capture", "frames"},
         frontend::kKitErrorExitCode,
         "Invalid pattern data in module",
         "frames",
         1u << 30,
         true},
        {"a captured picture larger than the disk's room",
         ntcarn,
         {"--headless", "--seed", "1", "--scene", "part2", "--capture", "frames", "--frames",
          "100"},
         frontend::kOutputFailedExitCode,
         "ntcarn: cannot write frames/frame-000100.png: File too large",
         "frames/frame-000100.png",
         12 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_ / "o");
        fs::remove_all(folder_ / "frames");
        fs::create_directory(folder_ / "o");
        const std::string music = (folder_ / "music.dat").string();
        fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", music,
                      fs::copy_options::overwrite_existing);
        if (c.damagedMusic) fs::resize_file(music, 3000);
        const ChildRun run = runLimited(c.program, c.args, folder_, c.limit);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.messages;
        EXPECT_NE(run.messages.find(c.said), std::string::npos) << run.messages;
        // One line of the program's own: no library's, no follow-up ("never reaches the scene").
        const std::string firstLine = run.messages.substr(0, run.messages.find('\n'));
        const std::string rest = run.messages.substr(firstLine.size());
        EXPECT_TRUE(rest == "\n" || rest.starts_with("\nTry ")) << run.messages;
        EXPECT_EQ(run.messages.find("libpng"), std::string::npos) << run.messages;
        EXPECT_FALSE(fs::exists(folder_ / c.notWritten)) << c.notWritten;
        EXPECT_FALSE(anyTemporaryFileIn(folder_));
    }
}

}  // namespace
