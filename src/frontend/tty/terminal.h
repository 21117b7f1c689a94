#pragma once
// The user's terminal while the show plays in it: raw keys (the terminal still turns Ctrl+C and
// Ctrl+Z into signals), the alternate screen, no cursor, no auto-wrap; and the way back to the
// terminal as it was, on every way out: a normal end, Ctrl+C, SIGTERM, a hang-up, Ctrl+Z (and
// the way in again on fg), and a crash.
//
// Signals only set flags here; the thread that owns the terminal reads them with takeSignals()
// and acts between frames. Other threads should block them (see SignalsBlocked).

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "frontend/tty/cell_picture.h"

namespace frontend::tty {

struct PendingSignals {
    int quit = 0;            // SIGINT, SIGTERM or SIGHUP: the one that came, or 0
    bool suspend = false;    // SIGTSTP (Ctrl+Z)
    bool continued = false;  // SIGCONT: the screen may have been drawn over meanwhile
    bool resized = false;    // SIGWINCH
};

class Terminal {
  public:
    // Takes over the terminal on standard output; keys come from standard input when it is a
    // terminal, and from the controlling terminal otherwise (ntcarn --tty < file). Nothing on
    // failure, with the reason in `error`.
    static std::unique_ptr<Terminal> open(std::string& error);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Raw mode, the alternate screen, hidden cursor, no auto-wrap; again after a suspension.
    bool enter();
    // The terminal as it was; does nothing when it already is.
    void leave();
    TerminalSize size() const;
    // Writes all bytes; false when the terminal is gone, or when a quit signal came while
    // the terminal did not take them.
    bool write(std::string_view bytes);
    // Waits up to timeoutMs for key bytes and returns what came (nothing on a timeout or a
    // signal).
    std::string readInput(int timeoutMs);
    PendingSignals takeSignals();
    // Gives the terminal back and stops the process, as Ctrl+Z asks; returns when the process
    // is continued, with the terminal taken over again.
    bool suspend();

  private:
    Terminal() = default;
    bool installHandlers(std::string& error);

    int outFd_ = -1;  // a private copy of standard output: the picture goes here
    int inFd_ = -1;   // where keys come from: standard input or the controlling terminal
    bool ownsInFd_ = false;
    bool entered_ = false;
};

// Holds back what the process writes to one of its standard streams while the picture owns the
// terminal (the show's console lines, library messages), and writes it there afterwards.
class HeldOutput {
  public:
    bool hold(int fd, std::string& error);
    // Puts the stream back and writes out what was held.
    void release();
    ~HeldOutput() { release(); }

  private:
    int fd_ = -1;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// Blocks the terminal's signals on this thread for the object's lifetime, so that threads
// started meanwhile inherit the block and every such signal reaches the terminal's thread.
class SignalsBlocked {
  public:
    SignalsBlocked();
    ~SignalsBlocked();

  private:
    sigset_t previous_{};
};

}  // namespace frontend::tty
