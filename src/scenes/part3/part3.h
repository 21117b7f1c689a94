#pragma once

namespace scenes {

void runPartThree();
// This module's line of the /ver build report.
void printPart3BuildLine();

}  // namespace scenes
