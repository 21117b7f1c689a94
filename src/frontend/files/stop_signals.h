#pragma once
// Interrupting a run that writes files (Ctrl+C, kill, a closed terminal) finishes what it wrote
// instead of losing it: the first SIGINT, SIGTERM, SIGHUP or SIGQUIT only marks the run as
// interrupted, and the run stops at its next frame, finishes its files with what they hold so far
// and puts them in place. A second one while that goes on ends the process at once, after removing
// every temporary file and saying in one line which, so nothing unfinished is left behind either
// way. SIGPIPE is ignored meanwhile: a reader that goes away is a write error the run reports, not
// a silent death. A stop signal the process was started with as ignored (nohup's SIGHUP) stays
// ignored: whoever started it asked for that.
//
// Waits that a signal does not interrupt by itself (opening a FIFO nobody reads yet, writing to a
// reader that has stopped reading) poll stopSignalFd() beside what they wait for, so the first
// signal ends them too.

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

// Readable from the first stop signal on, for the rest of the run: a poll() on it beside the
// descriptor a wait is for ends that wait with the signal.
int stopSignalFd();
// Whether stopSignalFd() is readable: a stop signal has come.
bool stopSignalled();
// Makes stopSignalFd() readable; safe in a signal handler. For a front end that takes the stop
// signals with handlers of its own.
void wakeStopWaits();
// Whether the process was started with this signal ignored, as nohup starts it with SIGHUP; such a
// signal is left ignored.
bool ignoredAtStart(int number);

// "SIGINT" for SIGINT.
std::string signalName(int number);

// "0:42", "1:02:03": a length of the show's time for a person, from the same tenths of a second
// that lengthText() shows, so that the two never disagree (4.97 s is "0:05" and "5.0 s").
std::string clockText(double seconds);
// "42.3 s".
std::string lengthText(double seconds);

}  // namespace frontend
