// Times ntcarn-music render against openmpt123 rendering the same module to a 16-bit WAV, both
// as whole processes, without interpolation and with linear interpolation, and prints the ratio
// (openmpt123's time / ours) per module. Each figure is the best of several runs, so that a
// busy machine disturbs it least.
//
//   bench_render [MODULE...]   default: the S3M and MOD files the accuracy test uses

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int runs = 5;

const char* const defaultModules[] = {
    "/usr/share/games/gl-117/music/dark.s3m",
    "/usr/share/games/gl-117/music/loser.s3m",
    "/usr/share/games/gl-117/music/standby.s3m",
    "/usr/share/games/gl-117/music/winner.s3m",
    "/usr/share/games/circuslinux/data/music/finally.mod",
    "/usr/share/games/circuslinux/data/music/hiscore.mod",
    "/usr/share/games/circuslinux/data/music/kaupunki.mod",
    "/usr/share/games/circuslinux/data/music/klovninarki.mod",
};

// Seconds of the fastest of `runs` runs; a negative value when the command failed.
double bestSeconds(const std::string& command) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return -1;
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

struct Mode {
    const char* name;
    const char* card;  // the card that mixes this way
    int openmptTaps;   // 1: nearest sample, 2: linear
};
constexpr Mode modes[] = {{"nearest", "sb16", 1}, {"linear", "gus", 2}};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> modules(argv + 1, argv + argc);
    if (modules.empty()) modules.assign(std::begin(defaultModules), std::end(defaultModules));
    const fs::path dir = fs::temp_directory_path() / ("ntcarn-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("%-16s %-8s %10s %12s %7s\n", "module", "mixing", "ours (s)", "openmpt (s)",
                "ratio");
    double worst = 1e9;
    for (const std::string& path : modules) {
        if (!fs::exists(path)) continue;
        const std::string name = fs::path(path).filename().string();
        const std::string image = (dir / (name + ".dat")).string();
        if (std::system(
                (std::string(NTCARN_MUSIC) + " convert " + path + " " + image + " >/dev/null 2>&1")
                    .c_str()) != 0) {
            std::printf("%-16s cannot be converted\n", name.c_str());
            continue;
        }
        for (const Mode& mode : modes) {
            const double ours = bestSeconds(std::string(NTCARN_MUSIC) + " render " + image + " " +
                                            (dir / "ours.wav").string() + " --card " + mode.card +
                                            " --rate 44100 --mode stereo16");
            const double theirs =
                bestSeconds("openmpt123 --batch --force --no-float --samplerate 44100 --filter " +
                            std::to_string(mode.openmptTaps) + " -q -o " +
                            (dir / "ref.wav").string() + " " + path);
            if (ours < 0 || theirs < 0) {
                std::printf("%-16s %-8s a render failed\n", name.c_str(), mode.name);
                continue;
            }
            worst = std::min(worst, theirs / ours);
            std::printf("%-16s %-8s %10.3f %12.3f %7.2f\n", name.c_str(), mode.name, ours, theirs,
                        theirs / ours);
        }
    }
    fs::remove_all(dir);
    if (worst < 1e9) std::printf("lowest ratio %.2f (target: at least 1.5)\n", worst);
    return 0;
}
