#pragma once
// Interrupting a run that writes files (Ctrl+C, kill, a closed terminal) finishes what it wrote
// instead of losing it: the first SIGINT, SIGTERM or SIGHUP only marks the run as interrupted, and
// the run stops at its next frame, finishes its files with what they hold so far and puts them in
// place. A second one while that goes on ends the process at once, after removing every temporary
// file, so nothing unfinished is left behind either way. SIGPIPE is ignored meanwhile: a reader
// that goes away is a write error the run reports, not a silent death.

#include <string>

namespace frontend {

class StopSignals {
  public:
    StopSignals();   // installs the handlers
    ~StopSignals();  // puts the previous ones back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first signal caught, 0 while none has come.
    static int caught();
    // Its name, such as "SIGINT"; empty while none has come.
    static std::string caughtName();
    // The exit code of a run the signal ended: 128 plus its number.
    static int exitCode() { return 128 + caught(); }
};

// "0:42", "1:02:03": a length of the show's time for a person.
std::string clockText(double seconds);

}  // namespace frontend
