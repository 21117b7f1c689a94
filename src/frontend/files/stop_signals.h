#pragma once
// Interrupting a run that writes files (Ctrl+C, kill, a closed terminal) finishes what it wrote
// instead of losing it: the first SIGINT, SIGTERM, SIGHUP or SIGQUIT only marks the run as
// interrupted, and the run stops at its next frame, finishes its files with what they hold so far
// and puts them in place. A second one while that goes on ends the process at once, after removing
// every temporary file, so nothing unfinished is left behind either way. SIGPIPE is ignored
// meanwhile: a reader that goes away is a write error the run reports, not a silent death.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "frontend/files/exit_codes.h"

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
    static int exitCode() { return signalExitCode(caught()); }
};

// The same for a run with threads of its own (a window, its audio): the stop signals are blocked in
// every thread and one watcher thread takes them, so that the first can wake the run's event loop
// from an ordinary thread; StopSignals::caught() reports it. Made before any other thread starts,
// since threads inherit the blocked set.
class StopSignalWatch {
  public:
    explicit StopSignalWatch(std::function<void()> onFirstSignal);
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

// "SIGINT" for SIGINT.
std::string signalName(int number);

// "0:42", "1:02:03": a length of the show's time for a person.
std::string clockText(double seconds);

}  // namespace frontend
