// Times ntcarn-music render against openmpt123 and xmp rendering the same module to a 16-bit
// WAV, all as whole processes, without interpolation, with linear interpolation and with the
// better resamplers (our cubic, openmpt123's default windowed sinc, xmp's spline), and prints
// the ratios (their time / ours) per module. Each figure is the median CPU time (user + system)
// of several runs, which a busy machine disturbs far less than the time on the clock. The three
// players take turns, one run each a round, so that a change in the machine's load or clock
// falls on all of them alike. The players are started directly, not through a shell, so that
// the figures hold the players' own processes and nothing else. The machine's load averages are
// printed with the table.
//
//   bench_render [--ours PROGRAM] [MODULE...]
//
// Without modules it times the S3M and MOD files of the accuracy test's packages (eight and
// sixteen channels; softtec.s3m is full of sample offsets) and two of the MODs widened to six
// and eight channels. --ours times another build of ntcarn-music (an older one, to compare); an
// older one without --interpolation fails the cubic rows.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/version_option.h"
#include "fixture_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int runs = 9;

const char* const defaultModules[] = {
    "/usr/share/games/gl-117/music/dark.s3m",
    "/usr/share/games/gl-117/music/loser.s3m",
    "/usr/share/games/gl-117/music/standby.s3m",
    "/usr/share/games/gl-117/music/winner.s3m",
    "/usr/share/games/gl-117/music/softtec.s3m",
    "/usr/share/games/gl-117/music/electro.s3m",
    "/usr/share/games/circuslinux/data/music/finally.mod",
    "/usr/share/games/circuslinux/data/music/hiscore.mod",
    "/usr/share/games/circuslinux/data/music/hiscreen.mod",
    "/usr/share/games/circuslinux/data/music/kaupunki.mod",
    "/usr/share/games/circuslinux/data/music/klovninarki.mod",
    "/usr/share/games/tecnoballz/musics/tecnoballz.mod",
};

// Four-channel MODs played again as busier ones: the same song with silent channels beside it.
struct Widened {
    const char* source;
    int channels;
};
constexpr Widened widenedModules[] = {
    {"/usr/share/games/circuslinux/data/music/kaupunki.mod", 8},
    {"/usr/share/games/tecnoballz/musics/tecnoballz.mod", 6},
};

using Command = std::vector<std::string>;

// Runs the command with its output thrown away; the CPU seconds (user + system) of its process,
// or a negative value when it could not run or failed.
double cpuSecondsOf(const Command& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The median CPU seconds of each command over `runs` rounds, each round running every command
// once in turn; a negative value for a command that failed (or was empty: not installed).
std::vector<double> medianCpuSeconds(const std::vector<Command>& commands) {
    std::vector<std::vector<double>> times(commands.size());
    std::vector<bool> failed(commands.size(), false);
    for (int round = 0; round < runs; ++round) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            if (failed[c] || commands[c].empty()) continue;
            const double seconds = cpuSecondsOf(commands[c]);
            if (seconds < 0)
                failed[c] = true;
            else
                times[c].push_back(seconds);
        }
    }
    std::vector<double> medians;
    for (std::size_t c = 0; c < commands.size(); ++c) {
        if (failed[c] || times[c].empty()) {
            medians.push_back(-1);
            continue;
        }
        std::sort(times[c].begin(), times[c].end());
        medians.push_back(times[c][times[c].size() / 2]);
    }
    return medians;
}

void printLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

bool installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct Mode {
    const char* name;
    const char* card;           // the card that mixes this way
    const char* interpolation;  // ours, over the card's own; null: the card's own
    int openmptTaps;            // 1: nearest sample, 2: linear, 8: its default windowed sinc
    const char* xmpMixing;      // xmp's interpolation
    bool counted;               // in the lowest ratio, which the target is about
};
// The listening mode is timed against the references' own better resamplers: openmpt123's
// default (an 8-tap windowed sinc) and xmp's spline.
constexpr Mode modes[] = {{"nearest", "sb16", nullptr, 1, "nearest", true},
                          {"linear", "gus", nullptr, 2, "linear", true},
                          {"cubic", "gus", "cubic", 8, "spline", false}};

