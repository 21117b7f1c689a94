#pragma once
// The interface of the kit's module players. The kit's timer calls tick() at the player's tick
// rate (tempo x 2 / 5 Hz) from the audio stream; the player reads the module and drives the
// device's channels. One player object per module type; each play starts from a clean state.

#include <cstdint>

#include "sound/device.h"
#include "sound/module.h"

namespace sound {

struct ModulePlayer {
    virtual ~ModulePlayer() = default;
    virtual KitError init(SoundDevice& device) = 0;
    // Plays song positions firstPosition to lastPosition (the show: 0 to 32767, the whole song,
    // repeating) on channels firstChannel to firstChannel + module.numChannels - 1.
    virtual KitError play(const Module& module, int firstChannel, int firstPosition,
                          int lastPosition) = 0;
    virtual KitError tick() = 0;
    // The tempo in beats a minute; the timer ticks the player at tempo * 2 / 5 Hz.
    virtual int tempo() const = 0;
    virtual KitError stop() = 0;
    virtual KitError close() = 0;
};

}  // namespace sound
