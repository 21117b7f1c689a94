#pragma once

namespace scenes {

// The first scene with music. Leaves the point store holding the 279 turned dots of the mark, the
// logo's palette loaded (but entry 0, the darkened ground) and the last stage of the mosaic shown.
void runOpeningTitles();
// The fourth scene with music. Leaves its last, almost black frame in virtualScreen and on the
// display, and ten points in the store.
void runCredits();
// This module's line of the /ver build report.
void printPart1BuildLine();

}  // namespace scenes
