#include "scenes/part2/part2.h"

#include "gfx/build_report.h"

namespace scenes {

// Not built yet: the show passes over it.
void runPartTwo() {}

void printPart2BuildLine() {
    gfx::printBuildLine("PART2\\PART2", __DATE__, __TIME__);
}

}  // namespace scenes
