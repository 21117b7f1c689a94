#include "gfx/build_report.h"

#include <string>

#include "machine/machine.h"

namespace gfx {

void printBuildLine(std::string_view module, std::string_view date, std::string_view time) {
    machine::consoleWrite("[" + std::string(module) + "]: Last compiled on " + std::string(date) +
                          " at " + std::string(time) + "\n");
}

}  // namespace gfx
