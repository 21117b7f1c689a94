#pragma once
// What the kit's own files share: the settings that setup fills and init reads, and the device
// the running kit drives. Not for the show or the players.

#include <cstdint>
#include <optional>

#include "machine/audio_out.h"
#include "sound/devices/cards.h"
#include "sound/mixer.h"

namespace sound {

class EmulatedCard;

struct KitSettings {
    std::optional<int> cardType;  // index into cards::cardTypes; none: detect
    std::optional<std::uint16_t> port;
    std::optional<int> irq;
    std::optional<int> dma;
    int mixingRateHz = 44100;
    std::optional<cards::OutputMode> outputMode;  // none: the card's best
};

KitSettings& kitSettings();

// How the cards read samples between their bytes when the listener chose it (the show's and
// the music tool's --interpolation); none keeps each card's own. It belongs to the run, apart
// from the settings, which soundKitDefaults resets when the show starts the kit.
std::optional<Interpolation>& chosenInterpolation();

// The card type whose hardware answers first, in the kit's device order; No Sound always does.
// Only asks whether the host has an output: nothing is opened.
int detectCardType(machine::AudioOut& audio);

// The initialised device, or null before soundKitInit and after soundKitClose.
EmulatedCard* kitDevice();

}  // namespace sound
