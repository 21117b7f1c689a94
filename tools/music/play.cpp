// ntcarn-music-play: plays a module image on the computer's audio output through the kit, a
// card and the image's player, showing the song position. It is a program of its own so that
// converting, inspecting and rendering never load the audio and window libraries; `ntcarn-music
// play` hands its arguments to it.
//
//   ntcarn-music-play [--card C] [--rate HZ] [--mode M] [--seconds S] IMAGE

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

#include "card_options.h"
#include "frontend/live/sdl_audio_out.h"
#include "music/music_file.h"
#include "music/session.h"
#include "ntcarn_version.h"
#include "sound/module_image.h"

namespace {

using namespace music;

constexpr int exitBadInput = 2;

int playLive(const std::string& in, const PlaybackOptions& options) {
    frontend::SdlAudioOut audio;
    if (!audio.available())
        throw std::runtime_error(
            "no audio output on this machine; `ntcarn-music render` writes the song to a WAV file "
            "instead");
    std::atomic<int> position{0}, row{0};
    std::atomic<bool> passDone{false};
    PassWatch pass;
    const std::vector<std::uint8_t> image = readFile(in);
    if (const std::string problem = notAnImageProblem(image, in); !problem.empty())
        throw std::runtime_error(problem);
    const std::optional<sound::ImageHeader> header = sound::ModuleImageReader(image).header();
    const int songLength = header ? header->songLength : 0;
    KitSession session(audio, options.card, image, [&](const sound::TickTrace& t) {
        position = t.position;
        row = t.row;
        if (options.seconds == 0 && pass.seenAgain(t)) passDone = true;
    });
    const auto start = std::chrono::steady_clock::now();
    while (!passDone) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (options.seconds > 0 && elapsed >= options.seconds) break;
        std::printf("\r%6.1f s  position %3d / %d  row %2d ", elapsed, position.load(), songLength,
                    row.load());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    frontend::CommandLine app(
        "ntcarn-music-play", "[OPTION]... IMAGE",
        "Plays a module image on the computer's audio output through the show's sound cards and "
        "players, with the song position; ends after one pass of the song or --seconds.");
    app.addVersion(ntcarn::versionText("ntcarn-music-play"));
    app.addArgument("IMAGE", "module image");
    addPlaybackOptions(app);
    app.addSection("Exit status",
                   "  0       done\n"
                   "  1       the sound kit refused the image (its message says why)\n"
                   "  2       a bad option or argument, an image that cannot be read, no audio\n"
                   "          output\n"
                   "  128+N   ended by signal N (130 after Ctrl+C)");
    app.addSection("",
                   "The manual page ntcarn-music-play(1) tells more.\nReport bugs on the home "
                   "page: <" +
                       std::string(ntcarn::kHomepage) + ">");
    PlaybackOptions options;
    std::optional<std::string> problem = app.parse(argc, argv);
    if (problem && problem->empty()) return 0;  // the help or the version
    if (!problem) problem = readPlaybackOptions(app, options);
    if (problem) {
        std::cerr << "ntcarn-music-play: " << *problem
                  << "\nTry 'ntcarn-music-play --help' for more information.\n";
        return exitBadInput;
    }
    try {
        return playLive(app.arguments()[0], options);
    } catch (const machine::ProgramExit& exit) {
        return exit.code;  // the kit has written its error line
    } catch (const std::exception& e) {
        std::cerr << "ntcarn-music-play: " << e.what() << "\n";
        return exitBadInput;
    }
}
