#include "frontend/files/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "frontend/files/output_file.h"

namespace frontend {

namespace {

// Ctrl+C, kill, a closed terminal, Ctrl+\ (whose default, a core dump, would leave every
// temporary file behind).
constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t firstSignal = 0;

// A pipe that the first signal writes a byte into and nothing reads during a run: its read end
// stays readable, so any number of waits can poll it. Both ends are non-blocking, so a handler
// never blocks on a full pipe.
struct StopPipe {
    int ends[2] = {-1, -1};
    StopPipe() {
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ends[0] = ends[1] = -1;
    }
    void drain() const {
        char bytes[64];
        while (ends[0] >= 0 && ::read(ends[0], bytes, sizeof bytes) > 0) {
        }
    }
};
const StopPipe stopPipe;

// Which stop signals the process was started with as ignored, read before main runs.
const std::array<bool, kStopSignals.size()> ignoredBeforeMain = [] {
    std::array<bool, kStopSignals.size()> ignored{};
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        struct sigaction current {};
        ignored[i] =
            ::sigaction(kStopSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    }
    return ignored;
}();

void endAtOnce() {
    removeTemporaryFilesAndSay();
    ::_exit(signalExitCode(firstSignal));
}

extern "C" void onStopSignal(int number) {
    if (firstSignal == 0) {
        firstSignal = number;
        wakeStopWaits();
        return;
    }
    endAtOnce();
}

std::array<struct sigaction, kStopSignals.size()> previousHandlers;
struct sigaction previousPipeHandler;

// A reader that goes away is then a write error the run reports, not a silent death.
void ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipeHandler);
}

void restoreBrokenPipes() {
    ::sigaction(SIGPIPE, &previousPipeHandler, nullptr);
}

}  // namespace

StopSignals::StopSignals() {
    firstSignal = 0;
    stopPipe.drain();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Writes in progress go on after the handler: the run itself decides where to stop, and the
    // waits that would not end by themselves poll the stop pipe.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        if (!ignoredBeforeMain[i]) ::sigaction(kStopSignals[i], &action, &previousHandlers[i]);
    ignoreBrokenPipes();
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        if (!ignoredBeforeMain[i]) ::sigaction(kStopSignals[i], &previousHandlers[i], nullptr);
    restoreBrokenPipes();
}

namespace {

// A signal ignored from the start is left out: blocked, it would be queued and taken after all.
sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        if (!ignoredBeforeMain[i]) sigaddset(&set, kStopSignals[i]);
    return set;
}

}  // namespace

StopSignalWatch::StopSignalWatch(std::function<void()> onFirstSignal) {
    firstSignal = 0;
    stopPipe.drain();
    const sigset_t watched = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    ignoreBrokenPipes();
    watcher_ = std::thread([this, watched, onFirstSignal = std::move(onFirstSignal)] {
        // A short wait, so that the watch can end without a signal of its own.
        const timespec wait{0, 100'000'000};
        while (!done_) {
            const int number = ::sigtimedwait(&watched, nullptr, &wait);
            if (number <= 0) continue;
            if (firstSignal != 0) endAtOnce();
            firstSignal = number;
            wakeStopWaits();
            onFirstSignal();
        }
    });
}

StopSignalWatch::~StopSignalWatch() {
    done_ = true;
    watcher_.join();
    const sigset_t watched = watchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    restoreBrokenPipes();
}

int StopSignals::caught() {
    return firstSignal;
}

std::string StopSignals::caughtName() {
    return firstSignal == 0 ? std::string() : signalName(firstSignal);
}

int stopSignalFd() {
    return stopPipe.ends[0];
}

bool stopSignalled() {
    pollfd signalled{stopPipe.ends[0], POLLIN, 0};
    return stopPipe.ends[0] >= 0 && ::poll(&signalled, 1, 0) > 0;
}

void wakeStopWaits() {
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe.ends[1], "!", 1);
    errno = saved;
}

bool ignoredAtStart(int number) {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        if (kStopSignals[i] == number) return ignoredBeforeMain[i];
    return false;
}

std::string signalName(int number) {
    const char* name = sigabbrev_np(number);
    return name ? std::string("SIG") + name : std::to_string(number);
}

namespace {

long tenthsOf(double seconds) {
    return seconds > 0 ? std::lround(seconds * 10) : 0;
}

}  // namespace

std::string lengthText(double seconds) {
    const long tenths = tenthsOf(seconds);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string clockText(double seconds) {
    const long whole = tenthsOf(seconds) / 10;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace frontend
