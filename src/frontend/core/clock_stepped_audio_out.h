#pragma once
// The audio output of a virtual-time run: no device. The sound card's output is pulled in step
// with the virtual clock, sample-exactly (floor(t x rate) frames by time t), so the music and
// everything timed by it run the same in every virtual-time front end. Where the samples go is
// the front end's business: handOn sees each block, silence between the card's runs included.

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/audio_out.h"

namespace frontend {

class ClockSteppedAudioOut : public machine::AudioOut {
  public:
    // Whether a card is found on it: a run in virtual time may be told there is no sound device,
    // to answer the setup as a live run without one.
    bool available() override { return deviceThere; }
    bool deviceThere = true;
    bool open(const machine::AudioFormat& format) override;
    void setSource(machine::AudioSource* source) override { source_ = source; }
    void close() override;
    void lock() override {}
    void unlock() override {}
    void clockAdvanced(machine::ClockUnits now) override;
    // Hands on every frame due by time t: the card's while it plays, silence before it opens and
    // after it closes (in its format, or the default one when none ever opened). For a run that
    // stops while no card plays, so that its sound still runs to the stop.
    void fillTo(machine::ClockUnits t);

    // Sees every sample frame of the run as it is pulled, silence included, from the run's start.
    std::function<void(const machine::AudioFormat&, const std::uint8_t*, std::int64_t frames)>
        onSamples;

  protected:
    // Where a block of frames goes; by default to onSamples, when set.
    virtual void handOn(const machine::AudioFormat& format, const std::uint8_t* bytes,
                        std::int64_t frames);

  private:
    void pullUntil(std::int64_t due);
    void handOnSilence(std::int64_t frames);
    void handOnBuffer(std::int64_t frames);
    std::uint8_t silentByte() const { return format_.bits == 8 ? 0x80 : 0; }

    machine::AudioFormat format_{};
    bool isOpen_ = false;
    machine::AudioSource* source_ = nullptr;
    std::int64_t produced_ = 0;  // frames of the run so far: the output is due floor(t x rate)
    std::int64_t handedOn_ = 0;  // frames handed on, silence included
    std::vector<std::uint8_t> buffer_;
};

}  // namespace frontend
