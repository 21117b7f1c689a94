#pragma once
// A sound device as the module players and the loader drive it: instruments uploaded by handle,
// and channels that play them at a rate, a volume and a panning. The five emulated cards and
// the silent device implement it; the mixer behind the cards does the work.

#include <cstdint>

#include "sound/kit.h"
#include "sound/sound_limits.h"

namespace sound {

inline constexpr int panLeft = -64;
inline constexpr int panRight = 64;
inline constexpr int panSurround = 128;  // both sides, the right one inverted
inline constexpr int sampleType8BitUnsigned = 1;

class SoundDevice {
  public:
    virtual ~SoundDevice() = default;

    // Instruments. copy 0: the device plays the caller's sample memory, which must outlive the
    // instrument. Handles start at 1; outOfHandles when none is free.
    virtual KitError addInstrument(const std::uint8_t* sample, int sampleType, std::uint16_t length,
                                   std::uint16_t loopStart, std::uint16_t loopEnd,
                                   std::uint8_t volume, std::uint8_t looping, std::uint16_t copy,
                                   std::uint16_t* handle) = 0;
    virtual KitError removeInstrument(std::uint16_t handle) = 0;

    // Channels 0 to count - 1; invalidChannel past them, channelsNotOpen before openChannels.
    virtual KitError openChannels(int count) = 0;
    virtual KitError closeChannels() = 0;
    // The instrument the channel's next playSound starts; invalidHandle for an unknown handle.
    virtual KitError setInstrument(int channel, std::uint16_t handle) = 0;
    // Switches the channel to another instrument when its playing sample reaches its end or loop
    // end, without a new note: from there it plays the new sample's loop, or falls silent when
    // that does not loop. A silent channel takes it at once, without starting a sound.
    virtual KitError queueInstrument(int channel, std::uint16_t handle) = 0;
    // Starts the channel's instrument from its first byte at rate Hz.
    virtual KitError playSound(int channel, std::uint32_t rate) = 0;
    // Moves the playing position to byte `position` of the sample (past the end: silence).
    virtual KitError setPosition(int channel, std::uint32_t position) = 0;
    virtual KitError setRate(int channel, std::uint32_t rate) = 0;
    virtual KitError setVolume(int channel, int volume) = 0;    // 0 to 64
    virtual KitError setPanning(int channel, int panning) = 0;  // -64 to 64, or panSurround
    virtual KitError stopSound(int channel) = 0;
};

}  // namespace sound
