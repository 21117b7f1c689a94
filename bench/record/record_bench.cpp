// How fast --record goes against the show's own time: records the whole show (or one scene) with
// the built ntcarn on the bundled music and prints host time, CPU time and their ratio to the
// length of the video, beside the machine's load, since other work on the host slows it.
//
//   ntcarn-bench-record [SCENE|show] [WxH|web]      (default: show 1440x1080)
//
// "web" records with --record-preset web (1920 x 1080, 60 frames a second blended, 48 kHz).
//
// Where ffmpeg is installed, the same video is also made the common way for comparison: the run's
// frames captured as PNG files, then ffmpeg scaling them the same way (whole pixels, the 4:3
// picture centred), converting the rate the same way (blended frames at 60 a second for "web")
// and encoding with the same x264 settings; picture only, since captures have no sound. Its CPU
// time is printed beside ours, per second of video.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/temp_folder.h"
#include "../support/version_option.h"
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

struct Timed {
    bool ok = false;
    double hostSeconds = 0, cpuSeconds = 0;
};

// Runs args[0] with its standard output (and, when quiet, its standard error) thrown away.
Timed runTimed(std::vector<std::string> args, bool quiet) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Timed timed;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const bool started =
        posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return timed;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return timed;
    timed.hostSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timed.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                       usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    timed.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return timed;
}

bool haveFfmpeg() {
    return std::system("command -v ffmpeg > /dev/null 2>&1") == 0;
}

// ffmpeg's filters for the same picture: nearest-pixel enlargement to the 4:3 picture, bars to
// the frame, and the rate conversion.
std::string ffmpegFilters(const std::string& size) {
    const bool web = size == "web";
    const std::string frame = web ? "1920x1080" : size;
    const int width = std::stoi(frame), height = std::stoi(frame.substr(frame.find('x') + 1));
    const int pictureWidth = std::min(width, height * 4 / 3) & ~1;
    const int pictureHeight = std::min(height, width * 3 / 4) & ~1;
    return "scale=" + std::to_string(pictureWidth) + ":" + std::to_string(pictureHeight) +
           ":flags=neighbor,pad=" + std::to_string(width) + ":" + std::to_string(height) +
           ":(ow-iw)/2:(oh-ih)/2" + (web ? ",framerate=fps=60" : "") + ",format=yuv420p";
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answeredVersion(argc, argv, "ntcarn-bench-record")) return 0;
    const std::string scene = argc > 1 ? argv[1] : "show";
    const std::string size = argc > 2 ? argv[2] : "1440x1080";
    const bench::TempFolder folder("ntcarn-bench-record");
    if (folder.path().empty()) {
        std::perror("ntcarn-bench-record: cannot make a temporary folder");
        return 1;
    }
    const std::filesystem::path& dir = folder.path();
    const std::string video = (dir / "run.mp4").string(), trace = (dir / "run.trace").string();
    const std::string binary = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    std::vector<std::string> run = {binary, "--headless", "--seed", "1996"};
    if (scene != "show") run.insert(run.end(), {"--scene", scene});
    std::vector<std::string> args = run;
    args.insert(args.end(), {"--record", video, "--trace", trace});
    if (size == "web")
        args.insert(args.end(), {"--record-preset", "web"});
    else
        args.insert(args.end(), {"--record-size", size});

    const std::string loadBefore = loadAverage();
    // The bundled music is read from the current folder.
    std::filesystem::current_path(std::filesystem::path(NTCARN_SOURCE_DIR) / "assets");
    const Timed recorded = runTimed(args, false);
    if (!recorded.ok) {
        std::fprintf(stderr, "the recording failed\n");
        return 1;
    }
    const double hostSeconds = recorded.hostSeconds, cpuSeconds = recorded.cpuSeconds;
    const double videoSeconds =
        static_cast<double>(exitTime(trace) + frontend::kRecordEndHold) / machine::unitsPerSecond;
    const auto bytes = std::filesystem::file_size(video);
    std::printf(
        "%s at %s: %.1f s of video (%.1f MB) in %.1f s of host time, ratio %.2f; "
        "CPU %.1f s, %.2f CPU seconds a second of video\n",
        scene.c_str(), size.c_str(), videoSeconds, bytes / 1e6, hostSeconds,
        hostSeconds / videoSeconds, cpuSeconds, cpuSeconds / videoSeconds);
    if (haveFfmpeg()) {
        const std::string frames = (dir / "frames").string();
        std::vector<std::string> capture = run;
        capture.insert(capture.end(), {"--capture", frames});
        const Timed captured = runTimed(capture, false);
        const std::string encoded = (dir / "ffmpeg.mp4").string();
        // The captures end with the run: no closing hold.
        const double runSeconds = static_cast<double>(exitTime(trace)) / machine::unitsPerSecond;
        // The show's own rate as the images' rate; x264 as --record sets it by default.
        const Timed ffmpeg =
            captured.ok ? runTimed({"ffmpeg", "-y", "-framerate", "125875/1796", "-i",
                                    frames + "/frame-%06d.png", "-vf", ffmpegFilters(size), "-c:v",
                                    "libx264", "-preset", "veryfast", "-crf", "18", encoded},
                                   true)
                        : Timed{};
        if (ffmpeg.ok)
            std::printf(
                "ffmpeg from the PNG captures, picture only: capture %.1f CPU s, encoding %.1f "
                "CPU s (%.1f MB), %.2f CPU seconds a second of video with the capture\n",
                captured.cpuSeconds, ffmpeg.cpuSeconds, std::filesystem::file_size(encoded) / 1e6,
                (captured.cpuSeconds + ffmpeg.cpuSeconds) / runSeconds);
        else
            std::printf("ffmpeg from the PNG captures: failed\n");
    }
    std::printf("host: %u cores, load average before %s, after %s\n",
                std::thread::hardware_concurrency(), loadBefore.c_str(), loadAverage().c_str());
    return 0;
}
