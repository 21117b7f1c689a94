// Every front end runs the same run: with the same seed and keys, the headless run, the window
// (on SDL's dummy video and audio drivers) and the terminal (on a pseudo-terminal) capture the
// same frames, byte for byte, and write the same trace. The live front ends keep virtual time to
// the host's pace, so they meet every retrace the headless run meets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_program.h"

namespace {

namespace fs = std::filesystem;

struct FrontEnd {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    bool onTerminal = false;
};

// SDL and the drivers it loads keep allocations to the end of the process, which a sanitizer
// build's leak check would turn into exit code 1.
const std::pair<std::string, std::string> kNoLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};

const FrontEnd kFrontEnds[] = {
    {"headless", {"--headless"}, {}},
    {"window", {}, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, kNoLeakCheck}},
    {"terminal", {"--tty"}, {{"SDL_AUDIODRIVER", "dummy"}, kNoLeakCheck}, true},
};

// A text screen, the point engine, and the plasma, at moments a few seconds in.
struct ShowRun {
    const char* scene;
    const char* frames;
};
const ShowRun kRuns[] = {{"melt", "20,150"}, {"titles", "90,300"}, {"part3", "1,120"}};

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The files of a capture folder by name.
std::map<std::string, std::string> captured(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = contents(entry.path());
    return files;
}

// The trace without the lines only a live front end writes (the pictures it showed) and the
// exit: a run stopped after its last listed frame stops within the wait that frame falls in,
// which a live front end takes in slices of 10 ms and virtual time in one step.
std::string sharedTrace(const fs::path& path) {
    std::istringstream in(contents(path));
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.find("\"event\": \"pictures\"") == std::string::npos &&
            line.find("\"event\": \"exit\"") == std::string::npos)
            kept += line + "\n";
    return kept;
}

TEST(FrontEnds, TheSameSeedGivesTheSameFramesAndTraceInEveryFrontEnd) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path root = fs::temp_directory_path() / ("ntcarn-faces-" + std::to_string(getpid()));
    for (const ShowRun& run : kRuns) {
        std::map<std::string, std::string> firstFrames;
        std::string firstTrace;
        for (const FrontEnd& face : kFrontEnds) {
            SCOPED_TRACE(std::string(run.scene) + " in the " + face.name);
            const fs::path dir = root / face.name;
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
            std::vector<std::string> args = face.args;
            args.insert(args.end(), {"--seed", "1996", "--scene", run.scene, "--capture", "frames",
                                     "--frames", run.frames, "--trace", "run.trace"});
            test_support::ChildSetup setup{dir, face.environment};
            setup.onTerminal = face.onTerminal;
            const test_support::ChildRun result = test_support::runChild(ntcarn, args, setup);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(result.terminalRestored);
            const auto frames = captured(dir / "frames");
            const std::string trace = sharedTrace(dir / "run.trace");
            ASSERT_FALSE(frames.empty());
            if (firstFrames.empty()) {
                firstFrames = frames;
                firstTrace = trace;
                continue;
            }
            ASSERT_EQ(frames.size(), firstFrames.size());
            for (const auto& [name, bytes] : frames)
                EXPECT_TRUE(firstFrames[name] == bytes) << name << " differs from the headless one";
            EXPECT_EQ(trace, firstTrace);
        }
    }
    fs::remove_all(root);
}

}  // namespace
