#pragma once
// How loud a song plays on the cards: the share of full scale that one full-volume centred
// channel reaches. Trackers and the players that follow them set it per song, not per mixer,
// and so does the kit:
//
//   S3M-type   the header's master multiplier (0-127, 16 at least), kept in the image; a song
//              saved at 48, the usual value, plays at 0.18
//   MOD-type   256 / channels (clamped to 32-128): 4 channels 64 (0.24), 6 channels 42,
//   MTM-type   8 channels or more 32 (0.12), so that the busier songs keep their headroom
//
// Measured against openmpt123, which sets its level by the same rules, the mean level of real
// songs lies within a dB or so of the reference's, and their peaks rarely reach the limiter
// (docs/music.md).

#include <cstdint>

#include "sound/module.h"

namespace sound {

// The master multiplier an S3M-type image without one plays at: images written before the
// field was kept hold 0 there.
inline constexpr int defaultMasterMultiplier = 48;
// Trackers play a smaller figure at this one.
inline constexpr int lowestMasterMultiplier = 16;

struct SongLevel {
    int multiplier;       // the tracker's level figure: the S3M master multiplier or 256 / channels
    bool fromImage;       // S3M-type: the image holds its multiplier (else the default)
    double channelShare;  // of full scale, for one full-volume centred channel
};

SongLevel songLevel(ModuleType type, int channels, std::uint8_t masterMultiplier);

}  // namespace sound
