// ntcarn in a browser page: the page passes the options its address asks for.

#include <variant>

#include "frontend/options.h"
#include "frontend/web/web.h"

int main(int argc, char** argv) {
    auto parsed = frontend::parseOptions(argc, argv);
    int exitCode = 0;
    if (const int* code = std::get_if<int>(&parsed))
        exitCode = *code;
    else
        exitCode = frontend::web::runWeb(std::get<frontend::Options>(parsed));
    frontend::web::reportExit(exitCode);
    return exitCode;
}
