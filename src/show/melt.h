#pragma once

namespace show {

// The prank on the DOS screen: the false complaint, then every character of the text page sinks
// through the code table to blank.
void runTextMelt();
// The DOS screen at program start: the prompt from which the show was just started, with the
// cursor on the line below.
void fillDosSession();
// A known page of text for running the melt alone.
void fillTextTestPage();

}  // namespace show
