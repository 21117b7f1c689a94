#include "scenes/part3/part3.h"

#include "gfx/build_report.h"

namespace scenes {

// Not built yet: the show passes over it.
void runPartThree() {}

void printPart3BuildLine() {
    gfx::printBuildLine("PART3\\PART3", __DATE__, __TIME__);
}

}  // namespace scenes
