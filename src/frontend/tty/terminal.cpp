#include "frontend/tty/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontend/files/stop_signals.h"
#include "frontend/tty/key_decoder.h"

namespace frontend::tty {

namespace {

constexpr std::string_view kTakeOver =
    "\x1b[?1049h"  // the alternate screen, so the user's screen comes back untouched
    "\x1b[?25l"    // no cursor over the picture
    "\x1b[?7l"     // no auto-wrap: writing the last column must not scroll
    "\x1b[0m\x1b[2J";
constexpr std::string_view kGiveBack =
    "\x1b[?2026l"  // ends a frame a signal may have cut short
    "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// SIGQUIT (Ctrl+\) ends the run like Ctrl+C: its default, a core dump, would leave the terminal
// in the alternate screen with no cursor and no echo.
constexpr int kTerminalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

// What the handlers may touch: flags, and what a crash needs to give the terminal back.
volatile std::sig_atomic_t gQuitSignal = 0;
volatile std::sig_atomic_t gSuspend = 0;
volatile std::sig_atomic_t gContinued = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gEntered = 0;
int gOutFd = -1;
termios gSaved{};

void onSignal(int signal) {
    switch (signal) {
        case SIGTSTP:
            gSuspend = 1;
            break;
        case SIGCONT:
            gContinued = 1;
            break;
        case SIGWINCH:
            gResized = 1;
            break;
        default:
            gQuitSignal = signal;
            wakeStopWaits();  // a write to an output's FIFO that nobody reads gives up
            break;
    }
}

// Gives the terminal back with async-signal-safe calls only; the handler is reset on entry, so
// the signal's default action (a core dump) follows when the faulting code runs again.
void onCrash(int) {
    if (gEntered) {
        [[maybe_unused]] const ssize_t ignored =
            ::write(gOutFd, kGiveBack.data(), kGiveBack.size());
        tcsetattr(gOutFd, TCSANOW, &gSaved);
        gEntered = 0;
    }
}

bool install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;  // no SA_RESTART: a signal wakes a wait or a blocked write
    return sigaction(signal, &action, nullptr) == 0;
}

termios rawMode(termios mode) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);  // ISIG stays: Ctrl+C, Ctrl+Z
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    return mode;
}

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(std::string& error) {
    if (!isatty(STDOUT_FILENO)) {
        error = "--tty needs a terminal on standard output";
        return nullptr;
    }
    std::unique_ptr<Terminal> terminal(new Terminal);
    terminal->outFd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (terminal->outFd_ < 0) {
        error = systemError("cannot use the terminal");
        return nullptr;
    }
    if (tcgetattr(terminal->outFd_, &gSaved) != 0) {
        error = systemError("cannot read the terminal's settings");
        return nullptr;
    }
    gOutFd = terminal->outFd_;
    terminal->inFd_ = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    if (terminal->inFd_ < 0) {
        // Standard input is a file or a pipe; the user's keys still reach the terminal the
        // picture is on. Without one the show goes on without keys.
        terminal->inFd_ = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
        terminal->ownsInFd_ = terminal->inFd_ >= 0;
    }
    if (!terminal->installHandlers(error)) return nullptr;
    if (!terminal->enter()) {
        error = systemError("cannot take over the terminal");
        return nullptr;
    }
    if (!terminal->write(std::string(synchronizedOutputQuery) +
                         std::string(deviceAttributesQuery))) {
        error = systemError("cannot write to the terminal");
        return nullptr;
    }
    return terminal;
}

bool Terminal::installHandlers(std::string& error) {
    gQuitSignal = 0;
    gSuspend = 0;
    gContinued = 0;
    gResized = 0;
    for (int signal : kTerminalSignals)
        if (!ignoredAtStart(signal) && !install(signal, &onSignal, 0)) {
            error = systemError("cannot install a signal handler");
            return false;
        }
    for (int signal : kCrashSignals)
        if (!install(signal, &onCrash, SA_RESETHAND | SA_NODEFER)) {
            error = systemError("cannot install a signal handler");
            return false;
        }
    return true;
}

Terminal::~Terminal() {
    leave();
    for (int signal : kTerminalSignals)
        if (!ignoredAtStart(signal)) install(signal, SIG_DFL, 0);
    for (int signal : kCrashSignals) install(signal, SIG_DFL, 0);
    if (outFd_ >= 0) ::close(outFd_);
    if (ownsInFd_ && inFd_ >= 0) ::close(inFd_);
}

bool Terminal::enter() {
    const termios raw = rawMode(gSaved);
    if (tcsetattr(outFd_, TCSAFLUSH, &raw) != 0) return false;
    entered_ = true;
    gEntered = 1;
    return write(kTakeOver);
}

void Terminal::leave() {
    if (!entered_) return;
    entered_ = false;
    gEntered = 0;
    // Best effort: when the terminal is gone there is nothing left to restore.
    write(kGiveBack);
    tcsetattr(outFd_, TCSADRAIN, &gSaved);
}

TerminalSize Terminal::size() const {
    winsize size{};
    if (ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return {80, 24};  // what a terminal that does not say its size most likely has
    return {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
}

bool Terminal::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(outFd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EINTR && errno != EAGAIN) return false;
            if (gQuitSignal) return false;
            if (errno == EAGAIN) poll(nullptr, 0, 1);
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string Terminal::readInput(int timeoutMs) {
    if (inFd_ < 0) {
        poll(nullptr, 0, timeoutMs);
        return {};
    }
    pollfd wanted{inFd_, POLLIN, 0};
    if (poll(&wanted, 1, timeoutMs) <= 0) return {};
    if (wanted.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        if (ownsInFd_) ::close(inFd_);
        inFd_ = -1;  // the keyboard is gone; the show goes on without it
        return {};
    }
    char bytes[256];
    const ssize_t got = ::read(inFd_, bytes, sizeof bytes);
    return got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) : std::string();
}

PendingSignals Terminal::takeSignals() {
    PendingSignals pending;
    pending.quit = gQuitSignal;
    pending.suspend = gSuspend;
    pending.continued = gContinued;
    pending.resized = gResized;
    gSuspend = 0;
    gContinued = 0;
    gResized = 0;
    return pending;
}

bool Terminal::suspend() {
    leave();
    install(SIGTSTP, SIG_DFL, 0);
    raise(SIGTSTP);  // the whole process stops here until it is continued
    install(SIGTSTP, &onSignal, 0);
    return enter();
}

bool HeldOutput::hold(int fd, std::string& error) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (!file_ || saved_ < 0 || dup2(fileno(file_), fd) < 0) {
        error = systemError("cannot hold back the console output");
        release();
        return false;
    }
    fd_ = fd;
    return true;
}

void HeldOutput::release() {
    std::fflush(nullptr);
    if (fd_ >= 0 && dup2(saved_, fd_) >= 0) {
        // What was held goes out as it came; a failing stream cannot be told about itself.
        std::rewind(file_);
        char bytes[4096];
        for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, file_)) > 0;)
            for (std::size_t done = 0; done < got;) {
                const ssize_t written = ::write(fd_, bytes + done, got - done);
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) break;
                done += static_cast<std::size_t>(written);
            }
    }
    if (saved_ >= 0) ::close(saved_);
    if (file_) std::fclose(file_);
    fd_ = saved_ = -1;
    file_ = nullptr;
}

SignalsBlocked::SignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : kTerminalSignals) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

SignalsBlocked::~SignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace frontend::tty
