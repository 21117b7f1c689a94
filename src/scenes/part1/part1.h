#pragma once

namespace scenes {

void runOpeningTitles();
void runCredits();
// This module's line of the /ver build report.
void printPart1BuildLine();

}  // namespace scenes
