#include "gfx/build_report.h"

#include <string>

#include "machine/machine.h"

namespace gfx {

void printBuildLine(std::string_view module, std::string_view date, std::string_view time) {
    // Appended piece by piece: GCC 12 at -O3 warns (wrongly) about the inserts that "[" + string
    // makes.
    std::string line = "[";
    line.append(module).append("]: Last compiled on ").append(date).append(" at ").append(time);
    line += '\n';
    machine::consoleWrite(line);
}

}  // namespace gfx
