/*
 * Runs the show or a single scene with the machine bound, and brings a normal return and two
 * exceptions down to one exit code.
 */
#include "frontend/run.h"

#include "frontend/terminal_panel.h"
#include "show/show.h"

namespace frontend {

int runProgram(machine::Machine& m, const Options& options) {
    machine::Bind bind(m);
    int exitCode = 0;
    try {
        m.clockMoved();
        if (options.scene)
            show::runSceneAlone(*options.scene);
        else
            exitCode = show::runShow(options.dosArgs);
        m.trace("exit", {}, exitCode);
        // Reached only on a normal return; either exception skips it.
        echoClosingPanel(m, exitCode);
    } catch (const machine::ProgramExit& exit) {
        exitCode = exit.code;
    } catch (const machine::QuitRequested&) {
        m.trace("exit", {}, 0);
    }
    return exitCode;
}

}  // namespace frontend
