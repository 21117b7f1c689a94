/*
 * Renders sound up to the virtual clock's time and discards it, keeping only a running frame
 * count.
 */
#include "frontend/web/stepped_audio_out.h"

#include <algorithm>

#include "machine/machine.h"

namespace frontend::web {

namespace {

constexpr std::int64_t kChunkFrames = 4096;

std::int64_t framesAt(machine::ClockUnits t, int rate) {
    // Counted from time 0, so rounding never adds up: half a second at 11025 Hz gives 5512 frames.
    return t * rate / machine::unitsPerSecond;
}

}  // namespace

bool SteppedAudioOut::open(const machine::AudioFormat& format) {
    format_ = format;
    open_ = true;
    produced_ = framesAt(machine::current().clock().now(), format_.rate);
    return true;
}

void SteppedAudioOut::close() {
    clockAdvanced(machine::current().clock().now());
    open_ = false;
    source_ = nullptr;
}

void SteppedAudioOut::clockAdvanced(machine::ClockUnits now) {
    if (!open_) return;
    for (std::int64_t due = framesAt(now, format_.rate); produced_ < due;) {
        // 10000 due frames go as 4096, 4096 and 1808.
        const std::int64_t frames = std::min(due - produced_, kChunkFrames);
        buffer_.resize(static_cast<std::size_t>(frames * format_.bytesPerFrame()));
        // Frames without a source still count, so a later one gets no backlog.
        if (source_) source_->render(buffer_.data(), static_cast<std::size_t>(frames));
        produced_ += frames;
    }
}

}  // namespace frontend::web
