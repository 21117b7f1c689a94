#pragma once

namespace scenes {

// The closing logo, shown over whatever the credits left in virtualScreen for nine seconds, then
// the television switch-off. Leaves the display black and the logo's palette loaded.
void runEnding();
// Copies the 82 x 140 logo into virtualScreen with its top-left corner at (x, y). Rows off the
// screen are skipped; x must keep the logo inside the width (0 to 238).
void drawEndLogo(int x, int y);
// This module's line of the /ver build report.
void printEndingBuildLine();

}  // namespace scenes
