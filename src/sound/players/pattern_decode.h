#pragma once
// Each type's pattern data turned into rows of cells. The loader has checked the data against
// the module; the decoders still stop at the end of a block rather than read past it.

#include <cstdint>
#include <span>

#include "sound/players/tracker_player.h"

namespace sound {

// cells holds 64 rows of numChannels cells, all empty on entry.
void decodeS3mPattern(std::span<const std::uint8_t> data, int numChannels, int numInstruments,
                      std::span<Cell> cells);
void decodeModPattern(std::span<const std::uint8_t> data, int numChannels, std::span<Cell> cells);
// One track of the MTM-type fills one channel's column.
void decodeMtmTrack(std::span<const std::uint8_t> track, int channel, int numChannels,
                    std::span<Cell> cells);

}  // namespace sound
