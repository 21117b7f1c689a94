#include "frontend/outputs/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace frontend {

namespace {

constexpr auto kRefresh = std::chrono::milliseconds(250);

std::string minutes(double seconds) {
    const long whole = std::max(0L, static_cast<long>(seconds + 0.5));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(std::string label, std::int64_t total)
    : label_(std::move(label)), total_(std::max<std::int64_t>(total, 1)) {}

std::string ProgressLine::text(const std::string& label, std::int64_t done, std::int64_t total,
                               double elapsedSeconds) {
    const double share =
        std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
    std::string line = label + ": " + std::to_string(static_cast<int>(share * 100)) + "%, " +
                       minutes(elapsedSeconds) + " elapsed";
    // The rate so far says little in the first moments.
    if (share >= 0.01 && share < 1.0)
        line += ", about " + minutes(elapsedSeconds * (1.0 - share) / share) + " left";
    return line;
}

void ProgressLine::update(std::int64_t done) {
    const Clock::time_point now = Clock::now();
    if (written_ && now - shown_ < kRefresh) return;
    shown_ = now;
    written_ = true;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // \r and "erase to the end of the line": the line is rewritten in place.
    std::fprintf(stderr, "\r%s\x1b[K", text(label_, done, total_, elapsed).c_str());
    std::fflush(stderr);
}

void ProgressLine::finish() {
    if (written_) std::fputs("\r\x1b[K", stderr);
    written_ = false;
}

}  // namespace frontend
