// A seek as a live session makes it: the outputs hear of it while the run being left is still
// going (its thread ends only when it is joined), and the next run is attached after that. The
// trace must hold the run left up to the seek and the next run from the frame sought on; run under
// ThreadSanitizer, the same test shows whether the seek writes anything the running run reads.

#include "frontend/outputs/run_outputs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/clock.h"

namespace {

namespace fs = std::filesystem;

// A run that traces a "tick" at every frame up to lastFrame, or until it is asked to stop.
machine::ProgramResult tick(machine::Machine& m, std::int64_t lastFrame,
                            std::atomic<std::int64_t>& reached) {
    try {
        for (std::int64_t frame = 0; frame <= lastFrame; ++frame) {
            m.trace("tick");
            m.waitUntil(machine::retraceStart(frame + 1));
            reached = frame + 1;
        }
    } catch (const machine::QuitRequested&) {
    }
    return {};
}

// The frame of each line of a trace, with the seek's line as -1.
std::vector<std::int64_t> tickFrames(const fs::path& trace) {
    std::ifstream in(trace);
    std::vector<std::int64_t> frames;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"seek\"") != std::string::npos)
            frames.push_back(-1);
        else if (line.find("\"tick\"") != std::string::npos)
            frames.push_back(std::stoll(line.substr(line.find(':') + 1)));
    }
    return frames;
}

TEST(RunOutputs, ASeekEndsTheTraceOfTheRunLeftAndTheNextRunWritesFromTheFrameSought) {
    const fs::path dir =
        fs::temp_directory_path() / ("ntcarn-run-outputs-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    frontend::Options options;
    options.tracePath = (dir / "trace.jsonl").string();
    frontend::RunOutputs outputs(options, [] { return 0; });
    ASSERT_EQ(outputs.open({}), std::nullopt);

    constexpr std::int64_t seekFrom = 200, seekTo = 40, nextRunEnd = 60;
    machine::Machine left;
    outputs.attach(left);
    std::atomic<std::int64_t> leftReached{0};
    std::thread leftThread(
        [&] { tick(left, std::numeric_limits<std::int64_t>::max(), leftReached); });
    while (leftReached < seekFrom) std::this_thread::yield();
    const std::int64_t from = leftReached;
    outputs.seek(from, seekTo);
    // The run left goes on a while before it notices it was asked to stop.
    const std::int64_t goneOnTo = leftReached + 50;
    while (leftReached < goneOnTo) std::this_thread::yield();
    left.requestQuit();
    leftThread.join();

    machine::Machine next;
    outputs.attach(next);
    std::atomic<std::int64_t> nextReached{0};
    tick(next, nextRunEnd, nextReached);
    ASSERT_EQ(outputs.finish(next, 0), 0);

    const std::vector<std::int64_t> frames = tickFrames(dir / "trace.jsonl");
    const auto seekLine = std::find(frames.begin(), frames.end(), -1);
    ASSERT_NE(seekLine, frames.end()) << "the trace has no seek line";
    const std::vector<std::int64_t> before(frames.begin(), seekLine),
        after(seekLine + 1, frames.end());
    ASSERT_GE(before.size(), static_cast<std::size_t>(from));
    for (std::size_t k = 0; k < before.size(); ++k) ASSERT_EQ(before[k], std::int64_t(k));
    // Not a line of the run left after the seek's, and every line of the next run from there.
    std::vector<std::int64_t> expected;
    for (std::int64_t frame = seekTo; frame <= nextRunEnd; ++frame) expected.push_back(frame);
    EXPECT_EQ(after, expected);
    fs::remove_all(dir);
}

}  // namespace
