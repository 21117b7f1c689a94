#include "sound/song_level.h"

#include <algorithm>
#include <cmath>

namespace sound {

namespace {

// A multiplier of 64 (a four-channel MOD) gives one channel this share of full scale. Measured
// on the accuracy test's packaged songs, the mean level then lies 0.3 dB below the reference's
// on every one of them.
constexpr double shareAt64 = 0.24;
constexpr int lowestModMultiplier = 32, highestModMultiplier = 128;
// The reference plays a one-channel MTM 2.9 dB softer than a four-channel one and 2.1 dB softer
// than an eight-channel one, by no rule of the channel count; this keeps all three within 1.5 dB.
constexpr int mtmMultiplier = 56;

// S3M master multipliers above the usual one are played half as much louder (in dB): the
// reference follows them all the way and then clips (a song at 127 reaches full scale there),
// where the cards keep their headroom. A song at 82 comes out 2.3 dB below the reference.
double s3mShare(int multiplier) {
    const double usual = shareAt64 * defaultMasterMultiplier / 64;
    if (multiplier <= defaultMasterMultiplier) return usual * multiplier / defaultMasterMultiplier;
    return usual * std::sqrt(static_cast<double>(multiplier) / defaultMasterMultiplier);
}

}  // namespace

SongLevel songLevel(ModuleType type, int channels, std::uint8_t masterMultiplier) {
    SongLevel level{};
    switch (type) {
        case ModuleType::S3m: {
            level.fromImage = masterMultiplier != 0;
            const int given = level.fromImage ? masterMultiplier & 0x7F : defaultMasterMultiplier;
            level.multiplier = std::max(given, lowestMasterMultiplier);
            level.channelShare = s3mShare(level.multiplier);
            return level;
        }
        case ModuleType::Mod:
            level.multiplier =
                std::clamp(256 / std::max(channels, 1), lowestModMultiplier, highestModMultiplier);
            break;
        case ModuleType::Mtm:
            level.multiplier = mtmMultiplier;
            break;
    }
    level.channelShare = shareAt64 * level.multiplier / 64;
    return level;
}

}  // namespace sound
