// How fast a headless run goes against the show's own time: runs a scene in virtual time,
// capturing a range of frames, and prints host seconds against virtual seconds.
//
//   ntcarn-bench-headless [SCENE] [FRAMES]      (default: melt 300)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>

#include "app/program.h"
#include "frontend/core/options.h"
#include "frontend/headless/headless.h"
#include "machine/clock.h"

int main(int argc, char** argv) {
    const std::string scene = argc > 1 ? argv[1] : "melt";
    const int frames = argc > 2 ? std::stoi(argv[2]) : 300;
    const auto dir = std::filesystem::temp_directory_path() / "ntcarn-bench-headless";
    std::filesystem::remove_all(dir);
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
    std::filesystem::remove_all(dir);
    return exitCode;
}
