#pragma once

namespace show {

// The prank on the DOS screen: the false complaint, then every character of the text page sinks
// through the code table to blank.
void runTextMelt();
// A known page of text for running the melt alone.
void fillTextTestPage();

}  // namespace show
