// How fast --record goes against the show's own time: records the whole show (or one scene) with
// the built ntcarn on the bundled music and prints host time, CPU time and their ratio to the
// length of the video, beside the machine's load, since other work on the host slows it.
//
//   ntcarn-bench-record [SCENE|show] [WxH|web]      (default: show 1440x1080)
//
// "web" records with --record-preset web (1920 x 1080, 60 frames a second blended, 48 kHz).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/record/recorder.h"

extern char** environ;

namespace {

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

// The run's end from the trace's exit line, in clock units.
machine::ClockUnits exitTime(const std::filesystem::path& trace) {
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.find("\"exit\"") != std::string::npos)
            return static_cast<machine::ClockUnits>(
                std::stod(line.substr(line.find("\"ms\": ") + 6)) * machine::unitsPerMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scene = argc > 1 ? argv[1] : "show";
    const std::string size = argc > 2 ? argv[2] : "1440x1080";
    const auto dir = std::filesystem::temp_directory_path() / "ntcarn-bench-record";
    std::filesystem::create_directories(dir);
    const std::string video = (dir / "run.mp4").string(), trace = (dir / "run.trace").string();
    const std::string binary = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    std::vector<std::string> args = {binary,     "--headless", "--seed",  "1996",
                                     "--record", video,        "--trace", trace};
    if (size == "web")
        args.insert(args.end(), {"--record-preset", "web"});
    else
        args.insert(args.end(), {"--record-size", size});
    if (scene != "show") args.insert(args.end(), {"--scene", scene});
    std::vector<char*> argvChild;
    for (std::string& a : args) argvChild.push_back(a.data());
    argvChild.push_back(nullptr);

    const std::string loadBefore = loadAverage();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The bundled music is read from the current folder.
    std::filesystem::current_path(std::filesystem::path(NTCARN_SOURCE_DIR) / "assets");
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, binary.c_str(), &actions, nullptr, argvChild.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", binary.c_str());
        return 1;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double hostSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the recording failed\n");
        return 1;
    }
    const double cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                              usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    const double videoSeconds =
        static_cast<double>(exitTime(trace) + frontend::kRecordEndHold) / machine::unitsPerSecond;
    const auto bytes = std::filesystem::file_size(video);
    std::printf(
        "%s at %s: %.1f s of video (%.1f MB) in %.1f s of host time, ratio %.2f; "
        "CPU %.1f s, %.2f CPU seconds a second of video\n",
        scene.c_str(), size.c_str(), videoSeconds, bytes / 1e6, hostSeconds,
        hostSeconds / videoSeconds, cpuSeconds, cpuSeconds / videoSeconds);
    std::printf("host: %u cores, load average before %s, after %s\n",
                std::thread::hardware_concurrency(), loadBefore.c_str(), loadAverage().c_str());
    std::filesystem::remove_all(dir);
    return 0;
}
