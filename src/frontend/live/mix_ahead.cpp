#include "frontend/live/mix_ahead.h"

#include <algorithm>
#include <cstring>

namespace frontend {

MixAheadBuffer::MixAheadBuffer(int bytesPerFrame, std::size_t capacityFrames,
                               std::uint8_t silentByte)
    : bytesPerFrame_(static_cast<std::size_t>(bytesPerFrame)),
      capacity_(capacityFrames),
      silentByte_(silentByte),
      bytes_(capacityFrames * bytesPerFrame_) {}

std::size_t MixAheadBuffer::mixedFrames() const {
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                    taken_.load(std::memory_order_acquire));
}

std::size_t MixAheadBuffer::room() const {
    return capacity_ - mixedFrames();
}

MixAheadBuffer::Space MixAheadBuffer::space(std::size_t frames) {
    frames = std::min(frames, room());
    const std::size_t at = written_.load(std::memory_order_relaxed) % capacity_;
    // With a capacity of 10 and 28 frames written, 5 more split into 2 at the end and 3 at the
    // start.
    const std::size_t first = std::min(frames, capacity_ - at);
    return {&bytes_[at * bytesPerFrame_], first, bytes_.data(), frames - first};
}

void MixAheadBuffer::commit(std::size_t frames) {
    // Release order makes the samples visible to the reader before the count that announces them.
    written_.fetch_add(frames, std::memory_order_release);
}

std::size_t MixAheadBuffer::take(std::uint8_t* out, std::size_t frames) {
    const std::size_t available = std::min(frames, mixedFrames());
    const std::size_t at = taken_.load(std::memory_order_relaxed) % capacity_;
    const std::size_t first = std::min(available, capacity_ - at);
    std::memcpy(out, &bytes_[at * bytesPerFrame_], first * bytesPerFrame_);
    std::memcpy(out + first * bytesPerFrame_, bytes_.data(), (available - first) * bytesPerFrame_);
    // Advanced only after the copy, because the writer may reuse these frames once it sees the new
    // count.
    taken_.fetch_add(available, std::memory_order_release);
    if (available < frames) {
        std::memset(out + available * bytesPerFrame_, silentByte_,
                    (frames - available) * bytesPerFrame_);
        underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    return available;
}

std::size_t MixAheadBuffer::discard(std::size_t frames) {
    const std::size_t available = std::min(frames, mixedFrames());
    taken_.fetch_add(available, std::memory_order_release);
    return available;
}

}  // namespace frontend
