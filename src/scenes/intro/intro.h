#pragma once

namespace scenes {

void runIntro();
// This module's line of the /ver build report.
void printIntroBuildLine();

}  // namespace scenes
