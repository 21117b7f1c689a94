// ntcarn: the show, in a window with sound by default, or headless in virtual time.

#include <variant>

#include "frontend/headless/headless.h"
#include "frontend/options.h"
#include "frontend/window/window.h"

int main(int argc, char** argv) {
    auto parsed = frontend::parseOptions(argc, argv);
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    const frontend::Options& options = std::get<frontend::Options>(parsed);
    return options.headless || frontend::isBuildReportOnly(options) ? frontend::runHeadless(options)
                                                                    : frontend::runWindow(options);
}
