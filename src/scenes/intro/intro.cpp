#include "scenes/intro/intro.h"

#include "gfx/build_report.h"

namespace scenes {

// Not built yet: the show passes over it.
void runIntro() {}

void printIntroBuildLine() {
    gfx::printBuildLine("INTRO\\INTRO", __DATE__, __TIME__);
}

}  // namespace scenes
