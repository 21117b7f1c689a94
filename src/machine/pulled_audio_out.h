#pragma once
// An output that is always there and never pulls on its own: the caller renders the card itself,
// block by block, as offline renders, tests and fuzzers do.

#include "machine/audio_out.h"

namespace machine {

class PulledAudioOut final : public AudioOut {
  public:
    bool available() override { return true; }
    bool open(const AudioFormat&) override { return true; }
    void setSource(AudioSource*) override {}
    void close() override {}
    void lock() override {}
    void unlock() override {}
};

}  // namespace machine
