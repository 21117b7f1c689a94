// One pass of a song as ntcarn-music renders it: played through the kit on the silent card,
// where the pass ends is read from the player's trace.

#include "music/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/pulled_audio_out.h"
#include "sound/devices/cards.h"
#include "sound/image_builder.h"

namespace {

struct ModEvent {
    int position, row, channel, command, info;
};

// A MOD-type song of two positions; every event is a command on an otherwise empty row.
std::vector<std::uint8_t> modSong(const std::vector<ModEvent>& events) {
    sound::ImageContents contents;
    contents.mpID = 1;
    contents.numChannels = 4;
    contents.orders = {0, 1};
    sound::ImageInstrument silence;
    silence.sample.assign(64, 128);
    contents.instruments = {silence};
    for (int p = 0; p < 2; ++p) {
        std::vector<std::array<sound::ModCell, 32>> rows(sound::rowsPerPattern);
        for (const ModEvent& e : events) {
            if (e.position != p) continue;
            sound::ModCell& cell = rows[static_cast<std::size_t>(e.row)][e.channel];
            cell.command = static_cast<std::uint8_t>(e.command);
            cell.info = static_cast<std::uint8_t>(e.info);
        }
        contents.patterns.push_back(sound::packModPattern(rows, contents.numChannels));
    }
    return sound::buildModuleImage(contents);
}

struct Pass {
    int rows = 0;   // rows started before the pass ended
    int ticks = 0;  // ticks played before it ended
};

Pass onePass(const std::vector<std::uint8_t>& image) {
    machine::PulledAudioOut out;
    music::PassWatch watch;
    Pass pass;
    bool done = false;
    music::KitSession session(out, {10}, image, [&](const sound::TickTrace& t) {
        if (done || (done = watch.seenAgain(t))) return;
        ++pass.ticks;
        if (t.tick == 0) ++pass.rows;
    });
    std::vector<std::uint8_t> block(256);
    for (int i = 0; i < 20000 && !done; ++i) session.card().render(block.data(), block.size());
    EXPECT_TRUE(done) << "the pass never ended";
    return pass;
}

constexpr int extended = 14, jump = 11, loopCommand = 0x60, delayCommand = 0xE0;

TEST(OnePass, LoopsAndDelaysArePartOfThePassAndAJumpBackEndsIt) {
    // Position 0: an outer loop over rows 0-6 (channel 0) twice round, holding an inner loop
    // over rows 2-4 (channel 1) three times round, and a row delayed by two rows inside both.
    // Position 1 jumps back to position 0 from its row 10.
    const std::vector<ModEvent> nested{
        {0, 0, 0, extended, loopCommand},      {0, 2, 1, extended, loopCommand},
        {0, 3, 2, extended, delayCommand | 2}, {0, 4, 1, extended, loopCommand | 2},
        {0, 6, 0, extended, loopCommand | 1},  {1, 10, 0, jump, 0},
    };
    const int loopRows = 2 * (2 + 3 * 3 + 2);  // rows 0-1, 2-4 three times, 5-6; twice over
    const int delayedRows = 2 * 3 * 2;         // row 3 lasts three rows each time it plays
    const Pass pass = onePass(modSong(nested));
    EXPECT_EQ(pass.rows, loopRows + (64 - 7) + 11);
    EXPECT_EQ(pass.ticks, 6 * (pass.rows + delayedRows));
}

TEST(OnePass, WithoutLoopsEveryRowOnce) {
    const Pass plain = onePass(modSong({}));
    EXPECT_EQ(plain.rows, 2 * 64);
    const Pass jumped = onePass(modSong({{1, 10, 0, jump, 0}}));
    EXPECT_EQ(jumped.rows, 64 + 11);
}

// An S3M-type song whose channels all strike a full-scale square wave at full volume on the
// first row, in phase: far more than any output can carry.
std::vector<std::uint8_t> everyChannelAtFullVolume(int channels) {
    sound::ImageContents contents;
    contents.mpID = 0;
    contents.numChannels = static_cast<std::uint16_t>(channels);
    contents.orders = {0};
    sound::ImageInstrument square;
    for (int i = 0; i < 4000; ++i) square.sample.push_back((i / 20) % 2 ? 255 : 0);
    square.looping = true;
    square.loopEnd = 4000;
    contents.instruments = {square};
    for (int c = 0; c < channels; ++c)
        contents.channelPanning[c] = c % 3 == 0 ? 0 : c % 3 == 1 ? -64 : 64;
    std::vector<std::array<sound::S3mCell, 32>> rows(sound::rowsPerPattern);
    for (int c = 0; c < channels; ++c) rows[0][c] = {0x40, 1, 64, 0, 0};
    contents.patterns = {sound::packS3mPattern(rows, channels)};
    return sound::buildModuleImage(contents);
}

std::vector<std::uint8_t> render(const std::vector<std::uint8_t>& image,
                                 const music::CardChoice& card, std::size_t frames,
                                 std::size_t block) {
    machine::PulledAudioOut out;
    music::KitSession session(out, card, image, nullptr);
    const std::size_t frameBytes = session.card().format().bytesPerFrame();
    std::vector<std::uint8_t> bytes(frames * frameBytes);
    for (std::size_t at = 0; at < frames; at += block)
        session.card().render(bytes.data() + at * frameBytes, std::min(block, frames - at));
    return bytes;
}

TEST(CardOutput, EveryChannelAtFullVolumeClipsNoSampleOnAnyCard) {
    using sound::cards::OutputMode;
    const std::vector<std::uint8_t> image = everyChannelAtFullVolume(16);
    for (int type = 0; type < sound::cards::cardTypeCount; ++type) {
        const sound::cards::CardType& card =
            sound::cards::cardTypes[static_cast<std::size_t>(type)];
        if (card.device == sound::cards::DeviceId::NoSound) continue;
        for (int m = 0; m < sound::cards::outputModeCount; ++m) {
            const auto mode = static_cast<OutputMode>(m);
            if (!sound::cards::supports(card, mode)) continue;
            const int bits = sound::cards::outputModes[static_cast<std::size_t>(m)].bits;
            const std::vector<std::uint8_t> bytes = render(image, {type, 44100, mode}, 22050, 512);
            std::size_t atFullScale = 0, loud = 0;
            if (bits == 8) {
                for (std::uint8_t b : bytes) {
                    atFullScale += b == 0 || b == 255;
                    loud += b < 32 || b > 224;
                }
            } else {
                for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                    const int v = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
                    atFullScale += v >= 32767 || v <= -32767;
                    loud += std::abs(v) > 28000;
                }
            }
            EXPECT_EQ(atFullScale, 0u) << card.name << ", " << sound::cards::outputModes[m].name;
            EXPECT_GT(loud, bytes.size() / 4) << card.name << ": the square wave is still loud";
        }
    }
}

