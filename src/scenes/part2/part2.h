#pragma once

namespace scenes {

void runPartTwo();
// This module's line of the /ver build report.
void printPart2BuildLine();

}  // namespace scenes
