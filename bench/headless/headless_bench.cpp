// How fast a headless run goes against the show's own time.
//
//   ntcarn-bench-headless [--rounds N]     the whole show, N times (default 5), on the current
//                                          folder's music.dat, else the bundled one
//   ntcarn-bench-headless SCENE FRAMES     one scene, capturing frames 0 to FRAMES - 1 as PNG
//
// The whole show runs in virtual time with its sound made and dropped, as a headless run without
// outputs does, and prints the times real time of the show and of each scene (the medians of the
// rounds, in CPU time of the show's thread, from the scenes' trace events), each scene's share
// of the show's cost, and the process's peak memory. Start-up is not in these figures: the
// program is loaded before the first round starts.

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../support/temp_folder.h"
#include "../support/version_option.h"
#include "app/program.h"
#include "frontend/core/clock_stepped_audio_out.h"
#include "frontend/core/options.h"
#include "frontend/headless/headless.h"
#include "machine/clock.h"
#include "machine/machine.h"

namespace {

double threadCpuSeconds() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Where a scene started, in the show's frames and in the thread's CPU time.
struct Mark {
    std::string scene;
    std::int64_t frame;
    double cpu;
};

// One headless run of the whole show; marks its start, each scene's start and its end. What
// plays before the first scene event is the prompt's prank and its melt.
std::vector<Mark> runShowOnce(const frontend::Options& options) {
    machine::Machine m(frontend::machineConfig(options));
    frontend::ClockSteppedAudioOut audio;
    m.audio = &audio;
    m.onStdout = [](std::string_view) {};
    std::vector<Mark> marks{{"melt", 0, threadCpuSeconds()}};
    m.onTrace = [&marks](const machine::TraceEvent& event) {
        if (event.event == "scene") marks.push_back({event.name, event.frame, threadCpuSeconds()});
    };
    const machine::ProgramResult result = app::showProgram(options.dosArgs, options.scene)(m);
    marks.push_back({"end", machine::retraceIndexAt(m.clock().now()), threadCpuSeconds()});
    if (result.exitCode != 0) std::fprintf(stderr, "the show ended with %d\n", result.exitCode);
    return marks;
}

int benchShow(int rounds) {
    // The show plays the music.dat of the current folder; the bundled one where there is none.
    if (!std::filesystem::exists("music.dat"))
        std::filesystem::current_path(std::filesystem::path(NTCARN_SOURCE_DIR) / "assets");
    const char* args[] = {"ntcarn", "--headless", "--seed", "1996"};
    auto parsed =
        frontend::parseOptions(static_cast<int>(std::size(args)), args, app::sceneNames());
    if (std::holds_alternative<int>(parsed)) return std::get<int>(parsed);
    const frontend::Options& options = std::get<frontend::Options>(parsed);

    std::vector<std::vector<Mark>> runs;
    for (int r = 0; r < rounds; ++r) runs.push_back(runShowOnce(options));
    const std::vector<Mark>& first = runs.front();
    for (const auto& run : runs) {
        if (run.size() != first.size()) {
            std::fprintf(stderr, "ntcarn-bench-headless: the rounds played different scenes\n");
            return 1;
        }
    }

    auto cpuMedian = [&runs](std::size_t from, std::size_t to) {
        std::vector<double> seconds;
        for (const auto& run : runs) seconds.push_back(run[to].cpu - run[from].cpu);
        return median(seconds);
    };
    const std::size_t last = first.size() - 1;
    const double showCpu = cpuMedian(0, last);
    const double showSeconds = static_cast<double>(first[last].frame) / machine::retraceHz;
    std::printf("the whole show headless, %d rounds, medians of the show thread's CPU time:\n",
                rounds);
    std::printf("  %-8s %9s %9s %7s %10s\n", "scene", "show s", "CPU ms", "share", "x realtime");
    for (std::size_t i = 0; i < last; ++i) {
        const double cpu = cpuMedian(i, i + 1);
        const double seconds =
            static_cast<double>(first[i + 1].frame - first[i].frame) / machine::retraceHz;
        std::printf("  %-8s %9.2f %9.2f %6.1f%% %10.0f\n", first[i].scene.c_str(), seconds,
                    cpu * 1e3, 100 * cpu / showCpu, seconds / cpu);
    }
    std::printf("  %-8s %9.2f %9.2f %6.1f%% %10.0f\n", "show", showSeconds, showCpu * 1e3, 100.0,
                showSeconds / showCpu);
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        std::printf("peak memory (ru_maxrss): %.1f MB\n",
                    static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}

int benchCapture(const std::string& scene, int frames) {
    const bench::TempFolder folder("ntcarn-bench-headless");
    if (folder.path().empty()) {
        std::perror("ntcarn-bench-headless: cannot make a temporary folder");
        return 1;
    }
    const std::string dir = (folder.path() / "frames").string();
    const std::string frameList = "0-" + std::to_string(frames - 1);
    const char* args[] = {"ntcarn",      "--headless", "--seed",    "1",        "--scene",
                          scene.c_str(), "--capture",  dir.c_str(), "--frames", frameList.c_str()};
    auto parsed =
        frontend::parseOptions(static_cast<int>(std::size(args)), args, app::sceneNames());
    if (std::holds_alternative<int>(parsed)) return std::get<int>(parsed);

    const auto start = std::chrono::steady_clock::now();
    const frontend::Options& options = std::get<frontend::Options>(parsed);
    const int exitCode =
        frontend::runHeadless(options, app::showProgram(options.dosArgs, options.scene));
    const double hostSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double virtualSeconds = frames / machine::retraceHz;
    std::printf("scene %s, %d frames captured: %.2f s of show in %.2f s of host time (%.1f%%)\n",
                scene.c_str(), frames, virtualSeconds, hostSeconds,
                100.0 * hostSeconds / virtualSeconds);
    return exitCode;
}

// A whole number from 1 to limit, or 0 for anything else ("5x" included).
int countArgument(const char* text, int limit) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > limit) return 0;
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answeredVersion(argc, argv, "ntcarn-bench-headless")) return 0;
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 1 || (argc == 3 && first == "--rounds")) {
        const int rounds = argc == 3 ? countArgument(argv[2], 1000) : 5;
        if (rounds == 0) {
            std::fprintf(stderr, "ntcarn-bench-headless: --rounds takes 1 to 1000\n");
            return 2;
        }
        return benchShow(rounds);
    }
    const int frames = argc > 2 ? countArgument(argv[2], 1'000'000) : 300;
    if (argc > 3 || frames == 0) {
        std::fprintf(stderr,
                     "usage: ntcarn-bench-headless [--rounds N] | ntcarn-bench-headless SCENE "
                     "FRAMES\n");
        return 2;
    }
    return benchCapture(first, frames);
}