TEST(CardOutput, OneLongRenderEqualsTheSameInShortBlocks) {
    const std::vector<std::uint8_t> image = everyChannelAtFullVolume(12);
    for (const music::CardChoice& card : {music::CardChoice{0}, music::CardChoice{8}}) {
        const std::vector<std::uint8_t> whole = render(image, card, 44100, 44100);
        for (std::size_t block : {1u, 37u, 1000u})
            EXPECT_EQ(render(image, card, 44100, block), whole) << card.cardType << ", " << block;
    }
}

}  // namespace

// An image is read no further than its header can describe: a file of gigabytes behind a small
// header costs what the image costs, and what is read is what the loader reads.
TEST(ImageFile, IsReadNoFurtherThanItsHeaderCanDescribe) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("ntcarn-image-file-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path path = dir / "music.dat";
    const std::vector<std::uint8_t> whole = modSong({{0, 0, 0, 0xF, 6}});
    music::writeFile(path.string(), whole);
    // A gigabyte of nothing after it (sparse: no disk is used).
    fs::resize_file(path, std::uintmax_t{1} << 30);
    const std::vector<std::uint8_t> read = music::readImageFile(path.string());
    EXPECT_GE(read.size(), whole.size());
    EXPECT_LT(read.size(), std::size_t{1} << 20);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), read.begin()));
    EXPECT_EQ(music::loaderRefusal(read), "");
    fs::remove_all(dir);
}
