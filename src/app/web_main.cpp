// ntcarn in a browser page: the page passes the options its address asks for.

#include <variant>

#include "app/program.h"
#include "frontend/core/options.h"
#include "frontend/web/web.h"

int main(int argc, char** argv) {
    // The page's own settings (t=, keys=, seed=, frames=, scene=) come as options too, beside
    // args=: all of them read and refused by the one option table, its page column included.
    auto parsed = frontend::parseOptions(argc, argv, app::sceneNames(), frontend::Host::Page);
    int exitCode = 0;
    if (const int* code = std::get_if<int>(&parsed))
        exitCode = *code;
    else {
        const frontend::Options& options = std::get<frontend::Options>(parsed);
        exitCode = frontend::web::runWeb(
            options, app::showProgram(options.dosArgs, options.scene, options.interpolation));
    }
    frontend::web::reportExit(exitCode);
    return exitCode;
}
