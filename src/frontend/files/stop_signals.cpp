#include "frontend/files/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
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

extern "C" void onStopSignal(int number) {
    if (firstSignal == 0) {
        firstSignal = number;
        return;
    }
    removeTemporaryFilesNow();
    ::_exit(signalExitCode(firstSignal));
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
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Writes in progress go on after the handler: the run itself decides where to stop.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        ::sigaction(kStopSignals[i], &action, &previousHandlers[i]);
    ignoreBrokenPipes();
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        ::sigaction(kStopSignals[i], &previousHandlers[i], nullptr);
    restoreBrokenPipes();
}

namespace {

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kStopSignals) sigaddset(&set, number);
    return set;
}

}  // namespace

StopSignalWatch::StopSignalWatch(std::function<void()> onFirstSignal) {
    firstSignal = 0;
    const sigset_t watched = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    ignoreBrokenPipes();
    watcher_ = std::thread([this, watched, onFirstSignal = std::move(onFirstSignal)] {
        // A short wait, so that the watch can end without a signal of its own.
        const timespec wait{0, 100'000'000};
        while (!done_) {
            const int number = ::sigtimedwait(&watched, nullptr, &wait);
            if (number <= 0) continue;
            if (firstSignal != 0) {
                removeTemporaryFilesNow();
                ::_exit(signalExitCode(firstSignal));
            }
            firstSignal = number;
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

std::string signalName(int number) {
    const char* name = sigabbrev_np(number);
    return name ? std::string("SIG") + name : std::to_string(number);
}

std::string clockText(double seconds) {
    const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace frontend
