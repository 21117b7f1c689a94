#include "app/program.h"

#include <utility>

#include "show/show.h"

namespace app {

namespace {

machine::ProgramResult runBound(machine::Machine& m, const std::vector<std::string>& dosArgs,
                                const std::optional<std::string>& scene) {
    machine::Bind bind(m);
    machine::ProgramResult result;
    try {
        m.clockMoved();
        if (scene)
            show::runSceneAlone(*scene);
        else
            result = show::runShow(dosArgs);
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

machine::Program showProgram(std::vector<std::string> dosArgs, std::optional<std::string> scene) {
    return [dosArgs = std::move(dosArgs), scene = std::move(scene)](machine::Machine& m) {
        return runBound(m, dosArgs, scene);
    };
}

const std::vector<std::string_view>& sceneNames() {
    return show::sceneNames();
}

bool printsBuildReportOnly(const std::vector<std::string>& dosArgs,
                           const std::optional<std::string>& scene) {
    return !scene && show::hasVersionSwitch(dosArgs);
}

}  // namespace app
