#pragma once
// The host's audio output through SDL: the card's samples are pulled on SDL's audio thread.

#include <SDL.h>

#include "machine/audio_out.h"

namespace frontend {

class SdlAudioOut final : public machine::AudioOut {
  public:
    ~SdlAudioOut() override;
    bool available() override;
    bool open(const machine::AudioFormat& format) override;
    void setSource(machine::AudioSource* source) override;
    void close() override;
    void lock() override;
    void unlock() override;

  private:
    static void fill(void* self, Uint8* stream, int bytes);

    SDL_AudioDeviceID device_ = 0;
    machine::AudioFormat format_{};
    machine::AudioSource* source_ = nullptr;
    bool subsystemReady_ = false;
};

}  // namespace frontend
