// The S3M-type player, tick by tick. C-4 of instrument 1 (c2Rate 8363) has period 1712 and
// volume 64; the song runs at 3 ticks a row unless a case says otherwise.

#include "tick_cases.h"

namespace players_test {
namespace {

using sound::ModuleType;
// A note byte holds the octave in its high four bits and the semitone in its low four, so D-4 is 4
// * 16 + 2 = 0x42. C-6 lies two octaves above C-4, which quarters the period: 1712 / 4 = 428.
constexpr int C4 = 0x40, D4 = 0x42, C6 = 0x60;
// Each command's number is its letter's place in the alphabet, from A = 1 to Z = 26; the info byte
// follows it in an event.
constexpr int A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, G = 7, H = 8, I = 9, J = 10, K = 11, L = 12,
              O = 15, Q = 17, R = 18, S = 19, T = 20, U = 21, V = 22, X = 24, Z = 26;

// A larger period is a lower note. Plain slides skip a row's first tick: E02 adds 2 * 4 = 8 at
// ticks 1 and 2, giving 1720 and 1728. An info with high digit F moves 4 units a step and one with
// E a single unit, once, on tick 0. G10 moves 16 * 4 = 64 units a tick and stops at its target:
// from 1584 a full step would reach 1520, so it ends at 1524.
TEST(S3mPlayer, PitchCommandsTickByTick) {
    // The length of the expected list decides how many ticks are played, so six values at 3 ticks
    // a row cover rows 0 and 1. After the field come the header flags and the speed. The vibrato
    // starts from a zero offset at tick 1; the 24 and 45 units that H48 adds at ticks 2 and 3
    // become 48 and 90 with flag 1, and 6 and 11 for U48.
    runTickCases(
        ModuleType::S3m,
        {
            {"E02 slides down 4 units per info step, from tick 1",
             {{0, 0, C4, 1, E, 0x02}},
             {1712, 1720, 1728}},
            {"EF2 fine slide: 8 units once, on the first tick",
             {{0, 0, C4, 1, E, 0xF2}},
             {1720, 1720, 1720}},
            {"EE2 extra-fine slide: 2 units once", {{0, 0, C4, 1, E, 0xE2}}, {1714, 1714, 1714}},
            {"F02 slides up", {{0, 0, C4, 1, F, 0x02}}, {1712, 1704, 1696}},
            {"FF1 fine slide up", {{0, 0, C4, 1, F, 0xF1}}, {1708, 1708, 1708}},
            {"E00 repeats the last info of any command: here F's 02",
             {{0, 0, C4, 1, F, 0x02}, {1, 0, 0, 0, E, 0x00}},
             {1712, 1704, 1696, 1696, 1704, 1712}},
            {"G10 glides 64 units a tick to D-4 (1524) without restarting, G00 goes on",
             {{0, 0, C4, 1}, {1, 0, D4, 0, G, 0x10}, {2, 0, 0, 0, G, 0x00}},
             {1712, 1712, 1712, 1712, 1648, 1584, 1584, 1524, 1524}},
            {"H48: sine x 8 / 32 from tick 1",
             {{0, 0, C4, 1, H, 0x48}},
             {1712, 1712, 1736, 1757},
             Field::period,
             0,
             4},
            {"flag 1: H48 at full depth, sine x 8 / 16",
             {{0, 0, C4, 1, H, 0x48}},
             {1712, 1712, 1760, 1802},
             Field::period,
             1,
             4},
            {"U48: a quarter of H's depth",
             {{0, 0, C4, 1, U, 0x48}},
             {1712, 1712, 1718, 1723},
             Field::period,
             0,
             4},
            {"J37: C, D#, G", {{0, 0, C4, 1, J, 0x37}}, {1712, 1440, 1140}},
            {"SD2 delays the note to tick 2", {{0, 0, C4, 1, S, 0xD2}}, {0, 0, 1712}},
            {"flag 16 holds C-6 (428) at 452", {{0, 0, C6, 1}}, {452, 452, 452}, Field::period, 16},
            {"without flag 16, C-6 keeps 428", {{0, 0, C6, 1}}, {428, 428, 428}},
            {"flag 16 holds slides too",
             {{0, 0, C6, 1, F, 0x10}},
             {452, 452, 452},
             Field::period,
             16},
            {"instrument 2 (c2Rate 16726) halves the period", {{0, 0, C4, 2}}, {856, 856, 856}},
            {"note 254 cuts the note",
             {{0, 0, C4, 1}, {1, 0, 254, 0}},
             {1712, 1712, 1712, 0, 0, 0}},
        });
}

// The traced volume already includes the global volume: V20 is 32 of 64, so a note at 64 reads 64
// * 32 / 64 = 32. A low digit F makes D a fine slide up when the high digit is not zero: D2F adds
// 2 once, whereas D0F takes off 15 at each tick after the first.
TEST(S3mPlayer, VolumeCommandsTickByTick) {
    // The seventh number of an event is the volume column; without it the note plays at its
    // instrument's 64. Tremor and Q13 run at speed 6 so that their whole cycle fits in one row:
    // I11 sounds for 1 + 1 ticks and is silent for 1 + 1. The last three cases start at 10, so a
    // reset to 64 can't be mistaken for a volume left alone.
    runTickCases(
        ModuleType::S3m,
        {
            {"D01 slides down from tick 1", {{0, 0, C4, 1, D, 0x01}}, {64, 63, 62}, Field::volume},
            {"flag 64: D01 acts on the first tick too",
             {{0, 0, C4, 1, D, 0x01}},
             {63, 62, 61},
             Field::volume,
             64},
            {"DF2 fine slide down, once", {{0, 0, C4, 1, D, 0xF2}}, {62, 62, 62}, Field::volume},
            {"D2F fine slide up, once", {{0, 0, C4, 1, D, 0x2F, 32}}, {34, 34, 34}, Field::volume},
            {"D0F is a plain slide down by 15",
             {{0, 0, C4, 1, D, 0x0F}},
             {64, 49, 34},
             Field::volume},
            {"D00 repeats the last info",
             {{0, 0, C4, 1, D, 0x02}, {1, 0, 0, 0, D, 0}},
             {64, 62, 60, 60, 58, 56},
             Field::volume},
            {"volume column 70 plays as 63",
             {{0, 0, C4, 1, 0, 0, 70}},
             {63, 63, 63},
             Field::volume},
            {"I11 tremor: on 2 ticks, off 2",
             {{0, 0, C4, 1, I, 0x11}},
             {64, 64, 0, 0, 64, 64},
             Field::volume,
             0,
             6},
            {"SC1 cuts at tick 1", {{0, 0, C4, 1, S, 0xC1}}, {64, 0, 0}, Field::volume},
            {"V20 halves every channel", {{0, 0, C4, 1, V, 0x20}}, {32, 32, 32}, Field::volume},
            {"V7F counts as 64", {{0, 0, C4, 1, V, 0x7F}}, {64, 64, 64}, Field::volume},
            {"R48 tremolo: sine x 8 / 64 from tick 1",
             {{0, 0, C4, 1, R, 0x48, 32}},
             {32, 32, 44, 54},
             Field::volume,
             0,
             4},
            {"Q13: every 3 ticks a retrigger, volume down 1",
             {{0, 0, C4, 1, Q, 0x13}},
             {64, 64, 64, 63, 63, 63},
             Field::volume,
             0,
             6},
            {"K01: vibrato goes on, volume slides",
             {{0, 0, C4, 1, H, 0x48}, {1, 0, 0, 0, K, 0x01}},
             {64, 64, 64, 64, 63, 62},
             Field::volume},
            {"L01: tone portamento goes on, volume slides",
             {{0, 0, C4, 1}, {1, 0, D4, 0, L, 0x01}},
             {64, 64, 64, 64, 63, 62},
             Field::volume},
            {"instrument alone resets the volume",
             {{0, 0, C4, 1, 0, 0, 10}, {1, 0, 0, 1}},
             {10, 10, 10, 64, 64, 64},
             Field::volume},
            {"instrument 200 (128 or more) changes nothing",
             {{0, 0, C4, 1, 0, 0, 10}, {1, 0, 0, 200}},
             {10, 10, 10, 10, 10, 10},
             Field::volume},
            {"instrument 3 (past the count) changes nothing",
             {{0, 0, C4, 1, 0, 0, 10}, {1, 0, 0, 3}},
             {10, 10, 10, 10, 10, 10},
             Field::volume},
        });
}

// Qx1 restarts the sample on every tick after the first; each x has its own volume rule.
TEST(S3mPlayer, RetriggerVolumeRules) {
    // clang-format off
    constexpr int afterOneAndTwo[16][2] = {  // from volume 30
        {30, 30}, {29, 28}, {28, 26}, {26, 22}, {22, 14}, {14,  0}, {20, 13}, {15,  7},
        {30, 30}, {31, 32}, {32, 34}, {34, 38}, {38, 46}, {46, 62}, {45, 64}, {60, 64},
    };
    // clang-format on
    for (int x = 0; x < 16; ++x) {
        // TickCase keeps only a pointer to its text, so this string has to stay alive until
        // runTickCases returns.
        const std::string what = "Q" + std::to_string(x) + "1 from 30";
        // The shift binds before the or, so x = 5 gives info 0x51. Two retriggers are needed to
        // see the limits: 30 - 16 = 14, then 14 - 16 stops at 0; for x = 14, 30 * 3 / 2 = 45, then
        // 67 stops at 64. Fractions are dropped, as x = 7 shows: 30, 15, 7.
        runTickCases(ModuleType::S3m, {{what.c_str(),
                                        {{0, 0, C4, 1, Q, x << 4 | 1, 30}},
                                        {30, afterOneAndTwo[x][0], afterOneAndTwo[x][1]},
                                        Field::volume}});
    }
}

// Panning runs from -64 (left) to 64 (right), and 128 lies outside that range to mark surround.
// X's info is shifted by 64, so 0x80 gives 128 - 64 = 64 and 0x81 is just past the end. The S8
// digits are not evenly spaced: 3 gives -64 + 3 * 8 = -40, but 7 gives 0 and not -8.
TEST(S3mPlayer, PanningCommands) {
    // A single expected value plays a single tick, so these commands must act on the row's first
    // tick. S87 follows an X00 on the row before, because a channel already at 0 could not show
    // that the command did anything.
    runTickCases(ModuleType::S3m,
                 {
                     {"X00 full left", {{0, 0, C4, 1, X, 0x00}}, {-64}, Field::panning},
                     {"X80 full right", {{0, 0, C4, 1, X, 0x80}}, {64}, Field::panning},
                     {"XA4 surround", {{0, 0, C4, 1, X, 0xA4}}, {128}, Field::panning},
                     {"X81 is ignored", {{0, 0, C4, 1, X, 0x81}}, {0}, Field::panning},
                     {"S80 from the nibble table", {{0, 0, C4, 1, S, 0x80}}, {-64}, Field::panning},
                     {"S87 centre",
                      {{0, 0, C4, 1, X, 0x00}, {1, 0, 0, 0, S, 0x87}},
                      {-64, -64, -64, 0},
                      Field::panning},
                     {"S89 is 16", {{0, 0, C4, 1, S, 0x89}}, {16}, Field::panning},
                     {"Z3 as S83", {{0, 0, C4, 1, Z, 0x03}}, {-40}, Field::panning},
                 });
}

// T reads its info as a plain number, 0x96 = 150, but C reads two decimal digits: 0x12 is row 1 *
// 10 + 2 = 12, and 0x70 is 70, past the last row. A02 already shortens the row it stands on.
TEST(S3mPlayer, TimingAndRowCommands) {
    // The loop, break and jump cases run at speed 1, so their lists are the rows in playing order.
    // The song has one position, so the position after a break is 0 again. B picks the position
    // and C the row, whichever channel comes first.
    runTickCases(
        ModuleType::S3m,
        {
            {"A02: two ticks a row", {{0, 0, C4, 1, A, 0x02}}, {0, 0, 1, 1, 2}, Field::row},
            {"A00 is ignored", {{0, 0, C4, 1, A, 0x00}}, {3, 3}, Field::speed},
            {"T96 sets tempo 150", {{0, 0, C4, 1, T, 0x96}}, {150}, Field::tempo},
            {"T20 (32 or less) is ignored", {{0, 0, C4, 1, T, 0x20}}, {125}, Field::tempo},
            {"SE1 plays the row twice as long",
             {{0, 0, C4, 1, S, 0xE1}},
             {0, 0, 0, 0, 0, 0, 1},
             Field::row},
            {"SB0 / SB1 plays rows 0-1 twice",
             {{0, 0, 0, 0, S, 0xB0}, {1, 0, 0, 0, S, 0xB1}},
             {0, 1, 0, 1, 2},
             Field::row,
             0,
             1},
            {"C12 breaks to row 12 of the next position",
             {{0, 0, 0, 0, C, 0x12}},
             {0, 12, 13},
             Field::row,
             0,
             1},
            {"C70 counts as row 63", {{0, 0, 0, 0, C, 0x70}}, {0, 63}, Field::row, 0, 1},
            {"B00 with C05: position 0, row 5",
             {{0, 0, 0, 0, B, 0}, {0, 1, 0, 0, C, 0x05}},
             {0, 5},
             Field::row,
             0,
             1},
            {"C05 then B00 on a later channel: still row 5",
             {{0, 0, 0, 0, C, 0x05}, {0, 1, 0, 0, B, 0}},
             {0, 5},
             Field::row,
             0,
             1},
        });
}

TEST(S3mPlayer, HeaderTempoAndSpeed) {
    Song song;
    song.tempo = 20;  // 32 or less: the song starts at 125
    song.speed = 9;
    // The first tick's trace already carries the header's values, so one tick is enough. Speed is
    // checked beside tempo to show that a refused tempo leaves it alone.
    const Played low = play(song, 1);
    EXPECT_EQ(low.ticks[0].tempo, 125);
    EXPECT_EQ(low.ticks[0].speed, 9);
    // 33 is the lowest tempo the header can set.
    song.tempo = 33;
    EXPECT_EQ(play(song, 1).ticks[0].tempo, 33);
}

TEST(S3mPlayer, OrderMarkersSkipAndEndTheSong) {
    // 0, 254, 1, 255, 2: pattern 0, pattern 1, then pattern 0 again; pattern 2 never plays.
    Song song;
    // With one tick a row and a break on row 0 of each pattern, every tick begins a new position,
    // so five ticks go through the order list two and a half times.
    song.speed = 1;
    song.orders = {0, 254, 1, 255, 2};
    const std::vector<Event> breakAtOnce{{0, 0, 0, 0, C, 0}};
    song.patterns = {breakAtOnce, breakAtOnce, breakAtOnce};
    std::vector<int> positions;
    // The range is a data member of the temporary that play returns, so binding it keeps the whole
    // Played alive through the loop; a reference returned by a function would not.
    for (const auto& t : play(song, 5).ticks) positions.push_back(t.position);
    // Positions are indexes into orders, not pattern numbers: 254 at index 1 is stepped over, and
    // 255 at index 3 sends the song back to index 0.
    EXPECT_EQ(positions, (std::vector<int>{0, 2, 0, 2, 0}));
}

TEST(S3mPlayer, PatternsPastTheCountPlayAsEmptyRows) {
    Song song;
    song.speed = 1;
    song.orders = {7, 0};
    song.patterns = {{{0, 0, C4, 1}}};
    // Position 0 takes 64 ticks for its 64 empty rows, numbered 0 to 63; the 65th tick reaches the
    // note at position 1.
    const Played played = play(song, 65);
    EXPECT_EQ(played.error, 0);
    EXPECT_EQ(played.ticks[63].channels[0].period, 0);
    EXPECT_EQ(played.ticks[64].position, 1);
    EXPECT_EQ(played.ticks[64].channels[0].period, 1712);
}

TEST(S3mPlayer, SongRepeatsAfterItsLastPosition) {
    Song song;
    song.speed = 1;
    song.orders = {0, 0};
    // Two positions of 64 rows at one tick a row take ticks 0 to 127, so tick 128 is the first of
    // the repeat.
    const Played played = play(song, 129);
    EXPECT_EQ(played.ticks[64].position, 1);
    EXPECT_EQ(played.ticks[128].position, 0);
    EXPECT_EQ(played.ticks[128].row, 0);
}

TEST(S3mPlayer, DeviceSeesNotesOffsetsAndRates) {
    Song song;
    // Row 0 starts the sample at 2 * 256 = 512, and the plain note on row 1 must not reuse that
    // offset. On row 2, F7F takes 127 * 4 = 508 units a tick off a period of 428, so one step is
    // enough to pass below 64.
    song.patterns = {{{0, 0, C4, 1, O, 0x02}, {1, 0, C4, 1}, {2, 0, C6, 1, F, 0x7F}}};
    const Played played = play(song, 9);
    const RecordingDevice& d = played.device;
    // The rate is 14317056 divided by the period, fraction dropped: 8362 for 1712 and 33451 for
    // 428. Comparing the whole list also shows that no other note was started on the channel.
    EXPECT_EQ(d.values("play"),
              (std::vector<std::int64_t>{14317056 / 1712, 14317056 / 1712, 14317056 / 428}));
    EXPECT_EQ(d.values("position"), (std::vector<std::int64_t>{512}));  // no counter here
    // Without flag 16 the channel's own period goes below 64; the device is sent 64.
    EXPECT_EQ(d.values("rate").back(), 14317056 / 64);
}

TEST(S3mPlayer, InstrumentWithoutC2RateSoundsNoNotes) {
    Song song;
    sound::ImageInstrument silent;
    silent.sample.assign(100, 128);
    // The period shrinks as c2Rate grows (8363 gives 1712, 16726 gives 856), so a rate of 0 has no
    // period to give; the note must not start and the traced period stays 0.
    silent.c2Rate = 0;
    // A list that is not empty replaces the two default instruments, so instrument 1 is this one.
    song.instruments = {silent};
    song.patterns = {{{0, 0, C4, 1}}};
    const Played played = play(song, 3);
    EXPECT_TRUE(played.device.values("play").empty());
    EXPECT_EQ(played.ticks[2].channels[0].period, 0);
}

TEST(S3mPlayer, GlobalVolumeScalesWhatTheDeviceIsSent) {
    Song song;
    // 48 * 16 / 64 = 12. The list must hold that one value: V has to act before the volume is sent
    // on the same tick, or an unscaled 48 would come first.
    song.patterns = {{{0, 0, C4, 1, V, 0x10, 48}}};
    EXPECT_EQ(play(song, 1).device.values("volume"), (std::vector<std::int64_t>{12}));
}

}  // namespace
}  // namespace players_test
