#pragma once
// The host's audio output through SDL. A mixing thread of its own pulls the card's samples a few
// milliseconds ahead into a MixAheadBuffer; SDL's audio callback only copies from there. The
// kit's lock is held by the mixing thread while it renders one block, never by the callback, so
// neither a busy show thread nor the kit starting a player can make the device run dry.
//
//   show clock -> mixed ahead (1 period) -> the host's buffer (1 period) -> speaker
//   a period is the power of two of frames nearest above 20 ms: 1024 frames at 44.1 kHz

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frontend/live/mix_ahead.h"
#include "machine/audio_out.h"

namespace frontend {

class SdlAudioOut final : public machine::AudioOut {
  public:
    ~SdlAudioOut() override;
    // Whether an output device really opens; asked once, quietly, and remembered for the run.
    bool available() override;
    // Opens the device in the card's format; when it does not open, says why in one line.
    bool open(const machine::AudioFormat& format) override;
    void setSource(machine::AudioSource* source) override;
    void close() override;
    void lock() override;
    void unlock() override;
    std::int64_t underruns() const override;
    void clockAdvanced(machine::ClockUnits now) override;

    // A run that starts at a later moment: until the clock reaches t, the card's samples are
    // made in step with the clock and dropped, so the music is where it would be at t. Called
    // before each run the output serves, which may be one of several made one after another.
    void skipUntil(machine::ClockUnits t) { skipUntil_ = t; }

    // Paused, the device plays nothing and the card makes nothing, except while the run is let
    // on a frame at a time: the samples of those frames go through the sound mixed ahead unheard,
    // so the music stays where the picture is and a resume plays the sound of the frame shown.
    // The setting outlasts a close and holds for the next open.
    void pause(bool paused);

    // One line on standard error when the output ran dry during the run; nothing otherwise.
    void reportUnderruns() const;

  private:
    static void fill(void* self, Uint8* stream, int bytes);
    bool startSubsystem();
    void mixAhead();
    void mixUpTo(std::size_t frames);
    void mixLocked(std::size_t frames);  // with mixing_ held
    void stopMixing();
    void dropSamples(machine::ClockUnits from, machine::ClockUnits to);
    void stepSamples(machine::ClockUnits from, machine::ClockUnits to);
    std::int64_t framesBetween(machine::ClockUnits from, machine::ClockUnits to) const;

    std::mutex deviceMutex_;  // the device opens and closes on the show's thread, pauses on another
    SDL_AudioDeviceID device_ = 0;
    machine::AudioFormat format_{};
    std::size_t aheadFrames_ = 0;
    std::unique_ptr<MixAheadBuffer> buffer_;
    // The kit's lock: held while a block is rendered from the source into the buffer (by the
    // mixing thread, or by the show's thread while paused).
    std::mutex mixing_;
    machine::AudioSource* source_ = nullptr;
    std::thread mixer_;
    std::atomic<std::uint32_t> callbacks_{0};  // the mixer sleeps until this moves
    std::atomic<bool> stopping_{false};
    std::int64_t underrunsOfClosedDevices_ = 0;
    std::optional<bool> outputOpens_;
    std::atomic<machine::ClockUnits> skipUntil_{0};
    std::atomic<bool> paused_{false};
    machine::ClockUnits clockSeen_ = 0;  // the show's clock at the last look (the show's thread)
    // Where dropped samples are made (the show's thread): kept from one clock move to the next,
    // since a run catching up to a later moment moves the clock every retrace.
    std::vector<std::uint8_t> dropped_;
    bool subsystemReady_ = false;
};

}  // namespace frontend
