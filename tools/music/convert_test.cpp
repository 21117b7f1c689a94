// The converter on small files built here: each format's layout and conventions, the refusals,
// and damaged files (every truncation of a valid one) that must end in a clear error.

#include "convert.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sound/players/tracker_player.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16le(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    put16le(b, at, static_cast<int>(v & 0xFFFF));
    put16le(b, at + 2, static_cast<int>(v >> 16));
}
void put16be(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

// One pattern; channel 0 row 0 plays instrument 1 at the given period with command C 20.
Bytes modFile(const char* tag, int channels, int sampleWords = 2) {
    Bytes b(1084 + 64 * channels * 4 + sampleWords * 2, 0);
    put16be(b, 20 + 22, sampleWords);  // instrument 1: length in words
    b[20 + 25] = 64;
    b[20 + 24] = 0x0F;       // finetune -1
    put16be(b, 20 + 28, 1);  // loop length 1 word: no loop
    b[950] = 1;
    std::memcpy(&b[1080], tag, 4);
    const std::size_t e = 1084;
    put16be(b, e, 428);  // period 428, instrument 1 (high nibble 0)
    b[e + 2] = 0x1C;     // instrument low nibble 1, command C
    b[e + 3] = 0x20;
    const std::size_t sample = 1084 + 64 * channels * 4;
    b[sample] = 0x00;  // signed 0 -> 128
    b[sample + 1] = 0x80;
    return b;
}

TEST(ConvertMod, SignaturesGiveTheChannelCount) {
    for (const auto& [tag, channels] :
         {std::pair{"M.K.", 4}, {"6CHN", 6}, {"8CHN", 8}, {"FLT8", 8}, {"12CH", 12}}) {
        const music::Converted c = music::convertModule(modFile(tag, channels));
        EXPECT_EQ(c.spec.numChannels, channels) << tag;
        EXPECT_EQ(c.spec.mpID, 1);
    }
}

TEST(ConvertMod, NotesSamplesAndPanning) {
    const music::Converted c = music::convertModule(modFile("M.K.", 4));
    const sound::ImageSpec& s = c.spec;
    // Row 0 has one event on channel 0: flag 0x60 (note and command), C-2 (0x20) of
    // instrument 1 with command 12, info 0x20; then the row's closing 0.
    const Bytes firstRow{0x60, 0x20 * 2, 0x1C, 0x20, 0};
    EXPECT_EQ(Bytes(s.patterns[0].begin(), s.patterns[0].begin() + 5), firstRow);
    EXPECT_EQ(s.instruments[0].sample, (Bytes{128, 0, 128, 128}));
    EXPECT_EQ(s.instruments[0].finetune, 15);
    EXPECT_FALSE(s.instruments[0].looping);
    EXPECT_EQ(s.instruments[0].usedFlag, 1);
    EXPECT_EQ(s.instruments[1].usedFlag, 0);  // not in the patterns
    EXPECT_EQ(s.channelPanning[0], -64);
    EXPECT_EQ(s.channelPanning[1], 64);
    EXPECT_EQ(s.channelPanning[3], -64);
}

TEST(ConvertMod, RefusesWhatAnImageCannotHold) {
    EXPECT_THROW(music::convertModule(modFile("33CH", 33)), music::ConvertError);
    EXPECT_THROW(music::convertModule(modFile("M.K.", 4, 40000)),
                 music::ConvertError);                                        // 80000 bytes
    EXPECT_THROW(music::convertModule(Bytes(2000, 0)), music::ConvertError);  // no signature
}

Bytes s3mFile() {
    Bytes b(0x200, 0);
    b[0x1C] = 0x1A;
    b[0x1D] = 16;
    put16le(b, 0x20, 2);  // orders
    put16le(b, 0x22, 1);  // instruments
    put16le(b, 0x24, 1);  // patterns
    put16le(b, 0x26, 16 | 8);
    put16le(b, 0x28, 0x1320);
    put16le(b, 0x2A, 2);  // unsigned samples
    std::memcpy(&b[0x2C], "SCRM", 4);
    b[0x30] = 64;
    b[0x31] = 4;
    b[0x32] = 150;
    b[0x33] = 0x80 | 48;  // stereo
    for (int c = 0; c < 32; ++c) b[0x40 + c] = 255;
    b[0x40] = 0;  // left
    b[0x42] = 8;  // right; channel 1 is off
    b[0x60] = 0;
    b[0x61] = 255;
    put16le(b, 0x62, 0x100 / 16);  // instrument parapointer
    put16le(b, 0x64, 0x180 / 16);  // pattern parapointer
    const std::size_t i = 0x100;
    b[i] = 1;
    put16le(b, i + 0x0E, 0x1C0 / 16);
    put32le(b, i + 0x10, 4);  // 4 frames of 16-bit
    b[i + 0x1C] = 48;
    b[i + 0x1F] = 4;
    put32le(b, i + 0x20, 8363);
    std::memcpy(&b[i + 0x4C], "SCRS", 4);
    // Pattern: row 0, channel 2 (image channel 1) plays C-4 of instrument 1; 63 empty rows.
    Bytes pattern{0x20 | 2, 0x40, 1, 0};
    pattern.resize(pattern.size() + 63, 0);
    put16le(b, 0x180, static_cast<int>(pattern.size()));
    std::copy(pattern.begin(), pattern.end(), b.begin() + 0x182);
    for (int k = 0; k < 4; ++k)
        b[0x1C0 + 2 * k + 1] = static_cast<std::uint8_t>(0x80 + k);  // high bytes
    return b;
}

TEST(ConvertS3m, ChannelsFlagsAndSamples) {
    const music::Converted c = music::convertModule(s3mFile());
    const sound::ImageSpec& s = c.spec;
    EXPECT_EQ(s.mpID, 0);
    EXPECT_EQ(s.numChannels, 2);  // the channel that is off is left out
    EXPECT_EQ(s.flags, 16);       // flag 8 means nothing to an image
    EXPECT_EQ(s.orders, (Bytes{0, 255}));
    EXPECT_EQ(s.initialSpeed, 4);
    EXPECT_EQ(s.initialTempo, 150);
    EXPECT_EQ(s.channelPanning[0], -40);                                  // ST3's default left, 3
    EXPECT_EQ(s.channelPanning[1], 40);                                   // and right, 12
    EXPECT_EQ(s.instruments[0].sample, (Bytes{0x80, 0x81, 0x82, 0x83}));  // 16-bit: high bytes
    EXPECT_EQ(s.instruments[0].c2Rate, 8363u);
    EXPECT_EQ(Bytes(s.patterns[0].begin(), s.patterns[0].begin() + 4),
              (Bytes{0x20 | 1, 0x40, 1, 0}));
    EXPECT_FALSE(c.warnings.empty());
}

Bytes mtmFile() {
    constexpr int channels = 2, tracks = 1, samples = 1;
    Bytes b(66 + 37 * samples + 128 + 192 * tracks + 64 + 4, 0);
    std::memcpy(&b[0], "MTM\x10", 4);
    put16le(b, 24, tracks);
    b[26] = 0;  // last pattern
    b[27] = 0;  // last order
    b[30] = samples;
    b[32] = 64;
    b[33] = channels;
    b[34] = 0;
    b[35] = 15;
    const std::size_t s = 66;
    put32le(b, s + 22, 4);
    b[s + 34] = 0xFE;  // finetune -2
    b[s + 35] = 40;
    const std::size_t trackAt = 66 + 37 + 128;
    b[trackAt] = static_cast<std::uint8_t>(12 << 2);  // note 12, instrument 1
    b[trackAt + 1] = 0x10;
    put16le(b, trackAt + 192 + 2, 1);  // pattern 0: channel 0 empty, channel 1 track 1
    for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<std::uint8_t>(10 * k);
    return b;
}

TEST(ConvertMtm, TracksAreLaidOutPerChannel) {
    const music::Converted c = music::convertModule(mtmFile());
    const sound::ImageSpec& s = c.spec;
    EXPECT_EQ(s.mpID, 2);
    ASSERT_EQ(s.patterns.size(), 2u);  // pattern 0: track 0 for channel 0, track 1 for channel 1
    EXPECT_EQ(s.patterns[0], Bytes(192, 0));
    EXPECT_EQ(s.patterns[1][0], 12 << 2);
    EXPECT_EQ(s.instruments[0].finetune, 14);
    EXPECT_EQ(s.instruments[0].sample, (Bytes{0, 10, 20, 30}));
    EXPECT_EQ(s.channelPanning[0], -64);
    EXPECT_EQ(s.channelPanning[1], 64);
}

TEST(Convert, EveryTruncationEndsInAClearErrorOrAValidSpec) {
    for (const Bytes& whole : {modFile("M.K.", 4), s3mFile(), mtmFile()}) {
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            try {
                music::convertModule(cut);
            } catch (const music::ConvertError& e) {
                EXPECT_STRNE(e.what(), "");
            }
        }
    }
}

}  // namespace
