// ntcarn: the show, in a window with sound by default, in the terminal, or headless in virtual
// time.

#include <variant>

#include "app/program.h"
#include "frontend/core/options.h"
#include "frontend/headless/headless.h"
#include "frontend/modules/faces.h"

int main(int argc, char** argv) {
    auto parsed = frontend::parseOptions(argc, argv, app::sceneNames());
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    const frontend::Options& options = std::get<frontend::Options>(parsed);
    const machine::Program program =
        app::showProgram(options.dosArgs, options.scene, options.interpolation);
    const bool buildReportOnly = app::printsBuildReportOnly(options.dosArgs, options.scene);
    if (options.tty && !buildReportOnly) return frontend::runTtyModule(options, program);
    return options.headless || buildReportOnly ? frontend::runHeadless(options, program)
                                               : frontend::runWindowModule(options, program);
}
