#include "frontend/live/frame_slot.h"

#include "frontend/core/monitor.h"

namespace frontend {

bool looksTheSame(const machine::Frame& a, std::int64_t aIndex, const machine::Frame& b,
                  std::int64_t bIndex) {
    if (a.mode != b.mode || a.dac != b.dac) return false;
    if (!machine::isTextMode(a.mode)) return a.vga == b.vga;
    const machine::TextCursor &p = a.cursor, &q = b.cursor;
    // The cursor blinks every cursorBlinkFrames and blinking text on a multiple of that, so a
    // text screen changes at those frames even when its memory does not.
    return a.text == b.text && p.column == q.column && p.row == q.row && p.visible == q.visible &&
           p.firstLine == q.firstLine && p.lastLine == q.lastLine &&
           aIndex / cursorBlinkFrames == bIndex / cursorBlinkFrames;
}

void FrameSlot::publish(const machine::Machine& m, std::int64_t index) {
    {
        std::lock_guard lock(mutex_);
        const machine::Frame frame = m.snapshot();
        const bool same = published_ && looksTheSame(frame, index, frame_, index_);
        index_ = index;
        if (same) return;
        frame_ = frame;
        published_ = true;
        fresh_ = true;
    }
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
