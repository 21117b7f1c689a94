// The module image walk, in-place decoding and upload, and the refusal of damaged images.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "kit_doubles.h"
#include "sound/devices/emulated_card.h"
#include "sound/kit_state.h"

namespace sound::testing {
namespace {

namespace at = image_layout;

// Builds module images from described contents, loads them through loadModuleImage and checks what
// comes back. The good images show where the module's views point inside the image and which
// samples reach the device. The damaged ones have a field or a piece of content made wrong, and
// must end the program with the matching message and leave the image's bytes unchanged. The offset
// helpers follow the image's layout: header, orders, instrument records, then pattern blocks.
std::uint16_t read16(const std::vector<std::uint8_t>& image, std::size_t offset) {
    return static_cast<std::uint16_t>(image[offset] | image[offset + 1] << 8);
}
// Low byte first, matching read16: 60000 is 0xEA60 and goes in as 0x60, 0xEA. Values have to fit
// 16 bits, since higher bits are dropped.
void write16(std::vector<std::uint8_t>& image, std::size_t offset, unsigned value) {
    image[offset] = static_cast<std::uint8_t>(value & 0xFF);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
std::size_t recordAt(std::size_t songLength, int instrument) {
    return at::headerSize + songLength + at::recordSize * static_cast<std::size_t>(instrument);
}

class LoaderTest : public KitTest {
  protected:
    // The kit still holds the player, which dies before the base class closes the kit.
    ~LoaderTest() override { soundKitClose(); }

    // Loads the image from a heap block of exactly its size, so that AddressSanitizer sees any
    // read past its end; the exit code (-1 when it loads) and the block afterwards.
    int load(std::vector<std::uint8_t>& image) {
        soundKitDefaults();
        soundKitInit();
        stderrText.clear();
        auto block = std::make_unique<std::uint8_t[]>(image.size());
        std::copy(image.begin(), image.end(), block.get());
        const int code = exitCodeOf([&] {
            Module* module = loadModuleImage(block.get(), image.size(), &player);
            freeModuleImage(module);
        });
        // Copied back so that the caller can see what the loader changed in place, or that it
        // changed nothing.
        std::copy_n(block.get(), image.size(), image.begin());
        // The kit is closed while the block is still alive, because the device may have been given
        // samples inside it.
        soundKitClose();
        return code;
    }
    TestPlayer player;
};

TEST_F(LoaderTest, WalksTheImageDecodesInPlaceAndUploadsOnlyUsedSamples) {
    ImageContents contents = modContents();
    ImageInstrument a = contents.instruments[0];
    a.sample = {0x80, 0x81, 0x80};
    a.looping = false;
    ImageInstrument notUsed = a;
    notUsed.usedFlag = 2;
    notUsed.sample = {1, 2, 3, 4, 5};
    ImageInstrument empty = a;
    empty.sample.clear();
    ImageInstrument d = a;
    d.sample = {10, 20};
    contents.instruments = {a, notUsed, empty, d};
    std::vector<std::uint8_t> image = buildModuleImage(contents);

    soundKitInit();
    Module* module = loadModuleImage(image.data(), image.size(), &player);

    // Offsets worked out from the layout and not taken from the loader: after the orders come four
    // records, one pattern block with a 2-byte length in front, four flag bytes, and then samples
    // of 3 and 2 bytes.
    const std::size_t records = at::headerSize + contents.orders.size();
    const std::size_t block = records + 4 * at::recordSize;
    const std::size_t flags = block + 2 + contents.patterns[0].size();
    const std::size_t samples = flags + 4;
    // Orders, patterns and samples are views into the image and not copies, so the image must
    // outlive the module.
    EXPECT_EQ(module->orders.data(), image.data() + at::headerSize);
    ASSERT_EQ(module->patterns.size(), 1u);
    EXPECT_EQ(module->patterns[0].data(), image.data() + block + 2);
    EXPECT_EQ(module->patterns[0].size(), contents.patterns[0].size());
    ASSERT_EQ(module->instruments.size(), 4u);
    // Used flag 2 and length 0 take no sample bytes: the fourth sample follows the first.
    EXPECT_EQ(module->instruments[0].sample, image.data() + samples);
    EXPECT_EQ(module->instruments[3].sample, image.data() + samples + 3);
    EXPECT_EQ(module->instruments[1].sample, nullptr);
    EXPECT_EQ(module->instruments[2].sample, nullptr);
    const std::vector<std::uint8_t> decoded(image.begin() + samples, image.begin() + samples + 5);
    EXPECT_EQ(decoded, (std::vector<std::uint8_t>{0x80, 0x81, 0x80, 10, 20}));
    // Handle 0 marks an instrument that was not uploaded; the device numbers real ones from 1,
    // without a gap for those skipped.
    const std::uint16_t handles[] = {1, 0, 0, 2};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(module->instruments[j].handle, handles[j]) << "instrument " << j;
        // The handle is also written into the image, at byte 62 of the instrument's record.
        EXPECT_EQ(read16(image, recordAt(contents.orders.size(), j) + 62), handles[j]);
    }

    freeModuleImage(module);
    std::uint16_t handle = 0;
    const std::uint8_t byte = 128;
    // The module held handles 1 and 2, so a new upload would get 3 if they had not been returned.
    ASSERT_EQ(kitDevice()->addInstrument(&byte, 1, 1, 0, 0, 64, 0, 0, &handle), kiterr::ok);
    EXPECT_EQ(handle, 1) << "freeModuleImage gives the handles back";
}

TEST_F(LoaderTest, EmptyS3mBlockIsAnEmptyPatternAndTheNextBlockFollowsTwoBytesOn) {
    ImageContents contents = s3mContents();
    contents.instruments[0].usedFlag = 0;
    std::vector<std::array<S3mCell, 32>> rows(rowsPerPattern);
    rows[5][0] = S3mCell{0x30, 0, 20, 0, 0};
    contents.patterns = {{}, packS3mPattern(rows, contents.numChannels)};
    std::vector<std::uint8_t> image = buildModuleImage(contents);

    soundKitInit();
    Module* module = loadModuleImage(image.data(), image.size(), &player);

    const std::size_t firstBlock = at::headerSize + contents.orders.size() + at::recordSize;
    ASSERT_EQ(module->patterns.size(), 2u);
    EXPECT_EQ(module->patterns[0].size(), 64u) << "64 rows that end at once";
    EXPECT_TRUE(std::all_of(module->patterns[0].begin(), module->patterns[0].end(),
                            [](std::uint8_t b) { return b == 0; }));
    // One 2-byte length word belongs to the empty block and one to the second block, whose data
    // starts after both.
    EXPECT_EQ(module->patterns[1].data(), image.data() + firstBlock + 2 + 2);
    EXPECT_EQ(module->instruments[0].handle, 0) << "no instrument is uploaded";
    freeModuleImage(module);
}

TEST_F(LoaderTest, NoPatternsEndsWithTheKitsMemoryError) {
    ImageContents contents = s3mContents();
    contents.patterns.clear();
    std::vector<std::uint8_t> image = buildModuleImage(contents);
    EXPECT_EQ(load(image), 1);
    EXPECT_EQ(stderrText, "MIDAS Error: Invalid conventional memory block\n");
}

TEST_F(LoaderTest, DeviceOutOfHandlesEndsTheProgram) {
    ImageContents contents = modContents();
    // Here the refusal comes from the device, which runs out of handles part-way through the
    // upload, and not from a check of the image.
    contents.instruments.resize(300, contents.instruments[0]);
    std::vector<std::uint8_t> image = buildModuleImage(contents);
    EXPECT_EQ(load(image), 1);
    EXPECT_EQ(stderrText, "MIDAS Error: Out of instrument handles\n");
}

// An image and what is wrong with it. The fault is made either in the contents before building,
// with damage left null, or in the finished bytes by damage.
struct Damage {
    const char* what;
    ImageContents (*contents)();
    std::function<void(std::vector<std::uint8_t>&)> damage;
    KitError expected;
};

// Offsets in the one-instrument images of kit_doubles: the orders start at 105.
std::size_t firstRecord(const std::vector<std::uint8_t>& image) {
    // The song length is read from the image itself, so this must be called before that field is
    // overwritten.
    return at::headerSize + read16(image, at::songLength);
}
std::size_t firstBlock(const std::vector<std::uint8_t>& image) {
    return firstRecord(image) + at::recordSize * read16(image, at::numInstruments);
}

// Many values sit at the edge of a rule. At four bytes an entry 16384 patterns make a table of
// 65536 bytes, one more than 16 bits can count, while 16000 still fit and fail later, when the
// blocks run out. In 0x4C the octave is 4 and the semitone 12, where 0 to 11 are allowed. In 0x62
// and 0x22 the low five bits hold channel 2, and a song of two channels has 0 and 1.
const Damage damages[] = {
    {"mpID 3", modContents, [](auto& i) { write16(i, at::mpID, 3); }, kiterr::invalidModule},
    {"no channels", modContents, [](auto& i) { write16(i, at::numChannels, 0); },
     kiterr::invalidModule},
    {"33 channels", modContents, [](auto& i) { write16(i, at::numChannels, 33); },
     kiterr::invalidModule},
    {"empty song", modContents, [](auto& i) { write16(i, at::songLength, 0); },
     kiterr::invalidModule},
    {"order list past the end", modContents, [](auto& i) { write16(i, at::songLength, 60000); },
     kiterr::invalidModule},
    {"records past the end", modContents, [](auto& i) { write16(i, at::numInstruments, 900); },
     kiterr::invalidInstrument},
    {"blocks past the end", modContents, [](auto& i) { write16(i, at::numPatterns, 16000); },
     kiterr::invalidPatterns},
    {"pattern table over 16 bits", modContents, [](auto& i) { write16(i, at::numPatterns, 16384); },
     kiterr::invalidModule},
    {"block length past the end", modContents, [](auto& i) { write16(i, firstBlock(i), 65535); },
     kiterr::invalidPatterns},
    {"sample past the end", modContents,
     [](auto& i) { write16(i, firstRecord(i) + at::recordLength, 65535); },
     kiterr::invalidInstrument},
    {"loop end past the sample", modContents,
     [](auto& i) { write16(i, firstRecord(i) + at::recordLoopEnd, 65); },
     kiterr::invalidInstrument},
    {"loop start after loop end", modContents,
     [](auto& i) { write16(i, firstRecord(i) + at::recordLoopStart, 65); },
     kiterr::invalidInstrument},
    {"finetune 16", modContents, [](auto& i) { i[firstRecord(i) + at::recordFinetune] = 16; },
     kiterr::invalidInstrument},
    {"MOD order past the patterns", modContents, [](auto& i) { i[at::headerSize + 1] = 1; },
     kiterr::invalidModule},
    {"MOD channel 2 of 2", modContents, [](auto& i) { i[firstBlock(i) + 2] = 0x62; },
     kiterr::invalidPatterns},
    {"MOD flag bit 7", modContents, [](auto& i) { i[firstBlock(i) + 2] |= 0x80; },
     kiterr::invalidPatterns},
    {"MOD instrument not uploaded",
     [] {
         ImageContents contents = modContents();
         // The pattern still names the instrument, but with used flag 2 nothing was uploaded for
         // it to play.
         contents.instruments[0].usedFlag = 2;
         return contents;
     },
     nullptr, kiterr::invalidInstrument},
    {"MOD instrument past the last",
     [] {
         ImageContents contents = modContents();
         std::vector<std::array<ModCell, 32>> rows(rowsPerPattern);
         // Row 3 on the second channel asks for instrument 5 in a module that has one.
         rows[3][1] = ModCell{0x20, 5, 0, 0};
         contents.patterns = {packModPattern(rows, contents.numChannels)};
         return contents;
     },
     nullptr, kiterr::invalidInstrument},
    {"MOD pattern of 63 rows",
     [] {
         ImageContents contents = modContents();
         // The last byte is the zero that ends the 64th row, so without it the data stops after 63
         // whole rows; the zero added in the next case ends a 65th.
         contents.patterns[0].pop_back();
         return contents;
     },
     nullptr, kiterr::invalidPatterns},
    {"MOD pattern of 65 rows",
     [] {
         ImageContents contents = modContents();
         contents.patterns[0].push_back(0);
         return contents;
     },
     nullptr, kiterr::invalidPatterns},
    {"S3M channel 2 of 2", s3mContents, [](auto& i) { i[firstBlock(i) + 2] = 0x22; },
     kiterr::invalidPatterns},
    {"S3M semitone 12", s3mContents, [](auto& i) { i[firstBlock(i) + 3] = 0x4C; },
     kiterr::invalidPatterns},
    {"S3M song of skips only", s3mContents, [](auto& i) { i[at::headerSize] = 254; },
     kiterr::invalidModule},
    {"S3M instrument not uploaded",
     [] {
         ImageContents contents = s3mContents();
         contents.instruments[0].usedFlag = 0;
         return contents;
     },
     nullptr, kiterr::invalidInstrument},
    {"MTM instrument with no sample",
     [] {
         ImageContents contents = mtmContents();
         contents.instruments[0].sample.clear();
         contents.instruments[0].looping = false;
         return contents;
     },
     nullptr, kiterr::invalidInstrument},
    {"MTM track of 191 bytes", mtmContents, [](auto& i) { write16(i, firstBlock(i), 191); },
     kiterr::invalidPatterns},
    {"MTM order needing a third track", mtmContents, [](auto& i) { i[at::headerSize] = 1; },
     kiterr::invalidModule},
};

TEST_F(LoaderTest, DamagedImagesAreRefusedUntouchedWithTheirMessage) {
    for (const Damage& d : damages) {
        std::vector<std::uint8_t> image = buildModuleImage(d.contents());
        // Null where the contents were already built wrong; calling an empty std::function would
        // throw.
        if (d.damage) d.damage(image);
        const std::vector<std::uint8_t> before = image;
        EXPECT_EQ(load(image), 1) << d.what;
        EXPECT_EQ(stderrText, std::string("MIDAS Error: ") + kitErrorMessages[d.expected] + "\n")
            << d.what;
        // The checks come before decoding starts, so a refused image keeps its bytes. The
        // comparison works because load copies the block back.
        EXPECT_EQ(image, before) << d.what << ": nothing decoded";
    }
}

TEST_F(LoaderTest, EveryTruncationIsRefusedAndTheWholeImageLoads) {
    for (ImageContents (*contents)() : {s3mContents, modContents, mtmContents}) {
        const std::vector<std::uint8_t> whole = buildModuleImage(contents());
        for (std::size_t size = 0; size < whole.size(); ++size) {
            // Cuts run from size 0 to one byte short of whole. Each goes into a block of exactly
            // its size, so a missing bounds check shows as a read past the end.
            std::vector<std::uint8_t> image(whole.begin(), whole.begin() + static_cast<long>(size));
            ASSERT_EQ(load(image), 1) << "cut at " << size;
            // Which part is missed first depends on the cut, so just the common start of the
            // message is checked.
            ASSERT_TRUE(stderrText.starts_with("MIDAS Error: Invalid")) << stderrText;
        }
        std::vector<std::uint8_t> image = whole;
        // The uncut image has to load, or the refusals above would prove nothing.
        EXPECT_EQ(load(image), -1);
    }
}

}  // namespace
}  // namespace sound::testing
