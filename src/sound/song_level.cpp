#include "sound/song_level.h"

#include <algorithm>

namespace sound {

namespace {

// A multiplier of 64 (a four-channel MOD) gives one channel this share of full scale.
// Chosen where the accuracy test's packaged songs come out level with the reference on
// average, a little below it rather than above, so that the limiter stays for rare peaks.
constexpr double shareAt64 = 0.24;
constexpr int lowestModMultiplier = 32, highestModMultiplier = 128;

}  // namespace

SongLevel songLevel(ModuleType type, int channels, std::uint8_t masterMultiplier) {
    SongLevel level{};
    if (type == ModuleType::S3m) {
        level.fromImage = masterMultiplier != 0;
        const int given = level.fromImage ? masterMultiplier & 0x7F : defaultMasterMultiplier;
        level.multiplier = std::max(given, lowestMasterMultiplier);
    } else {
        level.multiplier =
            std::clamp(256 / std::max(channels, 1), lowestModMultiplier, highestModMultiplier);
    }
    level.channelShare = shareAt64 * level.multiplier / 64;
    return level;
}

}  // namespace sound
