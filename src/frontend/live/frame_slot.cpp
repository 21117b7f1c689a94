/*
 * Hands the newest frame from thread to thread under one mutex; an untaken frame is replaced, not
 * queued.
 */
#include "frontend/live/frame_slot.h"

#include "frontend/core/monitor.h"

namespace frontend {

void FrameSlot::publish(const machine::Machine& m, std::int64_t index) {
    {
        std::lock_guard lock(mutex_);
        const machine::Frame frame = m.snapshot();
        const bool same = published_ && looksTheSame(frame, index, frame_, index_);
        // Moves on even when the picture doesn't, so latest() pairs an unchanged picture with the
        // newest index.
        index_ = index;
        if (same) return;
        frame_ = frame;
        published_ = true;
        fresh_ = true;
    }
    // Runs with the mutex released, so the callback can call takeFresh() without deadlock.
    if (onFresh_) onFresh_();
}

std::optional<FrameSlot::IndexedFrame> FrameSlot::takeFresh() {
    std::lock_guard lock(mutex_);
    if (!fresh_) return std::nullopt;
    fresh_ = false;
    return IndexedFrame{frame_, index_};
}

FrameSlot::IndexedFrame FrameSlot::latest() {
    std::lock_guard lock(mutex_);
    return {frame_, index_};
}

}  // namespace frontend
