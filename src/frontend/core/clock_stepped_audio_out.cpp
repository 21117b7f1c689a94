#include "frontend/core/clock_stepped_audio_out.h"

#include <algorithm>

#include "machine/machine.h"

namespace frontend {

namespace {

constexpr std::int64_t kChunkFrames = 4096;

std::int64_t framesAt(machine::ClockUnits t, int rate) {
    // Worked out from the absolute time, not step by step, so rounding never adds up. Multiplying
    // first keeps the fraction until the division.
    return t * rate / machine::unitsPerSecond;
}

}  // namespace

bool ClockSteppedAudioOut::open(const machine::AudioFormat& format) {
    format_ = format;
    isOpen_ = true;
    // The output runs with the show, not with the card: silence up to now keeps the sound in step
    // with the frames.
    produced_ = framesAt(machine::current().clock().now(), format_.rate);
    // Opened two seconds into a run at 22050 Hz, this hands on 44100 silent frames. A later open
    // at the same rate adds only the gap since the close.
    handOnSilence(produced_ - handedOn_);
    return true;
}

void ClockSteppedAudioOut::close() {
    // Must come before isOpen_ is cleared, as clockAdvanced ignores a closed output and the last
    // frames would be lost.
    clockAdvanced(machine::current().clock().now());
    isOpen_ = false;
    source_ = nullptr;
}

void ClockSteppedAudioOut::clockAdvanced(machine::ClockUnits now) {
    if (isOpen_) pullUntil(framesAt(now, format_.rate));
}

void ClockSteppedAudioOut::fillTo(machine::ClockUnits t) {
    if (isOpen_) {
        clockAdvanced(t);
        return;
    }
    handOnSilence(framesAt(t, format_.rate) - handedOn_);
}

void ClockSteppedAudioOut::pullUntil(std::int64_t due) {
    // With 10000 frames due this makes blocks of 4096, 4096 and 1808. A time already reached
    // produces nothing.
    while (produced_ < due) {
        const std::int64_t frames = std::min(due - produced_, kChunkFrames);
        buffer_.resize(static_cast<std::size_t>(frames * format_.bytesPerFrame()));
        if (source_)
            source_->render(buffer_.data(), static_cast<std::size_t>(frames));
        else
            std::fill(buffer_.begin(), buffer_.end(), silentByte());
        handOnBuffer(frames);
        produced_ += frames;
    }
}

void ClockSteppedAudioOut::handOnSilence(std::int64_t frames) {
    while (frames > 0) {
        const std::int64_t chunk = std::min(frames, kChunkFrames);
        buffer_.assign(static_cast<std::size_t>(chunk * format_.bytesPerFrame()), silentByte());
        handOnBuffer(chunk);
        frames -= chunk;
    }
}

void ClockSteppedAudioOut::handOnBuffer(std::int64_t frames) {
    handedOn_ += frames;
    handOn(format_, buffer_.data(), frames);
}

void ClockSteppedAudioOut::handOn(const machine::AudioFormat& format, const std::uint8_t* bytes,
                                  std::int64_t frames) {
    if (onSamples) onSamples(format, bytes, frames);
}

}  // namespace frontend
