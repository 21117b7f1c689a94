// The timeline a live front end moves by (each scene's start and the show's end) is learnt by a
// rehearsal: it must be where the run itself meets them, as its trace says.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "frontend/core/start_at.h"

namespace {

namespace fs = std::filesystem;

class RehearsedTimeline : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ntcarn-timeline-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir_ / "music.dat");
        previous_ = fs::current_path();
        fs::current_path(dir_);
        options_.seed = 1996;
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    frontend::Timeline rehearsed(const std::function<void(machine::Machine&)>& wire = {}) {
        return frontend::rehearseTimeline(options_, app::showProgram({}, std::nullopt), true, {},
                                          std::make_unique<machine::VirtualClock>(), wire);
    }

    fs::path dir_, previous_;
    frontend::Options options_;
};

TEST_F(RehearsedTimeline, IsWhereTheRunsTraceMeetsEachSceneAndItsExit) {
    const std::string command = std::string(NTCARN_BINARY_DIR) +
                                "/ntcarn --headless --seed 1996 --trace show.trace > run.out";
    ASSERT_EQ(std::system(command.c_str()), 0);
    frontend::Timeline traced;
    std::ifstream trace(dir_ / "show.trace");
    for (std::string line; std::getline(trace, line);) {
        const std::int64_t frame = std::stoll(line.substr(line.find(':') + 1));
        if (line.find("\"event\": \"exit\"") != std::string::npos) traced.endFrame = frame;
        const auto scene = line.find("\"event\": \"scene\", \"name\": \"");
        if (scene == std::string::npos) continue;
        const auto name = scene + 27;
        traced.scenes.emplace_back(frame, line.substr(name, line.find('"', name) - name));
    }
    ASSERT_EQ(traced.scenes.size(), 6u);

    const frontend::Timeline timeline = rehearsed();
    EXPECT_EQ(timeline.scenes, traced.scenes);
    EXPECT_EQ(timeline.endFrame, traced.endFrame);

    // The caller's own hooks (a page stops its rehearsal at a question no one has answered yet)
    // leave the timeline's: what was met up to the stop.
    const std::int64_t stop = traced.scenes[2].first + 10;
    std::int64_t stoppedAt = -1;
    const frontend::Timeline stopped = rehearsed([&](machine::Machine& m) {
        m.onFrames = [&](std::int64_t, std::int64_t last, const machine::Machine&) {
            if (last < stop || stoppedAt >= 0) return;
            stoppedAt = last;
            m.requestQuit();
        };
    });
    EXPECT_EQ(stopped.scenes,
              decltype(traced.scenes)(traced.scenes.begin(), traced.scenes.begin() + 3));
    EXPECT_EQ(stopped.endFrame, stoppedAt);
}

}  // namespace
