/*
 * Reports this module's compile date and time through gfx::printBuildLine.
 */
#include "scenes/part1/part1.h"

#include "gfx/build_report.h"

namespace scenes {

void printPart1BuildLine() {
    gfx::printBuildLine("PART1\\PART1", __DATE__, __TIME__);
}

}  // namespace scenes
