#include "frontend/files/stop_signals.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>

#include "frontend/files/output_file.h"

namespace frontend {

namespace {

constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t firstSignal = 0;

extern "C" void onStopSignal(int number) {
    if (firstSignal == 0) {
        firstSignal = number;
        return;
    }
    removeTemporaryFilesNow();
    ::_exit(128 + firstSignal);
}

std::array<struct sigaction, kStopSignals.size()> previousHandlers;
struct sigaction previousPipeHandler;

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
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipeHandler);
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        ::sigaction(kStopSignals[i], &previousHandlers[i], nullptr);
    ::sigaction(SIGPIPE, &previousPipeHandler, nullptr);
}

int StopSignals::caught() {
    return firstSignal;
}

std::string StopSignals::caughtName() {
    switch (firstSignal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return {};
    }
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
