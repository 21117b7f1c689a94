#pragma once
// The latest frame the show's thread has published, handed to the thread that shows it: a
// window's or a terminal's. A frame that looks the same as the last one is not fresh, so a
// viewer that waits for fresh frames sleeps while the picture stands still.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "machine/machine.h"

namespace frontend {

class FrameSlot {
  public:
    using IndexedFrame = std::pair<machine::Frame, std::int64_t>;

    // onFresh is called on the show's thread after a fresh frame was published.
    explicit FrameSlot(std::function<void()> onFresh = {}) : onFresh_(std::move(onFresh)) {}

    // Called on the show's thread with the machine's state as frame `index` shows it.
    void publish(const machine::Machine& m, std::int64_t index);
    // The fresh frame, if one came since the last call.
    std::optional<IndexedFrame> takeFresh();
    // The latest frame, fresh or not.
    IndexedFrame latest();

  private:
    const std::function<void()> onFresh_;
    std::mutex mutex_;
    machine::Frame frame_{};
    std::int64_t index_ = 0;
    bool published_ = false;
    bool fresh_ = false;
};

}  // namespace frontend