std::string ratio(double theirs, double ours) {
    if (theirs < 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", theirs / ours);
    return text;
}

// The widened modules, written into dir; those whose source is missing are left out.
std::vector<std::string> writeWidened(const fs::path& dir) {
    std::vector<std::string> paths;
    for (const Widened& w : widenedModules) {
        if (!fs::exists(w.source)) continue;
        std::ifstream in(w.source, std::ios::binary);
        const std::vector<std::uint8_t> bytes = music::fixtures::widenedMod(
            {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, w.channels);
        const std::string name =
            fs::path(w.source).stem().string() + "-" + std::to_string(w.channels) + "ch.mod";
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        paths.push_back((dir / name).string());
    }
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answeredVersion(argc, argv, "bench_render")) return 0;
    std::vector<std::string> modules(argv + 1, argv + argc);
    std::string ourProgram = NTCARN_MUSIC;
    if (modules.size() >= 2 && modules[0] == "--ours") {
        ourProgram = modules[1];
        modules.erase(modules.begin(), modules.begin() + 2);
    }
    const bool haveOpenmpt = installed("openmpt123"), haveXmp = installed("xmp");
    const fs::path dir = fs::temp_directory_path() / ("ntcarn-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (modules.empty()) {
        modules.assign(std::begin(defaultModules), std::end(defaultModules));
        for (const std::string& path : writeWidened(dir)) modules.push_back(path);
    }
    printLoad("at the start");
    std::printf("%-16s %-8s %9s %11s %9s %11s %7s\n", "module", "mixing", "ours (s)", "openmpt (s)",
                "xmp (s)", "vs openmpt", "vs xmp");
    double worst = 1e9;
    for (const std::string& path : modules) {
        if (!fs::exists(path)) continue;
        const std::string name = fs::path(path).filename().string();
        const std::string image = (dir / (name + ".dat")).string();
        if (cpuSecondsOf({ourProgram, "convert", path, image}) < 0) {
            std::printf("%-16s cannot be converted\n", name.c_str());
            continue;
        }
        for (const Mode& mode : modes) {
            Command ourRender = {ourProgram, "render",  image,    (dir / "ours.wav").string(),
                                 "--card",   mode.card, "--rate", "44100",
                                 "--mode",   "stereo16"};
            if (mode.interpolation)
                ourRender.insert(ourRender.end(), {"--interpolation", mode.interpolation});
            const Command openmptRender = haveOpenmpt ? Command{"openmpt123",
                                                                "--batch",
                                                                "--force",
                                                                "--no-float",
                                                                "--samplerate",
                                                                "44100",
                                                                "--filter",
                                                                std::to_string(mode.openmptTaps),
                                                                "-q",
                                                                "-o",
                                                                (dir / "openmpt.wav").string(),
                                                                path}
                                                      : Command{};
            const Command xmpRender =
                haveXmp
                    ? Command{"xmp",   "--norc", "--nocmd",      "-q", "-f",
                              "44100", "-i",     mode.xmpMixing, "-o", (dir / "xmp.wav").string(),
                              path}
                    : Command{};
            const std::vector<double> seconds =
                medianCpuSeconds({ourRender, openmptRender, xmpRender});
            const double ours = seconds[0], openmpt = seconds[1], xmp = seconds[2];
            if (ours <= 0) {
                std::printf("%-16s %-8s our render failed\n", name.c_str(), mode.name);
                continue;
            }
            const double fasterReference =
                std::min(openmpt < 0 ? 1e9 : openmpt, xmp < 0 ? 1e9 : xmp);
            if (mode.counted && fasterReference < 1e9)
                worst = std::min(worst, fasterReference / ours);
            std::printf("%-16s %-8s %9.3f %11.3f %9.3f %11s %7s\n", name.c_str(), mode.name, ours,
                        openmpt, xmp, ratio(openmpt, ours).c_str(), ratio(xmp, ours).c_str());
        }
    }
    fs::remove_all(dir);
    printLoad("at the end");
    if (worst < 1e9)
        std::printf(
            "lowest ratio against the faster reference, nearest and linear, %.2f (target: at "
            "least 2)\n",
            worst);
    return 0;
}
