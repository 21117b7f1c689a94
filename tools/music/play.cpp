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
    CLI::App app{"Plays a module image on the computer's audio output, with the song position"};
    app.set_version_flag("--version", ntcarn::versionText("ntcarn-music-play"));
    std::string in;
    app.add_option("IMAGE", in, "module image")->required()->check(CLI::ExistingFile);
    PlaybackOptions options;
    addPlaybackOptions(&app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : exitBadInput;  // help, or a refused option
    }
    try {
        return playLive(in, options);
    } catch (const machine::ProgramExit& exit) {
        return exit.code;  // the kit has written its error line
    } catch (const std::exception& e) {
        std::cerr << "ntcarn-music-play: " << e.what() << "\n";
        return exitBadInput;
    }
}
