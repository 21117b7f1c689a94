// The MOD-type player, tick by tick: 4 channels, 3 ticks a row. C-1 (note 0x10) of instrument 1
// (finetune 0, volume 64) has period 856; instrument 2 has finetune 8 and volume 32.

#include "tick_cases.h"

namespace players_test {
namespace {

using sound::ModuleType;
// The high nibble is the octave and the low nibble the semitone, so 0x34 is octave 3, semitone 4,
// and 0x3B is octave 3, semitone 11.
constexpr int C1 = 0x10, D1 = 0x12, C2 = 0x20, E3 = 0x34, B3 = 0x3B;
// Command 14 carries a sub-command in the high nibble of its info byte and the argument in the low
// one: 0x13 is sub-command 1 with argument 3.
constexpr int extended = 14;

// Events read row, channel, note, instrument, command, info. The expected list holds one value per
// tick, so at 3 ticks a row its fourth value is tick 0 of row 1. The glide of 0x20 = 32 gives 856,
// 824, 792 on row 1; row 2's info 0 reuses 32, and since 792 - 32 = 760 would pass D-1 the period
// lands on 762.
TEST(ModPlayer, PitchCommandsTickByTick) {
    // C-1 and B-3 already sit on the normal limits, 856 and 113, so a single slide step shows the
    // clamp; flag 512 moves the limits out to 1712 and 28. Vibrato shows 856 twice because tick 0
    // does not move and tick 1 still reads the sine at 0.
    runTickCases(
        ModuleType::Mod,
        {
            {"1 02 slides up from tick 1", {{0, 0, C1, 1, 1, 0x02}}, {856, 854, 852}},
            {"1 02 stops at 113", {{0, 0, B3, 1, 1, 0x02}}, {113, 113, 113}},
            {"flag 512: 1 02 goes on to 28",
             {{0, 0, B3, 1, 1, 0x02}},
             {113, 111, 109},
             Field::period,
             512},
            {"2 03 stops at 856", {{0, 0, C1, 1, 2, 0x03}}, {856, 856, 856}},
            {"flag 512: 2 03 goes on to 1712",
             {{0, 0, C1, 1, 2, 0x03}},
             {856, 859, 862},
             Field::period,
             512},
            {"3 20 glides to D-1 (762) without restarting",
             {{0, 0, C1, 1}, {1, 0, D1, 0, 3, 0x20}, {2, 0, 0, 0, 3, 0x00}},
             {856, 856, 856, 856, 824, 792, 792, 762, 762}},
            {"4 48: sine x 8 / 128 from tick 1",
             {{0, 0, C1, 1, 4, 0x48}},
             {856, 856, 862, 867},
             Field::period,
             0,
             4},
            {"0 37 arpeggio: C, D#, G", {{0, 0, C1, 1, 0, 0x37}}, {856, 720, 570}},
            {"E1 3: fine slide up once, on tick 0",
             {{0, 0, C1, 1, extended, 0x13}},
             {853, 853, 853}},
            {"E2 3: fine slide down once", {{0, 0, C2, 1, extended, 0x23}}, {431, 431, 431}},
            {"E5 8: the note plays at finetune 8",
             {{0, 0, C1, 1, extended, 0x58}},
             {907, 907, 907}},
            {"instrument 2 brings finetune 8", {{0, 0, C1, 2}}, {907, 907, 907}},
            {"ED2 delays the note to tick 2", {{0, 0, C1, 1, extended, 0xD2}}, {0, 0, 856}},
            {"E-3 is T >> 3 = 169, not the published 170", {{0, 0, E3, 1}}, {169}},
        });
}

// Instrument 2 starts at volume 32, which leaves room to see a rise; instrument 1 starts at the
// ceiling of 64, so it serves the falling cases.
TEST(ModPlayer, VolumeCommandsTickByTick) {
    // Tremolo divides the same sine by 64 where vibrato divides by 128, so its steps are about
    // double: 12 and 22 (32 to 44 and 54) against 6 and 11. In the two-row cases the volume slide
    // starts at the fifth value, tick 1 of row 1.
    runTickCases(
        ModuleType::Mod,
        {
            {"A 01 slides down from tick 1",
             {{0, 0, C1, 1, 10, 0x01}},
             {64, 63, 62},
             Field::volume},
            {"A 10 slides up, held at 64", {{0, 0, C1, 2, 10, 0x10}}, {32, 33, 34}, Field::volume},
            {"C 50 counts as 64", {{0, 0, C1, 2, 12, 0x50}}, {64}, Field::volume},
            {"C 20 sets 32", {{0, 0, C1, 1, 12, 0x20}}, {32}, Field::volume},
            {"EA 2 fine up once", {{0, 0, C1, 2, extended, 0xA2}}, {34, 34, 34}, Field::volume},
            {"EB 2 fine down once", {{0, 0, C1, 2, extended, 0xB2}}, {30, 30, 30}, Field::volume},
            {"EC 1 cuts at tick 1", {{0, 0, C1, 1, extended, 0xC1}}, {64, 0, 0}, Field::volume},
            {"7 48 tremolo: sine x 8 / 64 from tick 1",
             {{0, 0, C1, 2, 7, 0x48}},
             {32, 32, 44, 54},
             Field::volume,
             0,
             4},
            {"5 01: glide goes on, volume slides from tick 1",
             {{0, 0, C1, 1}, {1, 0, D1, 0, 5, 0x01}},
             {64, 64, 64, 64, 63, 62},
             Field::volume},
            {"6 01: vibrato goes on, volume slides",
             {{0, 0, C1, 1, 4, 0x48}, {1, 0, 0, 0, 6, 0x01}},
             {64, 64, 64, 64, 63, 62},
             Field::volume},
            {"instrument alone resets the volume",
             {{0, 0, C1, 1, 12, 0x10}, {1, 0, 0, 1}},
             {16, 16, 16, 64},
             Field::volume},
        });
}

// Command 8 maps info 0x00 to 0x80 onto -64 to 64, with 0xA4 set apart for surround. E8 is not an
// even 8 per step: 0 gives -64 and 8 gives 0, but 14 gives 56 and not 14 * 8 - 64 = 48.
TEST(ModPlayer, PanningCommands) {
    runTickCases(ModuleType::Mod,
                 {
                     {"8 00 full left", {{0, 0, C1, 1, 8, 0x00}}, {-64}, Field::panning},
                     {"8 80 full right", {{0, 0, C1, 1, 8, 0x80}}, {64}, Field::panning},
                     {"8 A4 surround", {{0, 0, C1, 1, 8, 0xA4}}, {128}, Field::panning},
                     {"8 81 is ignored", {{0, 0, C1, 1, 8, 0x81}}, {0}, Field::panning},
                     {"E8 0 full left", {{0, 0, C1, 1, extended, 0x80}}, {-64}, Field::panning},
                     {"E8 8 centre", {{0, 0, C1, 1, extended, 0x88}}, {0}, Field::panning},
                     {"E8 E is 56", {{0, 0, C1, 1, extended, 0x8E}}, {56}, Field::panning},
                 });
}

// The F cases sit on row 1, so the first three values show the old setting and the fourth the new
// one; info up to 0x20 is a speed, from 0x21 a tempo. Command D reads its info as two decimal
// digits: 0x12 is row 12, and 0x70 is 70, cut to 63. EE 1 makes row 0 last 2 x 3 ticks, so row 1
// first shows in the seventh value.
TEST(ModPlayer, TimingAndRowCommands) {
    runTickCases(
        ModuleType::Mod,
        {
            {"F 00 is ignored", {{1, 0, 0, 0, 15, 0x00}}, {3, 3, 3, 3}, Field::speed},
            {"F 20 sets 32 ticks a row", {{1, 0, 0, 0, 15, 0x20}}, {3, 3, 3, 32}, Field::speed},
            {"F 21 sets tempo 33", {{1, 0, 0, 0, 15, 0x21}}, {125, 125, 125, 33}, Field::tempo},
            {"D 12: row 12 of the next position",
             {{0, 0, 0, 0, 13, 0x12}},
             {0, 0, 0, 12},
             Field::row},
            {"D 70: rows above 63 count as 63",
             {{0, 0, 0, 0, 13, 0x70}},
             {0, 0, 0, 63},
             Field::row},
            {"EE 1 plays the row twice as long",
             {{0, 0, C1, 1, extended, 0xE1}},
             {0, 0, 0, 0, 0, 0, 1},
             Field::row},
            {"E6 0 / E6 1 plays rows 0-1 twice",
             {{0, 0, 0, 0, extended, 0x60}, {1, 0, 0, 0, extended, 0x61}},
             {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 2},
             Field::row},
            {"B 00 with D 05: position 0, row 5",
             {{0, 0, 0, 0, 11, 0}, {0, 1, 0, 0, 13, 0x05}},
             {0, 0, 0, 5},
             Field::row},
        });
}

// The value recorded with a "play" call is the sample rate, a constant divided by the period in
// whole numbers: 3546895 / 856 = 4143 for 4 channels, 3579364 / 856 = 4181 for 6 and 8.
TEST(ModPlayer, RateConstantDependsOnTheChannelCount) {
    for (const auto& [channels, rate] :
         {std::pair{4, 3546895 / 856}, {6, 3579364 / 856}, {8, 3579364 / 856}}) {
        Song song;
        song.type = ModuleType::Mod;
        song.channels = channels;
        song.patterns = {{{0, 0, C1, 1}}};
        EXPECT_EQ(play(song, 1).device.values("play"), (std::vector<std::int64_t>{rate}))
            << channels;
    }
}

// Positions are the counter times 256. Each command 9 adds its value before the note starts and
// again after it, so later notes without the command start further in.
TEST(ModPlayer, SampleOffsetCounterGrowsTwice) {
    Song song;
    song.type = ModuleType::Mod;
    song.patterns = {{
        {0, 0, C1, 1, 9, 0x02},  // counter 2: starts at 512, then grows to 4
        {1, 0, C1, 0},           // no command 9: starts at 4 x 256
        {2, 0, C1, 0, 9, 0x00},  // info 0 reuses 2: counter 6, starts at 1536, then 8
        {3, 0, C1, 1},           // an instrument number resets the counter: from the start
    }};
    // 12 ticks are the four rows at 3 ticks each.
    const Played played = play(song, 12);
    EXPECT_EQ(played.device.values("position"), (std::vector<std::int64_t>{512, 1024, 1536}));
    // Four notes against three positions show that row 3 started from the beginning, with no
    // position set.
    EXPECT_EQ(played.device.values("play").size(), 4u);
}

TEST(ModPlayer, RetriggerRestartsTheSampleEveryXTicks) {
    Song song;
    song.type = ModuleType::Mod;
    // Six ticks a row leave room for two retriggers after the note; the 12 ticks played below are
    // exactly rows 0 and 1.
    song.speed = 6;
    song.patterns = {{{0, 0, C1, 1, extended, 0x92}, {1, 0, 0, 0, extended, 0x93}}};
    // Row 0: the note at tick 0, retriggers at 2 and 4. Row 1 (no note): at 0 and 3.
    EXPECT_EQ(play(song, 12).device.values("play").size(), 5u);
}

// Row 1 names instrument 2 without a note, and row 2 has a note without an instrument, so the two
// runs differ only in when instrument 2 reaches the device.
TEST(ModPlayer, DeferredInstrumentChangeWaitsForTheSample) {
    Song song;
    song.type = ModuleType::Mod;
    song.patterns = {{{0, 0, C1, 1}, {1, 0, 0, 2}, {2, 0, C1, 0}}};
    // With flag 256 the change is queued on the device at row 1, while the old sample is still
    // sounding.
    song.flags = 256;
    const Played deferred = play(song, 9);
    EXPECT_EQ(deferred.device.values("queue"), (std::vector<std::int64_t>{2}));
    // Tick 3 is the first tick of row 1: the volume of instrument 2 applies at once, even though
    // its sample is only queued.
    EXPECT_EQ(deferred.ticks[3].channels[0].volume, 32);

    song.flags = 0;  // the new instrument waits for the next note instead
    const Played plain = play(song, 9);
    EXPECT_TRUE(plain.device.values("queue").empty());
    EXPECT_EQ(plain.device.values("instrument"), (std::vector<std::int64_t>{1, 2}));
}

// The pattern is packed by hand here, to pin down the bytes the player must accept.
TEST(ModPlayer, FullRowHasNoClosingZero) {
    // Row 0: all four channels have an event, so no 0 follows; the 0 after it is row 1, empty;
    // row 2 holds a note on channel 2.
    Song song;
    song.type = ModuleType::Mod;
    // imageContents passes a speed other than 6 through a command in the patterns it packs. This
    // test puts in its own pattern, so it keeps 6, and rows start at ticks 0, 6 and 12.
    song.speed = 6;
    sound::ImageContents contents = imageContents(song);
    std::vector<std::uint8_t> block;
    for (int c = 0; c < 4; ++c) {
        // The first byte is the channel plus 0x20 for a note and instrument and 0x40 for an info
        // byte. The note follows doubled, then the instrument in the high nibble with the command
        // in the low one, here command 12, and last its info, volume 0x20 = 32.
        for (int b : {0x60 | c, C1 * 2, 0x10 | 12, 0x20})
            block.push_back(static_cast<std::uint8_t>(b));
    }
    block.push_back(0);
    for (int b : {0x20 | 2, C2 * 2, 0x10, 0}) block.push_back(static_cast<std::uint8_t>(b));
    // One 0 for each remaining empty row fills the pattern up to 64 rows.
    for (int row = 3; row < 64; ++row) block.push_back(0);
    contents.patterns = {block};
    std::vector<std::uint8_t> image = sound::buildModuleImage(contents);
    // Must be declared before the module: the module's deleter unloads it from this device, and
    // locals are destroyed in reverse order.
    RecordingDevice device;
    const LoadedModule module = loadOnto(image, device);
    ASSERT_NE(module, nullptr);
    sound::TrackerPlayer player(sound::Conventions::mod());
    std::vector<sound::TickTrace> ticks;
    player.setTraceSink([&](const sound::TickTrace& t) { ticks.push_back(t); });
    player.init(device);
    player.play(*module, 0, 0, 32767);
    for (int i = 0; i < 13; ++i) player.tick();
    EXPECT_EQ(ticks[0].channels[3].volume, 32);
    // Had the 0 been taken as the end of row 0, the note on channel 2 would have moved up to row 1
    // and this would read 428.
    EXPECT_EQ(ticks[6].channels[2].period, 856);  // row 1 changed nothing
    EXPECT_EQ(ticks[12].channels[2].period, 428);
}

TEST(ModPlayer, InstrumentNotUploadedStopsTheMusic) {
    // The loader refuses an image whose notes name an instrument it does not upload, so the
    // player is handed such a module directly.
    Song song;
    // The only note is on row 1, so row 0 shows the music running before the failure.
    song.type = ModuleType::Mod;
    sound::ImageInstrument instrument;
    instrument.sample.assign(100, 128);
    song.instruments = {instrument};
    song.patterns = {{{1, 0, C1, 1}}};
    // This runs after a normal load and before the player starts, so the loader's check has
    // already passed.
    const Played played = play(song, 20, [](sound::Module& m) {
        m.instruments[0].handle = 0;
        m.instruments[0].sample = nullptr;
    });
    EXPECT_EQ(played.error, sound::kiterr::invalidHandle);
    // Of the 20 ticks asked for, play stops at the first error; the failing fourth tick leaves no
    // trace.
    EXPECT_EQ(played.ticks.size(), 3u);  // row 0 played; the note on row 1 fails
}

}  // namespace
}  // namespace players_test
