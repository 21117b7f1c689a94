// The song's instruments, synthesised from scratch. Pitched ones sound middle C when played at
// note C in octave 4, so the score writes true pitches; drums are played at C-4 as recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/image_builder.h"

namespace songgen {

// Instrument numbers as the patterns use them (1-based, in record order).
enum Instrument : std::uint8_t {
    kick = 1,
    snare,
    clap,
    closedHat,
    openHat,
    crash,
    riser,
    bass,
    pad,
    lead,
    musicBox,
    instrumentCount = musicBox
};

std::vector<sound::ImageInstrument> makeInstruments();

}  // namespace songgen
