#pragma once
// The seam between the emulated sound cards and the host's audio output. The sound kit's device
// produces samples in its card's format through an AudioSource; a front end pulls them: the
// window front end from the host's audio thread, the headless one in step with the virtual
// clock (and into a WAV file when asked).

#include <cstddef>
#include <cstdint>

#include "machine/clock.h"

namespace machine {

struct AudioFormat {
    int rate = 44100;  // frames a second
    int channels = 2;  // 1 mono, 2 stereo (left first)
    int bits = 16;     // 8: unsigned bytes, 16: signed little-endian words
    int bytesPerFrame() const { return channels * bits / 8; }
};

class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Fills `frames` frames of the open format into out. Called with the output locked.
    virtual void render(std::uint8_t* out, std::size_t frames) = 0;
};

class AudioOut {
  public:
    virtual ~AudioOut() = default;
    // Whether the host has an audio output a card could be found on.
    virtual bool available() = 0;
    // Opens the output in the card's format; false when the host refuses.
    virtual bool open(const AudioFormat& format) = 0;
    // From now on the output pulls from source (nullptr: silence). The source is never called
    // after setSource returns with another value or after close.
    virtual void setSource(AudioSource* source) = 0;
    virtual void close() = 0;
    // Holding the lock keeps the output from pulling; the kit takes it to change what the
    // source reads (players starting and stopping) without racing the audio thread.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Called by the machine after every move of a virtual clock, so that output driven by
    // virtual time renders exactly the samples up to now. Real outputs ignore it.
    virtual void clockAdvanced(ClockUnits now) {}
    // How often, so far in the run, the host asked for sound that was not mixed yet and got
    // silence instead. Outputs pulled in step with the clock never run dry.
    virtual std::int64_t underruns() const { return 0; }
};

// An output that is never there: detection finds no card, and nothing plays.
class NoAudioOut final : public AudioOut {
  public:
    bool available() override { return false; }
    bool open(const AudioFormat&) override { return false; }
    void setSource(AudioSource*) override {}
    void close() override {}
    void lock() override {}
    void unlock() override {}
};

}  // namespace machine
