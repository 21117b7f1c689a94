// Every way of being told to stop ends every front end the same way: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT each end the run with 128 plus the signal's number, the trace is finished under its
// own name with an "interrupted" line last, and no temporary file is left. The window runs on
// SDL's offscreen video driver with its dummy audio; the terminal runs on a pseudo-terminal,
// whose settings must be what they were before.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_program.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct FrontEnd {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    bool onTerminal = false;
};

// The text of the trace being written (its temporary file), or "" while there is none.
std::string traceSoFar(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("run.trace.", 0) == 0) {
            std::ifstream in(entry.path());
            return {std::istreambuf_iterator<char>(in), {}};
        }
    return {};
}

std::string lastLineOf(const fs::path& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
}

TEST(StopSignals, EachSignalEndsEachFrontEndWithItsCodeAndAFinishedTrace) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    // The headless run records a video, which keeps it going for long enough to be stopped.
    const FrontEnd frontEnds[] = {
        {"headless",
         {"--headless", "--seed", "1", "--scene", "part3", "--record", "run.mp4", "--record-size",
          "320x240"},
         {}},
        {"window",
         {"--scene", "part3"},
         // SDL and the drivers it loads keep allocations to the end of the process, which a
         // sanitizer build's leak check would turn into exit code 1; the code is what is tested.
         {{"SDL_VIDEODRIVER", "offscreen"},
          {"SDL_AUDIODRIVER", "dummy"},
          {"ASAN_OPTIONS", "detect_leaks=0"}}},
        {"terminal",
         {"--tty", "--scene", "part3"},
         {{"SDL_AUDIODRIVER", "dummy"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
         true},
    };
    const fs::path dir = fs::temp_directory_path() / ("ntcarn-stop-" + std::to_string(getpid()));
    for (const FrontEnd& face : frontEnds) {
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(face.name) + " " + sigabbrev_np(number));
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
            std::vector<std::string> args = face.args;
            args.insert(args.end(), {"--trace", "run.trace"});
            test_support::ChildSetup setup{dir, face.environment};
            setup.onTerminal = face.onTerminal;
            test_support::ChildProgram child(ntcarn, args, setup);
            // Stopped once the show is under way: its first scene is in the trace.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (traceSoFar(dir).find("\"scene\"") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            kill(child.pid(), number);
            const test_support::ChildRun run = child.wait();
            ASSERT_EQ(run.signal, 0) << "ended by the signal itself: " << run.err;
            EXPECT_EQ(run.exitCode, 128 + number) << run.err;
            EXPECT_TRUE(run.terminalRestored);
            const std::string expected =
                std::string("\"event\": \"interrupted\", \"name\": \"SIG") + sigabbrev_np(number) +
                "\", \"code\": " + std::to_string(128 + number) + "}";
            EXPECT_NE(lastLineOf(dir / "run.trace").find(expected), std::string::npos)
                << lastLineOf(dir / "run.trace");
            for (const auto& entry : fs::directory_iterator(dir))
                EXPECT_NE(entry.path().extension(), ".part") << entry.path();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
