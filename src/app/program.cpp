#include "app/program.h"

#include <utility>

#include "music/convert.h"
#include "music/music_file.h"
#include "music/session.h"
#include "show/show.h"
#include "sound/kit_state.h"

namespace app {

namespace {

machine::ProgramResult runBound(machine::Machine& m, const std::vector<std::string>& dosArgs,
                                const std::optional<std::string>& scene,
                                const std::optional<std::string>& interpolation,
                                const MusicBytes& music) {
    machine::Bind bind(m);
    machine::ProgramResult result;
    if (interpolation) sound::chosenInterpolation() = sound::interpolationNamed(*interpolation);
    try {
        m.clockMoved();
        if (scene)
            show::runSceneAlone(*scene, music ? *music : std::span<const std::uint8_t>{});
        else
            result = show::runShow(dosArgs, music ? *music : std::span<const std::uint8_t>{});
        m.trace("exit", {}, result.exitCode);
    } catch (const machine::ProgramExit& exit) {
        result = {exit.code, {}};
    } catch (const machine::QuitRequested&) {
        result = {};
        m.trace("exit", {}, 0);
    }
    return result;
}

}  // namespace

machine::Program showProgram(std::vector<std::string> dosArgs, std::optional<std::string> scene,
                             std::optional<std::string> interpolation, MusicBytes music) {
    return [dosArgs = std::move(dosArgs), scene = std::move(scene),
            interpolation = std::move(interpolation), music = std::move(music)](
               machine::Machine& m) { return runBound(m, dosArgs, scene, interpolation, music); };
}

MusicBytes musicFromFile(const std::string& path) {
    music::PlayableMusic playable =
        music::playableMusic(music::readFile(path, music::kLargestImageBytes, "music file"), path);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(playable.image));
}

std::string musicFileHint() {
    std::vector<std::uint8_t> file;
    try {
        file = music::readFile("music.dat", music::kLargestImageBytes, "music file");
    } catch (const std::exception&) {
        return {};  // the show has said why it could not read it
    }
    if (const std::string format = music::moduleFormatOf(file); !format.empty())
        return "music.dat is an " + format +
               " module that was never converted: play it with ntcarn --music music.dat, or "
               "convert it (ntcarn-music convert music.dat song.dat) and name that music.dat";
    return music::notAnImageProblem(file, "music.dat");
}

const std::vector<std::string_view>& sceneNames() {
    return show::sceneNames();
}

bool printsBuildReportOnly(const std::vector<std::string>& dosArgs,
                           const std::optional<std::string>& scene) {
    // A named scene takes precedence: with one, the switch does not count here.
    return !scene && show::hasVersionSwitch(dosArgs);
}

}  // namespace app
