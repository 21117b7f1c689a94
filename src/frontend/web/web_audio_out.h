#pragma once
// The host's audio output in a browser: WebAudio plays what the card renders. The page's audio
// callback pulls the card's samples in the card's own format and rate, converted to the floats
// WebAudio takes. It runs on the page's one thread, only while the show waits, so it never
// races the kit and the output lock has nothing to do.

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/audio_out.h"

namespace frontend::web {

class WebAudioOut final : public machine::AudioOut {
  public:
    ~WebAudioOut() override;
    // A card answers when the page's audio can start: the browser has WebAudio and the user
    // has let the page play sound (a click or a key) or the browser allows it anyway.
    bool available() override;
    // Every run of one show finds the card as the first did, whatever the page's sound does
    // later (a pause suspends it): answers replayed meet the same setup screens.
    void settle(bool there) { there_ = there; }
    bool open(const machine::AudioFormat& format) override;
    void setSource(machine::AudioSource* source) override { source_ = source; }
    void close() override;
    void lock() override {}
    void unlock() override {}
    void clockAdvanced(machine::ClockUnits now) override;

    // A run that starts at a later moment: until the clock reaches t, the card's samples are made
    // in step with the clock and dropped, so the music is where it would be at t, and the page's
    // sound opens only then, with nothing queued from before.
    void skipUntil(machine::ClockUnits t) { skipUntil_ = t; }

    // Paused, the page's sound holds with its queue, except while the run is let on a frame at a
    // time: the time of those frames is let go from the front of the queue, unheard, and made
    // again behind it, so that the sound goes on from the frame shown when the show plays on.
    void pause(bool paused) { paused_ = paused; }

    // Renders frames of the card's output as interleaved stereo floats; the buffer is valid until
    // the next call.
    const float* render(int frames);

  private:
    machine::AudioFormat format_{};
    machine::AudioSource* source_ = nullptr;
    std::optional<bool> there_;
    bool opened_ = false;      // the card has opened the output
    bool pageOpened_ = false;  // and the page plays it
    machine::ClockUnits skipUntil_ = 0;
    std::int64_t openedAtFrame_ = 0;  // the card's stream starts at the clock's time of opening
    std::int64_t skipped_ = 0;        // frames of it made and dropped so far
    bool paused_ = false;
    machine::ClockUnits clockSeen_ = 0;  // the clock at its last move
    std::vector<std::uint8_t> bytes_;
    std::vector<float> floats_;
};

}  // namespace frontend::web
