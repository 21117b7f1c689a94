#pragma once
// Plays small built images through a player and a device that only records what it is told,
// so that the players' tests see every tick without a mixer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/device.h"
#include "sound/image_builder.h"
#include "sound/module.h"
#include "sound/module_loader.h"
#include "sound/players/tracker_player.h"

namespace players_test {

struct DeviceCall {
    std::string op;  // "instrument", "queue", "play", "position", "rate", "volume", "pan", "stop"
    int channel = 0;
    std::int64_t value = 0;
};

class RecordingDevice final : public sound::SoundDevice {
  public:
    std::vector<DeviceCall> calls;
    sound::KitError addInstrument(const std::uint8_t*, int, std::uint16_t, std::uint16_t,
                                  std::uint16_t, std::uint8_t, std::uint8_t, std::uint16_t,
                                  std::uint16_t* handle) override {
        *handle = ++handles_;
        return sound::kiterr::ok;
    }
    sound::KitError removeInstrument(std::uint16_t) override { return sound::kiterr::ok; }
    sound::KitError openChannels(int) override { return sound::kiterr::ok; }
    sound::KitError closeChannels() override { return sound::kiterr::ok; }
    sound::KitError setInstrument(int c, std::uint16_t h) override {
        return record("instrument", c, h, h == 0 ? sound::kiterr::invalidHandle : 0);
    }
    sound::KitError queueInstrument(int c, std::uint16_t h) override {
        return record("queue", c, h, h == 0 ? sound::kiterr::invalidHandle : 0);
    }
    sound::KitError playSound(int c, std::uint32_t rate) override {
        return record("play", c, rate);
    }
    sound::KitError setPosition(int c, std::uint32_t p) override {
        return record("position", c, p);
    }
    sound::KitError setRate(int c, std::uint32_t rate) override { return record("rate", c, rate); }
    sound::KitError setVolume(int c, int v) override { return record("volume", c, v); }
    sound::KitError setPanning(int c, int p) override { return record("pan", c, p); }
    sound::KitError stopSound(int c) override { return record("stop", c, 0); }

    std::vector<std::int64_t> values(const std::string& op, int channel = 0) const;

  private:
    sound::KitError record(const char* op, int c, std::int64_t v, sound::KitError result = 0) {
        calls.push_back({op, c, v});
        return result;
    }
    std::uint16_t handles_ = 0;
};

// Gives a test's module back to the device it was loaded onto, which must outlive it.
struct Unload {
    sound::SoundDevice* device = nullptr;
    void operator()(sound::Module* module) const;
};
using LoadedModule = std::unique_ptr<sound::Module, Unload>;

// The kit's loader on a device of the test's: samples decoded in place, the used instruments
// uploaded in record order. An image the loader refuses fails the test and gives null.
LoadedModule loadOnto(std::vector<std::uint8_t>& image, sound::SoundDevice& device,
                      sound::ModulePlayer* player = nullptr);

// One event of a test pattern, in the raw numbers of the module's own type.
struct Event {
    int row = 0;
    int channel = 0;
    int note = 0;  // S3M: note byte (0 none here, 254 cut); MOD: octave*16+semitone; MTM: 1-63
    int instrument = 0;
    int command = 0;
    int info = 0;
    int volume = -1;  // S3M volume column
};

struct Song {
    sound::ModuleType type = sound::ModuleType::S3m;
    int channels = 4;
    std::uint16_t flags = 0;
    int speed = 3;  // S3M: initialSpeed; MOD/MTM: an F command on the last channel's first row
    int tempo = 125;
    std::vector<std::uint8_t> orders{0};
    std::vector<std::vector<Event>> patterns{{}};
    std::vector<sound::ImageInstrument> instruments;  // two looping 4000-byte ones when empty
};

struct Played {
    std::vector<sound::TickTrace> ticks;
    RecordingDevice device;
    sound::KitError error = 0;
};

// Loads the song's image onto the recording device and plays `ticks` ticks, or up to the first
// error. `alter` may change the loaded module first, to hand the player what no loader would.
Played play(const Song& song, int ticks, const std::function<void(sound::Module&)>& alter = {});
sound::ImageContents imageContents(const Song& song);

}  // namespace players_test
