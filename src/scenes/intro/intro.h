#pragma once

namespace scenes {

// The old home computer boots, types the commands that start the show and switches off like a
// television set. Runs once, in mode 13h, before the music starts; leaves the display black.
void runIntro();
// This module's line of the /ver build report.
void printIntroBuildLine();

}  // namespace scenes
