#pragma once
// The audio output of a virtual-time run in the page: as in a headless run, a card is found and
// its output is pulled in step with the virtual clock (floor(t x rate) frames by time t), so the
// music and everything timed by it run exactly as in the headless run of the same options. The
// samples are counted and dropped: a run faster than real time has nothing to play them on.

#include <cstdint>
#include <vector>

#include "machine/audio_out.h"

namespace frontend::web {

class SteppedAudioOut final : public machine::AudioOut {
  public:
    bool available() override { return true; }
    bool open(const machine::AudioFormat& format) override;
    void setSource(machine::AudioSource* source) override { source_ = source; }
    void close() override;
    void lock() override {}
    void unlock() override {}
    void clockAdvanced(machine::ClockUnits now) override;

  private:
    machine::AudioFormat format_{};
    machine::AudioSource* source_ = nullptr;
    bool open_ = false;
    std::int64_t produced_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace frontend::web
