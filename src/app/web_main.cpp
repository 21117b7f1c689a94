// ntcarn in a browser page: the page passes the options its address asks for.

#include <emscripten.h>

#include <string>
#include <string_view>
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

// What is wrong with the address's t= (a moment to start watching at), in one sentence for the
// page; empty when it is a scene, a time m:ss[.fff] or a frame number, as --start-at takes them.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ntcarn_web_start_at_problem(const char* text) {
    static std::string problem;
    problem.clear();
    if (!frontend::parseStartAt(text, app::sceneNames())) {
        std::string scenes;
        for (std::string_view name : app::sceneNames())
            scenes += (scenes.empty() ? "" : ", ") + std::string(name);
        problem = "The address's t=" + std::string(text) + " is not a scene (" + scenes +
                  "), a time m:ss or a frame number.";
    }
    return problem.c_str();
}
