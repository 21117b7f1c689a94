// ntcarn in a browser page: the page passes the options its address asks for.

#include <variant>

#include "app/program.h"
#include "frontend/core/options.h"
#include "frontend/web/web.h"

int main(int argc, char** argv) {
    auto parsed = frontend::parseOptions(argc, argv, app::sceneNames());
    int exitCode = 0;
    if (const int* code = std::get_if<int>(&parsed))
        exitCode = *code;
    else {
        const frontend::Options& options = std::get<frontend::Options>(parsed);
        exitCode = frontend::web::runWeb(options, app::showProgram(options.dosArgs, options.scene));
    }
    frontend::web::reportExit(exitCode);
    return exitCode;
}
