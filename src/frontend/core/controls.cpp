#include "frontend/core/controls.h"

#include <cstdio>

#include "machine/clock.h"

namespace frontend {

std::optional<Control> controlOfChar(char c) {
    switch (c) {
        case ' ':
            return Control::PauseOrPlay;
        case '.':
            return Control::StepFrame;
        case 'p':
        case 'P':
            return Control::PreviousScene;
        case 'n':
        case 'N':
            return Control::NextScene;
        case 'r':
        case 'R':
            return Control::Restart;
        case 's':
        case 'S':
            return Control::Snapshot;
        case 'i':
        case 'I':
            return Control::StatusLine;
        case 'v':
        case 'V':
            return Control::Look;
        default:
            return std::nullopt;
    }
}

int seekSeconds(Control control) {
    switch (control) {
        case Control::Back5:
            return -5;
        case Control::Forward5:
            return 5;
        case Control::Back30:
            return -30;
        case Control::Forward30:
            return 30;
        default:
            return 0;
    }
}

std::string statusText(std::string_view scene, std::int64_t frame, RunState state) {
    // Whole tenths of a second, with the rest cut off, so the line does not run ahead of the
    // frame.
    const std::int64_t tenths = machine::retraceStart(frame) / (machine::unitsPerSecond / 10);
    char time[48];
    // 754 tenths give 754 / 600 = 1 minute, 75 % 60 = 15 seconds and 4 tenths: "1:15.4". The casts
    // match %lld, since int64_t is plain long on some platforms.
    std::snprintf(time, sizeof time, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    const char* doing = state == RunState::over     ? "over"
                        : state == RunState::paused ? "paused"
                                                    : "playing";
    return std::string(scene) + "  " + time + "  " + doing;
}

}  // namespace frontend
