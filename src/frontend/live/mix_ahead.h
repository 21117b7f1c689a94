#pragma once
// Sound mixed ahead of the host's audio callback. One thread mixes into the buffer, the host's
// audio thread takes from it; neither ever waits for the other, so a busy show thread or a slow
// mix costs no audio unless the buffer runs dry. Frames are in the card's own format and leave
// in the order they were mixed, so a player ticking between blocks of output still ticks at
// exact sample counts.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace frontend {

class MixAheadBuffer {
  public:
    MixAheadBuffer(int bytesPerFrame, std::size_t capacityFrames, std::uint8_t silentByte);

    // -- the mixing side --------------------------------------------------------------------
    // Frames that may be mixed now.
    std::size_t room() const;
    // Where the next `frames` (at most room()) frames go: up to two stretches of the buffer, the
    // second one empty unless the space wraps around. Call commit(frames) once they are written.
    struct Space {
        std::uint8_t* first;
        std::size_t firstFrames;
        std::uint8_t* second;
        std::size_t secondFrames;
    };
    Space space(std::size_t frames);
    void commit(std::size_t frames);

    // -- the audio callback's side -----------------------------------------------------------
    // Copies `frames` frames to out. When fewer are mixed, the rest is silence and the call
    // counts one underrun. Returns the frames that were mixed.
    std::size_t take(std::uint8_t* out, std::size_t frames);
    // Lets up to `frames` of the oldest frames go unheard (while the device is paused: the
    // callback's side is then free). Returns the frames let go.
    std::size_t discard(std::size_t frames);

    // -- either side ---------------------------------------------------------------------------
    std::size_t mixedFrames() const;
    std::int64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

  private:
    std::size_t bytesPerFrame_;
    std::size_t capacity_;  // frames
    std::uint8_t silentByte_;
    std::vector<std::uint8_t> bytes_;
    // Frames ever written and ever taken; their difference is what the buffer holds. Each is
    // written by one side only, so plain loads and stores with acquire/release order suffice.
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<std::int64_t> underruns_{0};
};

}  // namespace frontend
