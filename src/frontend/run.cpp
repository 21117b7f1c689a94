#include "frontend/run.h"

#include "frontend/terminal_panel.h"
#include "show/show.h"

namespace frontend {

RunResult runProgram(machine::Machine& m, const Options& options) {
    machine::Bind bind(m);
    RunResult result;
    try {
        if (options.scene)
            show::runSceneAlone(*options.scene);
        else
            result.exitCode = show::runShow(options.dosArgs);
        m.trace("exit", {}, result.exitCode);
        echoClosingPanel(m, result.exitCode);
    } catch (const machine::ProgramExit& exit) {
        result.exitCode = exit.code;
    } catch (const machine::QuitRequested&) {
        result.userQuit = true;
        m.trace("exit", {}, 0);
    }
    return result;
}

}  // namespace frontend
