// The MTM-type player: 4 channels of tracks, 3 ticks a row. Note 12 (C of octave 1) of
// instrument 1 has period 856; instrument 2 has finetune 8 and volume 32.

#include "sound/players/periods.h"
#include "tick_cases.h"

namespace players_test {
namespace {

using sound::ModuleType;

// The expected lists are the MOD ones moved one tick earlier: a slide of 2 from 856 already shows
// 854 on tick 0. The glide reaches 824 and 792 on ticks 0 and 1 of row 1, then stops at 762
// instead of passing it to 760. Fine slides still act once. Notes are plain semitone counts here,
// so 12 is C of octave 1 and 14 the D above it.
TEST(MtmPlayer, SlidesActOnTheFirstTickToo) {
    runTickCases(ModuleType::Mtm,
                 {
                     {"1 02 from tick 0", {{0, 0, 12, 1, 1, 0x02}}, {854, 852, 850}},
                     {"2 02 from tick 0", {{0, 0, 12, 1, 2, 0x02}}, {858, 860, 862}},
                     {"1 02 stops at 45", {{0, 0, 63, 1, 1, 0x02}}, {45, 45, 45}},
                     {"3 20 glides from tick 0",
                      {{0, 0, 12, 1}, {1, 0, 14, 0, 3, 0x20}},
                      {856, 856, 856, 824, 792, 762}},
                     {"4 48 moves from tick 0", {{0, 0, 12, 1, 4, 0x48}}, {856, 862, 867}},
                     {"0 37 arpeggio is not among them: C on tick 0",
                      {{0, 0, 12, 1, 0, 0x37}},
                      {856, 720, 570}},
                     {"E1 3 fine slide once", {{0, 0, 12, 1, 14, 0x13}}, {853, 853, 853}},
                     {"instrument 2: finetune 8", {{0, 0, 12, 2}}, {907}},
                     {"A 01 from tick 0", {{0, 0, 12, 1, 10, 0x01}}, {63, 62, 61}, Field::volume},
                     {"7 48 from tick 0", {{0, 0, 12, 2, 7, 0x48}}, {32, 44, 54}, Field::volume},
                     {"5 01: glide and slide from tick 0",
                      {{0, 0, 12, 1}, {1, 0, 14, 0, 5, 0x01}},
                      {64, 64, 64, 63, 62, 61},
                      Field::volume},
                     {"C 20 sets 32", {{0, 0, 12, 1, 12, 0x20}}, {32}, Field::volume},
                     {"8 A4 surround", {{0, 0, 12, 1, 8, 0xA4}}, {128}, Field::panning},
                     {"D 01 breaks to row 1", {{0, 0, 12, 1, 13, 0x01}}, {0, 0, 0, 1}, Field::row},
                 });
}

TEST(MtmPlayer, PositionsReadTracksByChannel) {
    // Order entry 1 plays tracks 4 to 7: channel 1's note is in track 5.
    Song song;
    song.type = ModuleType::Mtm;
    // An order entry n starts at track n * 4, so entry 1 with channel 1 gives 1 * 4 + 1 = 5.
    song.orders = {1};
    // Pattern 0 has a different note on the same channel, so reading track 1 by mistake would give
    // another period.
    song.patterns = {{{0, 1, 24, 1}}, {{0, 1, 12, 1}}};
    const Played played = play(song, 1);
    EXPECT_EQ(played.ticks[0].channels[1].period, 856);
    EXPECT_EQ(played.device.values("play", 1), (std::vector<std::int64_t>{3579545 / 856}));
}

// The counter becomes 2 and stays there, so the second note, which has no command 9, starts at 2 x
// 256 = 512 again; the MOD type would start it at 1024.
TEST(MtmPlayer, SampleOffsetCounterGrowsOnce) {
    Song song;
    song.type = ModuleType::Mtm;
    song.patterns = {{{0, 0, 12, 1, 9, 0x02}, {1, 0, 12, 0}}};
    EXPECT_EQ(play(song, 6).device.values("position"), (std::vector<std::int64_t>{512, 512}));
}

}  // namespace
}  // namespace players_test
