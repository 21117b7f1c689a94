/*
 * Checks the bytes that the module image builder and its packers produce. One shared set of
 * contents goes through buildModuleImage, and the image is compared field by field at literal
 * offsets, then part by part in the order in which the parts follow one another. The delta
 * encoding and the S3M, MOD and MTM packers are tested on their own with small inputs and byte
 * strings worked out by hand. Because the offsets are written out here, a change of layout in the
 * builder makes these tests fail.
 */
#include "sound/image_builder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace sound;

// Words are stored low byte first: 0x0240 is 0x40, then 0x02. The index is not checked, so the
// image must reach at least to at + 1.
unsigned u16At(const Bytes& image, std::size_t at) {
    return image[at] | (image[at + 1] << 8);
}

unsigned u32At(const Bytes& image, std::size_t at) {
    return u16At(image, at) | (u16At(image, at + 2) << 16);
}

// Three instruments whose samples take different routes: uploaded, flagged as not used, and
// empty. Only the first one's bytes may appear in the sample data.
ImageContents threeInstrumentContents() {
    ImageContents contents;
    contents.mpID = 2;
    contents.numChannels = 6;
    contents.flags = 0x0240;
    contents.initialSpeed = 3;
    contents.initialTempo = 140;
    contents.channelPanning[0] = -64;
    contents.channelPanning[5] = 40;
    contents.orders = {0, 1, 0};
    ImageInstrument uploaded;
    // The values move around the midpoint 128, so the stored differences are 0x80, 0x01, 0xFF and
    // 0xFF, the last two being -1.
    uploaded.sample = {128, 129, 128, 127};
    uploaded.loopStart = 1;
    uploaded.loopEnd = 4;
    uploaded.looping = true;
    uploaded.volume = 48;
    uploaded.c2Rate = 16744;
    uploaded.finetune = 9;
    ImageInstrument notUsed;
    notUsed.sample = {1, 2, 3};
    // The flag is written out as it is and keeps the sample's three bytes out of the image. The
    // other two instruments keep the default, which appears as 1.
    notUsed.usedFlag = 2;
    ImageInstrument empty;
    contents.instruments = {uploaded, notUsed, empty};
    contents.patterns = {Bytes{}, Bytes{7, 8, 9}};
    return contents;
}

TEST(BuildModuleImage, WritesHeaderFieldsAtTheirOffsets) {
    const Bytes image = buildModuleImage(threeInstrumentContents());
    EXPECT_EQ(u16At(image, 4), 2u);        // mpID
    EXPECT_EQ(u16At(image, 42), 3u);       // songLength
    EXPECT_EQ(u16At(image, 44), 3u);       // numInstruments
    EXPECT_EQ(u16At(image, 46), 2u);       // numPatterns
    EXPECT_EQ(u16At(image, 48), 6u);       // numChannels
    EXPECT_EQ(u16At(image, 50), 0x0240u);  // flags
    EXPECT_EQ(image[53], 3);               // initialSpeed
    EXPECT_EQ(image[54], 140);             // initialTempo
    // A signed byte: 256 - 64 = 192 = 0xC0.
    EXPECT_EQ(image[57], 0xC0);            // channel 0 panning -64
    EXPECT_EQ(image[57 + 5], 40);          // channel 5 panning
    EXPECT_EQ(image[57 + 31], 0);          // unused channels stay centred
}

TEST(BuildModuleImage, PlacesEveryPartWhereTheLoaderWalksTo) {
    const Bytes image = buildModuleImage(threeInstrumentContents());
    // Each offset builds on the one before, since the parts are packed without gaps: orders at
    // 105, records at 108, pattern blocks at 300 and 302, used flags at 307 and samples at 310.
    // One part of the wrong size moves everything after it.
    const std::size_t orders = 105;
    const std::size_t records = orders + 3;
    const std::size_t firstBlock = records + 3 * 64;
    const std::size_t secondBlock = firstBlock + 2;  // an empty block takes its length word only
    const std::size_t usedFlags = secondBlock + 2 + 3;
    const std::size_t samples = usedFlags + 3;

    EXPECT_EQ(Bytes(image.begin() + orders, image.begin() + records), (Bytes{0, 1, 0}));

    const std::size_t first = records;
    EXPECT_EQ(u16At(image, first + 49), 4u);          // length
    EXPECT_EQ(u16At(image, first + 51), 1u);          // loopStart
    EXPECT_EQ(u16At(image, first + 53), 4u);          // loopEnd
    EXPECT_EQ(image[first + 55], 1);                  // looping
    EXPECT_EQ(image[first + 56], 48);                 // volume
    EXPECT_EQ(u32At(image, first + 57), 16744u);      // c2Rate
    EXPECT_EQ(image[first + 61], 9);                  // finetune
    // A loader therefore cannot tell from the length alone whether sample bytes follow; the used
    // flag decides that.
    EXPECT_EQ(u16At(image, records + 64 + 49), 3u);   // the unused sample keeps its length
    EXPECT_EQ(u16At(image, records + 128 + 49), 0u);  // the empty one has none

    EXPECT_EQ(u16At(image, firstBlock), 0u);
    EXPECT_EQ(u16At(image, secondBlock), 3u);
    EXPECT_EQ(Bytes(image.begin() + secondBlock + 2, image.begin() + usedFlags), (Bytes{7, 8, 9}));
    EXPECT_EQ(Bytes(image.begin() + usedFlags, image.begin() + samples), (Bytes{1, 2, 1}));
    // Comparing up to image.end() also proves that nothing follows the first instrument's four
    // bytes.
    EXPECT_EQ(Bytes(image.begin() + samples, image.end()), (Bytes{0x80, 0x01, 0xFF, 0xFF}));
}

