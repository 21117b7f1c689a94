// The cards' output stage on sums built here: the level, a limiter that never lets a sample reach
// full scale and changes nothing below its ceiling, and the same output however the stream is
// cut into blocks.

#include "sound/devices/output_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/mixer.h"
#include "sound/song_level.h"

namespace sound::testing {
namespace {

constexpr int rateHz = 44100;

// A tone of `amplitude` times one full-volume channel's largest sum, with a slower tone beside
// it so that the two sides differ.
std::vector<std::int32_t> tone(std::size_t frames, int sides, double amplitude) {
    std::vector<std::int32_t> sums;
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rateHz;
        for (int s = 0; s < sides; ++s) {
            const double v = std::sin(2 * M_PI * (s == 0 ? 110 : 330) * t) * 0.7 +
                             std::sin(2 * M_PI * 1750 * t) * 0.3;
            sums.push_back(static_cast<std::int32_t>(std::lround(v * amplitude * fullScaleSum)));
        }
    }
    return sums;
}

struct Format {
    int sides, bits;
};
constexpr Format formats[] = {{2, 16}, {1, 16}, {2, 8}, {1, 8}};

std::vector<std::uint8_t> writeAll(OutputStage& stage, const std::vector<std::int32_t>& sums,
                                   int sides, int bits, std::size_t block) {
    const std::size_t frames = sums.size() / static_cast<std::size_t>(sides);
    std::vector<std::uint8_t> out(sums.size() * static_cast<std::size_t>(bits / 8));
    const std::size_t frameBytes = static_cast<std::size_t>(sides * bits / 8);
    for (std::size_t at = 0; at < frames; at += block) {
        const std::size_t n = std::min(block, frames - at);
        stage.write(sums.data() + at * static_cast<std::size_t>(sides), n,
                    out.data() + at * frameBytes);
    }
    return out;
}

std::vector<int> samples16(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
    return out;
}

// The stage's level gain (16.16): what a sum of exactly 1.0 in 16.16 comes out as.
std::int64_t levelGain(double share) {
    OutputStage probe(rateHz, 1, 16);
    probe.setChannelShare(share);
    const std::int32_t one = 1 << 16;
    std::uint8_t out[2];
    probe.write(&one, 1, out);
    return static_cast<std::int16_t>(out[0] | out[1] << 8);
}

// The output without any limiting: the sums scaled by the level, in the output's format.
std::vector<std::uint8_t> plain(const std::vector<std::int32_t>& sums, std::int64_t gain,
                                int bits) {
    std::vector<std::uint8_t> out;
    for (std::int32_t sum : sums) {
        const auto v = static_cast<std::int32_t>((sum * gain) >> 16);
        if (bits == 8) {
            out.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
        } else {
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    return out;
}

TEST(OutputStage, BelowTheCeilingTheMixPassesBitForBit) {
    for (const Format& f : formats) {
        for (double share : {0.06, 0.12, 0.18, 0.24, 0.48}) {
            const std::int64_t gain = levelGain(share);
            // The loudest tone that stays under the ceiling at this level.
            const double amplitude = 0.99 * OutputStage::ceiling * 65536.0 / gain / fullScaleSum;
            const std::vector<std::int32_t> sums = tone(20000, f.sides, amplitude);
            OutputStage stage(rateHz, f.sides, f.bits);
            stage.setChannelShare(share);
            EXPECT_EQ(writeAll(stage, sums, f.sides, f.bits, 512), plain(sums, gain, f.bits))
                << f.sides << " sides, " << f.bits << " bits, share " << share;
            EXPECT_EQ(stage.limitedSamples(), 0u);
            EXPECT_GT(stage.peak(), OutputStage::ceiling * 9 / 10);
        }
    }
}

// A full-volume centred channel of a sum of fullScaleSum comes out at its share of full scale.
TEST(OutputStage, TheShareIsOfFullScale) {
    for (double share : {0.06, 0.18, 0.24, 0.5}) {
        EXPECT_NEAR(static_cast<double>(levelGain(share)) * fullScaleSum / 65536 / 32768, share,
                    0.001)
            << share;
    }
}

// The figures a song's level comes from, as the trackers set them; measured against the reference
// player, which follows the same figures (docs/music.md).
TEST(SongLevel, FromTheTrackersFigures) {
    const struct {
        ModuleType type;
        int channels;
        std::uint8_t masterMultiplier;  // as the image keeps it
        int multiplier;
        double share;
    } cases[] = {
        {ModuleType::S3m, 12, 0, 48, 0.18},   // an image that keeps none: the usual figure
        {ModuleType::S3m, 4, 48, 48, 0.18},   // S3Ms: not by the channel count
        {ModuleType::S3m, 8, 24, 24, 0.09},   // a quiet song
        {ModuleType::S3m, 8, 5, 16, 0.06},    // the smallest figure trackers play
        {ModuleType::S3m, 8, 96, 96, 0.255},  // louder songs: half the rise in dB (3, not 6)
        {ModuleType::Mod, 4, 0, 64, 0.24},    // MODs: 256 / channels
        {ModuleType::Mod, 6, 0, 42, 0.1575},
        {ModuleType::Mod, 8, 0, 32, 0.12},  // and no less than 32
        {ModuleType::Mod, 32, 0, 32, 0.12},
        {ModuleType::Mod, 1, 0, 128, 0.48},  // nor more than 128
        {ModuleType::Mtm, 4, 0, 56, 0.21},   // MTMs: one figure
    };
    for (const auto& c : cases) {
        const SongLevel level = songLevel(c.type, c.channels, c.masterMultiplier);
        EXPECT_EQ(level.multiplier, c.multiplier) << c.channels << " " << int(c.masterMultiplier);
        EXPECT_NEAR(level.channelShare, c.share, 0.001)
            << c.channels << " " << int(c.masterMultiplier);
    }
}

TEST(OutputStage, LoudPeaksStayUnderFullScaleAndTheGainComesBack) {
    for (const Format& f : formats) {
        OutputStage stage(rateHz, f.sides, f.bits);
        stage.setChannelShare(0.12);
        const std::int64_t gain = levelGain(0.12);
        // Ten times too loud for a quarter second, then quiet for a second and a half.
        std::vector<std::int32_t> sums = tone(rateHz / 4, f.sides, 10.0);
        const std::vector<std::int32_t> quiet = tone(rateHz * 3 / 2, f.sides, 0.5);
        sums.insert(sums.end(), quiet.begin(), quiet.end());
        const std::vector<std::uint8_t> out = writeAll(stage, sums, f.sides, f.bits, 300);
        EXPECT_GT(stage.limitedSamples(), 0u);
        EXPECT_LE(stage.peak(), OutputStage::ceiling);
        if (f.bits == 8) {
            for (std::uint8_t b : out) {
                ASSERT_GT(b, 0);
                ASSERT_LT(b, 255);
            }
        } else {
            for (int v : samples16(out)) {
                ASSERT_LE(std::abs(v), OutputStage::ceiling);
            }
        }
        // Half a second after the burst the limiter has let go: the tail is the plain mix.
        const std::size_t tail =
            (sums.size() - quiet.size() / 2) * static_cast<std::size_t>(f.bits / 8);
        const std::vector<std::uint8_t> expected = plain(sums, gain, f.bits);
        EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(tail), out.end(),
                               expected.begin() + static_cast<std::ptrdiff_t>(tail)))
            << f.sides << " sides, " << f.bits << " bits";
    }
}

TEST(OutputStage, TheSameOutputInOneBlockOrInManySmallOnes) {
    for (const Format& f : formats) {
        const std::vector<std::int32_t> sums = tone(rateHz, f.sides, 6.0);
        OutputStage whole(rateHz, f.sides, f.bits), pieces(rateHz, f.sides, f.bits);
        whole.setChannelShare(0.27);
        pieces.setChannelShare(0.27);
        const std::vector<std::uint8_t> a = writeAll(whole, sums, f.sides, f.bits, sums.size());
        for (std::size_t block : {1u, 7u, 256u, 4099u}) {
            OutputStage cut(rateHz, f.sides, f.bits);
            cut.setChannelShare(0.27);
            EXPECT_EQ(writeAll(cut, sums, f.sides, f.bits, block), a) << block;
            EXPECT_EQ(cut.limitedSamples(), whole.limitedSamples());
        }
        EXPECT_GT(whole.limitedSamples(), 0u);
    }
}

}  // namespace
}  // namespace sound::testing
