// How long a seek takes to show its frame in a live run: the show is watched (with the host's
// sound, or SDL's dummy output where there is none) and sought to ten moments spread over it,
// each from wherever the last one left it; prints the time from the seek to its frame being
// ready to show, with the machine's load.
//
//   ntcarn-bench-seek            (reads music.dat from the current folder, else the bundled one)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "../support/version_option.h"
#include "app/program.h"
#include "frontend/core/options.h"
#include "frontend/live/live_session.h"
#include "machine/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one.empty() ? "unknown" : one + " (1 min), " + five + " (5 min)";
}

template <class Condition>
bool waitFor(Condition condition, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answeredVersion(argc, argv, "ntcarn-bench-seek")) return 0;
    if (!std::filesystem::exists("music.dat"))
        std::filesystem::current_path(std::filesystem::path(NTCARN_SOURCE_DIR) / "assets");
    const char* args[] = {"ntcarn", "--seed", "1", "--keys", "enter"};
    auto parsed =
        frontend::parseOptions(static_cast<int>(std::size(args)), args, app::sceneNames());
    if (std::holds_alternative<int>(parsed)) return std::get<int>(parsed);
    const frontend::Options& options = std::get<frontend::Options>(parsed);

    frontend::LiveSession session(options, app::showProgram(options.dosArgs, options.scene), {});
    session.start(0);
    std::optional<frontend::LiveSession::Timeline> timeline;
    if (!waitFor([&] { return session.controlsApply() && (timeline = session.timeline()); }, 60)) {
        std::fprintf(stderr, "ntcarn-bench-seek: the show never got past its setup\n");
        return 1;
    }
    const std::int64_t first = timeline->scenes.front().first;
    const std::int64_t last =
        timeline->endFrame - 2 * static_cast<std::int64_t>(machine::retraceHz);
    std::printf("seek latency: from the seek to its frame ready to show, the show %.1f s long\n",
                timeline->endFrame / machine::retraceHz);
    std::vector<double> latencies;
    for (int i = 0; i < 10; ++i) {
        // Spread over the show, alternately far ahead and back.
        const int slot = i % 2 == 0 ? 9 - i / 2 : i / 2;
        const std::int64_t target = first + (last - first) * (2 * slot + 1) / 20;
        const auto start = Clock::now();
        session.seekTo(target);
        // The frame sought, not the last one the run before showed (the seeks alternate far
        // ahead and back).
        const auto reached = [&] {
            const std::int64_t shown = session.frames().latest().second;
            return shown >= target &&
                   shown < target + static_cast<std::int64_t>(machine::retraceHz);
        };
        const bool shown = waitFor(reached, 10);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        latencies.push_back(ms);
        std::printf("  to %6.1f s (frame %6lld): %7.1f ms%s\n", target / machine::retraceHz,
                    static_cast<long long>(target), ms, shown ? "" : " (never shown)");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("median %.1f ms, worst %.1f ms; load average %s\n",
                (latencies[4] + latencies[5]) / 2, latencies.back(), loadAverage().c_str());
    session.requestQuit();
    session.join();
    return 0;
}
