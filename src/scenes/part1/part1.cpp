#include "scenes/part1/part1.h"

#include "gfx/build_report.h"

namespace scenes {

// Not built yet: the show passes over them.
void runOpeningTitles() {}
void runCredits() {}

void printPart1BuildLine() {
    gfx::printBuildLine("PART1\\PART1", __DATE__, __TIME__);
}

}  // namespace scenes
