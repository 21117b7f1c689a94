// ntcarn in a browser page: the page passes the options its address asks for.

#include <emscripten.h>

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

// Whether the address's t= is a moment to start watching at, as --start-at takes it: a scene, a
// time m:ss[.fff] or a frame number. The page says what is wrong in its own sentence.
extern "C" EMSCRIPTEN_KEEPALIVE int ntcarn_web_start_at_valid(const char* text) {
    return frontend::parseStartAt(text, app::sceneNames()) ? 1 : 0;
}
