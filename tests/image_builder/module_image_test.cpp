// The reader of a module image: it gives back what the builder wrote, reads the mpID as a signed
// word even when nothing else of the image is there, and never reads past the image's end.

#include "sound/module_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "sound/image_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace sound;

TEST(ModuleImageReader, ReadsBackTheHeaderAndRecordsTheBuilderWrote) {
    ImageContents contents;
    contents.mpID = 1;
    contents.numChannels = 6;
    contents.flags = 0x8241;  // both bytes, and the top bit of the high one
    contents.initialSpeed = 3;
    contents.initialTempo = 250;
    contents.channelPanning[0] = -64;
    contents.channelPanning[31] = 40;
    contents.orders = {0, 1, 0};
    ImageInstrument first;
    // Length 300 and the loop points 258 and 299 do not fit in a byte, so a reader that drops or
    // swaps the high byte returns other numbers.
    first.sample = Bytes(300, 128);
    first.loopStart = 258;
    first.loopEnd = 299;
    first.looping = true;
    first.volume = 48;
    // Four different bytes, so any mix-up in their order changes the value.
    first.c2Rate = 0x12345678;
    first.finetune = 9;
    ImageInstrument second;
    second.sample = {1, 2};
    contents.instruments = {first, second};
    contents.patterns = {Bytes{}, Bytes{7, 8, 9}};
    const Bytes image = buildModuleImage(contents);

    const ModuleImageReader reader(image);
    const std::optional<ImageHeader> header = reader.header();
    // Must be fatal, because the lines below dereference the optional.
    ASSERT_TRUE(header);
    EXPECT_EQ(header->mpID, 1);
    EXPECT_EQ(reader.type(), ModuleType::Mod);
    EXPECT_EQ(header->songLength, 3);
    EXPECT_EQ(header->numInstruments, 2);
    EXPECT_EQ(header->numPatterns, 2);
    EXPECT_EQ(header->numChannels, 6);
    EXPECT_EQ(header->flags, 0x8241);
    EXPECT_EQ(header->initialSpeed, 3);
    EXPECT_EQ(header->initialTempo, 250);
    EXPECT_EQ(header->channelPanning, contents.channelPanning);
    EXPECT_EQ(reader.u8(ModuleImageReader::ordersOffset() + 1), 1);

    const std::optional<ImageRecord> record =
        reader.record(ModuleImageReader::recordOffset(*header, 0));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->length, 300);
    EXPECT_EQ(record->loopStart, 258);
    EXPECT_EQ(record->loopEnd, 299);
    EXPECT_EQ(record->looping, 1);
    EXPECT_EQ(record->volume, 48);
    EXPECT_EQ(record->c2Rate, 0x12345678u);
    EXPECT_EQ(record->finetune, 9);
    EXPECT_EQ(reader.record(ModuleImageReader::recordOffset(*header, 1))->length, 2);
}

TEST(ModuleImageReader, TheMpIdIsASignedWordReadEvenWithoutTheRestOfTheHeader) {
    // The word sits at offset 4, and an image has to hold both of its bytes. The ids 0, 1 and 2
    // name a type; any other value is still returned as a number but has no type. 257 and -32768
    // have the low bytes 1 and 0, so a reader that looks at one byte would take them for known
    // types.
    const struct {
        Bytes image;
        std::optional<std::int16_t> mpID;
        std::optional<ModuleType> type;
    } cases[] = {
        {{0, 0, 0, 0, 2, 0}, 2, ModuleType::Mtm},
        {{0, 0, 0, 0, 0, 0}, 0, ModuleType::S3m},
        {{0, 0, 0, 0, 3, 0}, 3, std::nullopt},
        {{0, 0, 0, 0, 0xFF, 0xFF}, -1, std::nullopt},
        {{0, 0, 0, 0, 0x00, 0x80}, -32768, std::nullopt},
        {{0, 0, 0, 0, 0x01, 0x01}, 257, std::nullopt},
        {{0, 0, 0, 0, 1}, std::nullopt, std::nullopt},  // ends inside the word
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Adds the image's bytes to a failure message, since the cases have no names.
        SCOPED_TRACE(::testing::PrintToString(c.image));
        const ModuleImageReader reader(c.image);
        EXPECT_EQ(reader.mpID(), c.mpID);
        EXPECT_EQ(reader.type(), c.type);
        // The images here hold six bytes at most, far fewer than a header needs, so the id must be
        // read without going through header().
        EXPECT_FALSE(reader.header());
    }
}

TEST(ModuleImageReader, APartThatEndsPastTheImageIsNotRead) {
    ImageContents contents;
    contents.orders = {0};
    contents.instruments = {ImageInstrument{}};
    contents.patterns = {Bytes{}};
    const Bytes whole = buildModuleImage(contents);
    // One order byte lies between the header and the only record, so the record ends at 105 + 1 +
    // 64 = 170.
    const std::size_t recordEnd = image_layout::headerSize + 1 + image_layout::recordSize;

    // The two sizes on either side of the limit: one byte short gives no header, and the exact
    // size gives one although nothing follows it.
    EXPECT_FALSE(ModuleImageReader({whole.data(), image_layout::headerSize - 1}).header());
    EXPECT_TRUE(ModuleImageReader({whole.data(), image_layout::headerSize}).header());
    // Only the record's last byte is missing. The header is complete, so dereferencing it on the
    // next line is valid.
    const ModuleImageReader cut({whole.data(), recordEnd - 1});
    EXPECT_FALSE(cut.record(ModuleImageReader::recordOffset(*cut.header(), 0)));
    // The image stops right after the record. Its pattern block and used flag are gone, yet the
    // record reads, because each part is checked against the end by itself.
    const ModuleImageReader full({whole.data(), recordEnd});
    EXPECT_TRUE(full.record(ModuleImageReader::recordOffset(*full.header(), 0)));
    EXPECT_FALSE(full.record(whole.size() + 1));  // an offset past the end is no record either
}

}  // namespace
