#pragma once

namespace scenes {

void runEnding();
// This module's line of the /ver build report.
void printEndingBuildLine();

}  // namespace scenes
