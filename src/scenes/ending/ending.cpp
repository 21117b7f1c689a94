#include "scenes/ending/ending.h"

#include "gfx/build_report.h"

namespace scenes {

// Not built yet: the show passes over it.
void runEnding() {}

void printEndingBuildLine() {
    gfx::printBuildLine("ENDING\\ENDING", __DATE__, __TIME__);
}

}  // namespace scenes
