#pragma once
// The host's audio output in a browser: WebAudio plays what the card renders. The page's audio
// callback pulls the card's samples in the card's own format and rate, converted to the floats
// WebAudio takes. It runs on the page's one thread, only while the show waits, so it never
// races the kit and the output lock has nothing to do.

#include <cstdint>
#include <vector>

#include "machine/audio_out.h"

namespace frontend::web {

class WebAudioOut final : public machine::AudioOut {
  public:
    ~WebAudioOut() override;
    // A card answers when the page's audio can start: the browser has WebAudio and the user
    // has let the page play sound (a click or a key) or the browser allows it anyway.
    bool available() override;
    bool open(const machine::AudioFormat& format) override;
    void setSource(machine::AudioSource* source) override { source_ = source; }
    void close() override;
    void lock() override {}
    void unlock() override {}

    // Renders frames of the card's output as interleaved stereo floats; the buffer is valid until
    // the next call.
    const float* render(int frames);

  private:
    machine::AudioFormat format_{};
    machine::AudioSource* source_ = nullptr;
    bool opened_ = false;
    std::vector<std::uint8_t> bytes_;
    std::vector<float> floats_;
};

}  // namespace frontend::web