TEST(DeltaEncode, StoresDifferencesModulo256FromZero) {
    struct Case {
        Bytes pcm, stored;
    };
    const Case cases[] = {
        {{0x80, 0x81, 0x80}, {0x80, 0x01, 0xFF}},
        {{0x00, 0xFF, 0x00, 0x7F}, {0x00, 0xFF, 0x01, 0x7F}},  // wraps both ways
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(deltaEncode(c.pcm), c.stored);
}

TEST(PackS3mPattern, WritesOnlyChannelsWithContentAndEndsEveryRow) {
    // Default cells are empty, so a row left alone packs to its single end byte.
    std::vector<std::array<S3mCell, 32>> rows(64);
    rows[0][0] = {0x45, 3, s3mNoVolume, 0, 0};        // F-4, instrument 3
    rows[0][2] = {s3mNoNote, 0, 40, 10, 0x37};        // volume 40, J37
    rows[1][3] = {s3mNoteCut, 0, s3mNoVolume, 0, 0};  // note cut alone
    const Bytes packed = packS3mPattern(rows, 4);

    // An entry's first byte is the channel plus flags: 0x20 for note and instrument, 0x40 for
    // volume, 0x80 for command and info. 0xC2 is thus channel 2 with volume and command but no
    // note. A 0 ends the row, and the 62 remaining rows are one 0 each.
    const Bytes firstRows = {0x20, 0x45, 3, 0xC2, 40, 10, 0x37, 0,  // row 0
                             0x23, 0xFE, 0, 0};                     // row 1
    ASSERT_EQ(packed.size(), firstRows.size() + 62);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + firstRows.size()), firstRows);
    EXPECT_EQ(Bytes(packed.begin() + firstRows.size(), packed.end()), Bytes(62, 0));
}

TEST(PackModPattern, EncodesEachEventFormAndOmitsTheEndOfAFullRow) {
    std::vector<std::array<ModCell, 32>> rows(64);
    rows[0][0] = {0x21, 18, 12, 40};  // note, instrument 18, set volume 40
    rows[0][1] = {0x10, 1, 0, 0};     // note and instrument only
    rows[1][1] = {0, 0, 0, 0x47};     // arpeggio: command 0 with info
    const Bytes packed = packModPattern(rows, 2);

    // The first byte is the channel plus 0x20 for a note and 0x40 for a command. Note 0x21,
    // instrument 18 and command 12 share two bytes: 0x21 * 2 plus the instrument's fifth bit gives
    // 0x43, and its low four bits with the command give 0x2C. Without a note, the command has a
    // byte of its own. Row 0 fills both channels, so no 0 follows it.
    const Bytes firstRows = {0x60, 0x43, 0x2C, 40, 0x21, 0x20, 0x10,  // row 0: full, no 0
                             0x41, 0,    0x47, 0};                    // row 1
    ASSERT_EQ(packed.size(), firstRows.size() + 62);
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + firstRows.size()), firstRows);
}

TEST(PackMtmTrack, WritesThreeBytesForEachOfTheRows) {
    std::vector<MtmCell> rows(64);
    rows[1] = {37, 20, 10, 0x0F};  // note 37, instrument 20, volume slide
    const Bytes packed = packMtmTrack(rows);
    ASSERT_EQ(packed.size(), 192u);
    // Instrument 20 is split across two bytes: 20 / 16 = 1 goes below the note in the first, and
    // the remainder 4 sits above effect 10 in the second, giving 0x4A. Row 0 is empty and still
    // takes three bytes.
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 6), (Bytes{0, 0, 0, 37 * 4 + 1, 0x4A, 0x0F}));
}

}  // namespace
