/*
 * Packages the show, or one of its scenes, as a callable that a front end later runs on a machine
 * of its own. The arguments are moved into the callable, so it can be kept after the caller's are
 * gone. Each call binds the machine, runs the program and folds a normal return, a fatal exit and
 * a user's quit into one result.
 */
#include "app/program.h"

#include <utility>

#include "show/show.h"
#include "sound/kit_state.h"

namespace app {

namespace {

machine::ProgramResult runBound(machine::Machine& m, const std::vector<std::string>& dosArgs,
                                const std::optional<std::string>& scene,
                                const std::optional<std::string>& interpolation) {
    machine::Bind bind(m);
    machine::ProgramResult result;
    if (interpolation) sound::chosenInterpolation() = sound::interpolationNamed(*interpolation);
    try {
        m.clockMoved();
        if (scene)
            show::runSceneAlone(*scene);
        else
            result = show::runShow(dosArgs);
        m.trace("exit", {}, result.exitCode);
    } catch (const machine::ProgramExit& exit) {
        // The exception can leave the show at any depth, so the result is built afresh from its
        // code alone.
        result = {exit.code, {}};
    } catch (const machine::QuitRequested&) {
        result = {};
        m.trace("exit", {}, 0);
    }
    return result;
}

}  // namespace

machine::Program showProgram(std::vector<std::string> dosArgs, std::optional<std::string> scene,
                             std::optional<std::string> interpolation) {
    return [dosArgs = std::move(dosArgs), scene = std::move(scene),
            interpolation = std::move(interpolation)](machine::Machine& m) {
        return runBound(m, dosArgs, scene, interpolation);
    };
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
