#pragma once
// The kit's timer interrupt as it lives in the audio stream. On the PC the kit reprogrammed the
// timer to call the player tempo * 2 / 5 times a second; here the output itself is the clock: a
// tick falls every rate * 5 / (tempo * 2) output frames, the remainders carried from tick to tick
// so that the ticks keep their exact average rate at any output rate.

#include <algorithm>
#include <cstdint>

namespace sound {

class TickTimer {
  public:
    explicit TickTimer(int outputRateHz) : outputRateHz_(outputRateHz) {}

    bool tickDue() const { return framesLeft_ == 0; }
    std::uint32_t framesToTick() const { return framesLeft_; }
    void advance(std::uint32_t frames) { framesLeft_ -= std::min(frames, framesLeft_); }

    // Called right after a tick: counts out the frames to the next one at tempoBpm.
    void scheduleNext(int tempoBpm) {
        const std::uint64_t ticksPerSecondTimesTwo =
            2u * static_cast<unsigned>(std::max(tempoBpm, 1));
        const std::uint64_t frames = std::uint64_t{5} * outputRateHz_ + remainder_;
        framesLeft_ =
            static_cast<std::uint32_t>(std::max<std::uint64_t>(1, frames / ticksPerSecondTimesTwo));
        remainder_ = wholeFrameTicks_ ? 0 : frames % ticksPerSecondTimesTwo;
    }

    void reset() {
        framesLeft_ = 0;
        remainder_ = 0;
    }

    // Each tick rounded down to whole frames, as other players count them; the ticks then run
    // up to 0.1 % fast. Tests set this to compare with those players; the show keeps exact time.
    void setWholeFrameTicks(bool on) { wholeFrameTicks_ = on; }

  private:
    int outputRateHz_;
    std::uint32_t framesLeft_ = 0;  // 0: a tick is due now
    std::uint64_t remainder_ = 0;   // in 1/(tempo * 2) frames
    bool wholeFrameTicks_ = false;
};

}  // namespace sound
