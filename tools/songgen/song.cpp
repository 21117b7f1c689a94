#include "song.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "instruments.h"
#include "score.h"

namespace songgen {
namespace {

// Tempo 116 at 6 ticks a row and 16 rows a bar plays 4/4 at 116 beats a minute; a pattern of
// four bars lasts 8.3 s.
constexpr std::uint8_t songTempo = 116;
constexpr std::uint8_t ticksPerRow = 6;

enum Channel : int {
    kickChannel,
    snareChannel,
    hatChannel,
    fxChannel,
    bassChannel,
    padChannel,  // and the two after it: three voices
    leadChannel = padChannel + 3,
    leadEchoChannel,
    boxChannel,
    boxEchoChannel,
    channelCount
};

// Wide where it helps the echoes answer from the other side; kick, snare and bass stay centred.
// clang-format off
constexpr std::array<std::int8_t, channelCount> channelPanning = {
//  kick snare hats  fx  bass  pad voices    lead  echo  box  echo
    0,   6,    28,  -24, 0,    -40, 0, 40,   -12,  36,   24,  -36,
};
// clang-format on

// Mix: the balance between the voices is written in small numbers, and `loud` brings it up to
// the level at which the song peaks between -3 and -1 dBFS on every card with no sample for the
// limiter (measured, see docs/music.md); the loudest voices reach 63, the top of the volume column.
constexpr std::uint8_t loud(int balance) {
    return static_cast<std::uint8_t>(std::min(63, balance * 10 / 3));
}
// The lead's dying notes slide down 3 a tick, as fast for their volume as 1 was for the balance.
constexpr std::uint8_t dieAway = 0x03;

// clang-format off
const Kit kickKit  = {{'K', {kick, loud(18)}},      {'k', {kick, loud(13)}}};
const Kit snareKit = {{'S', {snare, loud(21)}},     {'s', {snare, loud(12)}},
                      {'C', {clap, loud(20)}},      {'c', {clap, loud(13)}},
                      // A roll that grows: 1 is a whisper, 9 a full stroke.
                      {'1', {snare, loud(4)}},  {'2', {snare, loud(6)}},  {'3', {snare, loud(8)}},
                      {'4', {snare, loud(10)}}, {'5', {snare, loud(12)}}, {'6', {snare, loud(14)}},
                      {'7', {snare, loud(16)}}, {'8', {snare, loud(18)}}, {'9', {snare, loud(20)}}};
const Kit hatKit   = {{'H', {closedHat, loud(19)}}, {'h', {closedHat, loud(12)}},
                      {'O', {openHat, loud(15)}},   {'o', {openHat, loud(10)}}};
const Kit fxKit    = {{'X', {crash, loud(14)}},     {'x', {crash, loud(10)}},     {'R', {riser, loud(18)}}};
// clang-format on

constexpr std::uint8_t padVolume = loud(8);
const MelodyStyle leadStyle{.volume = loud(20), .dieAwaySlide = dieAway};
const MelodyStyle softLeadStyle{.volume = loud(13), .dieAwaySlide = dieAway};
const MelodyStyle boxStyle{.volume = loud(16), .vibrato = 0, .dieAwaySlide = dieAway};
const MelodyStyle softBoxStyle{.volume = loud(10), .vibrato = 0, .dieAwaySlide = dieAway};
const MelodyStyle bassStyle{.volume = loud(10), .vibrato = 0, .dieAwaySlide = dieAway};

std::string times(int count, std::string_view bar) {
    std::string out;
    for (int i = 0; i < count; ++i) out += std::string(bar) + " ";
    return out;
}

// --- The material -------------------------------------------------------------------------

constexpr std::string_view mainProgression = "Dm:16 Bb:16 Gm:16 A:16";

// The music box's rolling figure over the main progression, the first sound of the show.
constexpr std::string_view boxHook =
    "D5:2 A5:2 F5:2 A5:2 D6:2 A5:2 F5:2 A5:2 | D5:2 Bb5:2 F5:2 Bb5:2 D6:2 Bb5:2 F5:2 Bb5:2 | "
    "D5:2 Bb5:2 G5:2 Bb5:2 D6:2 Bb5:2 G5:2 Bb5:2 | C#5:2 A5:2 E5:2 A5:2 C#6:2 A5:2 E5:2 G5:2";

// The tune: a 3 + 3 + 2 call, then its answer that climbs to the top D and comes home.
constexpr std::string_view themeCall =
    "A4:3 D5:3 F5:2 A5:6 G5 F5 | G5:3 F5:3 D5:2 F5:8 | E5:3 D5:3 Bb4:2 D5:4 G5:4 | "
    "A5:6 G5:2 F5:2 E5:2 C#5:4";
constexpr std::string_view themeAnswer =
    "A4:3 D5:3 F5:2 A5:6 Bb5 A5 | D6~:6 C6:2 Bb5:2 A5:2 G5:4 | "
    "G5:3 F5:3 E5:2 F5:2 E5:2 D5:2 C#5:2 | D5\\:12 ^:4";
constexpr std::string_view answerProgression = "Dm:16 Bb:16 Gm:8 A:8 Dm:16";

// Shimmering chords: each struck tine runs through the chord by arpeggio, in the tune's rhythm.
constexpr std::string_view boxSparkleCall =
    "D6:6@J37 D6:6@J37 D6:4@J37 | D6:6@J38 D6:6@J38 D6:4@J38 | "
    "D6:6@J58 D6:6@J58 D6:4@J58 | C#6:6@J38 C#6:6@J38 C#6:4@J38";
constexpr std::string_view boxSparkleAnswer =
    "D6:6@J37 D6:6@J37 D6:4@J37 | D6:6@J38 D6:6@J38 D6:4@J38 | "
    "D6:8@J58 C#6:8@J38 | D6:16@J37";

constexpr std::string_view bassWalk = "D2:8 A1:8 | Bb1:8 F2:8 | G1:8 D2:8 | A1:8 E2:8";
constexpr std::string_view bassWalkHome = "D2:8 A1:8 | Bb1:8 F2:8 | G1:8 A1:8 | D2:16";

// Octave-jumping eighths with a skip before the last beat: the greetings' engine.
constexpr std::string_view bounceDm = "D2:2 D2:2 D3:2 D2:2 ^:1 D2:1 D3:2 C3:2 A2:2";
constexpr std::string_view bounceBb = "Bb1:2 Bb1:2 Bb2:2 Bb1:2 ^:1 Bb1:1 Bb2:2 A2:2 F2:2";
constexpr std::string_view bounceGm = "G1:2 G1:2 G2:2 G1:2 ^:1 G1:1 G2:2 F2:2 D2:2";
constexpr std::string_view bounceA = "A1:2 A1:2 A2:2 A1:2 ^:1 A1:1 A2:2 G2:2 E2:2";
constexpr std::string_view bounceC = "C2:2 C2:2 C3:2 C2:2 ^:1 C2:1 C3:2 Bb2:2 G2:2";
constexpr std::string_view bounceF = "F2:2 F2:2 F3:2 F2:2 ^:1 F2:1 F3:2 E3:2 C3:2";
constexpr std::string_view bounceGmA = "G1:2 G1:2 G2:2 G1:2 A1:2 A1:2 A2:2 A1:2";

std::string joinBars(std::initializer_list<std::string_view> bars) {
    std::string out;
    for (std::string_view bar : bars) out += std::string(bar) + " | ";
    return out;
}

// --- The patterns, in playing order --------------------------------------------------------

Pattern newPattern() {
    return Pattern(channelCount);
}

void leadWithEcho(Pattern& p, int row, std::string_view line, const MelodyStyle& style) {
    p.melody(leadChannel, lead, row, line, style);
    p.echo(leadChannel, leadEchoChannel, 3, 0, 40, style.volume);
}

void boxWithEcho(Pattern& p, int row, std::string_view line, const MelodyStyle& style) {
    p.melody(boxChannel, musicBox, row, line, style);
    p.echo(boxChannel, boxEchoChannel, 2, 3, 45, style.volume);
}

// Titles, first half: out of the dark, the music box turns and the strings bloom beneath it.
Pattern nightFalls() {
    Pattern p = newPattern();
    p.global(0, 'A', ticksPerRow);
    p.global(0, 'T', songTempo);
    p.drums(kickChannel, 0, "k", kickKit);
    p.drums(fxChannel, 0, "x", fxKit);
    p.chords(padChannel, 0, mainProgression, 0, true);
    for (int voice = 0; voice < 3; ++voice) p.ramp(padChannel + voice, 1, 40, 0, padVolume);
    boxWithEcho(p, 0, boxHook, boxStyle);
    p.melody(bassChannel, bass, 32, "G1:16 A1:16", bassStyle);
    p.drums(hatChannel, 48, "o.......o...o.o.", hatKit);
    return p;
}

// Titles, second half (two bars): the gates open, a roll and a rising rush on the dominant.
Pattern gatesOpen() {
    Pattern p = newPattern();
    p.chords(padChannel, 0, "Bb:16 A:16", padVolume, false);
    p.melody(bassChannel, bass, 0, "Bb1:16 A1:16", bassStyle);
    boxWithEcho(p, 0,
                "D5:2 Bb5:2 F5:2 Bb5:2 D6:2 Bb5:2 F5:2 Bb5:2 | "
                "C#5:2 A5:2 E5:2 A5:2 C#6:2 A5:2 E5:2 G5:2",
                boxStyle);
    p.drums(kickChannel, 0, "k...k...k...k...|K...K...K.K.K.K.", kickKit);
    p.drums(snareChannel, 0, "....1.......2...|3.3.4.4.56677899", snareKit);
    p.drums(hatChannel, 0, "..h...h...h...h.|..h...h.hhhhHhHh", hatKit);
    p.drums(fxChannel, 4, "R", fxKit);
    p.global(31, 'C', 0);
    return p;
}

// The carousel's beat under the paintings: half time, kick on one and the and of three.
void carouselBeat(Pattern& p, bool busyHats) {
    p.drums(kickChannel, 0, times(4, "K.........K....."), kickKit);
    p.drums(snareChannel, 0, times(4, "........s......."), snareKit);
    p.drums(hatChannel, 0, times(4, busyHats ? "h.h.h.H.h.h.h.o." : "..h...h...h...h."), hatKit);
}

// Paintings 1: the carousel turns.
Pattern carousel() {
    Pattern p = newPattern();
    p.drums(fxChannel, 0, "X", fxKit);
    carouselBeat(p, false);
    p.chords(padChannel, 0, mainProgression, padVolume, false);
    p.melody(bassChannel, bass, 0, bassWalk, bassStyle);
    boxWithEcho(p, 0, boxHook, boxStyle);
    return p;
}

// Paintings 2: the tune's call, answered by its own echo from the other side.
Pattern themeCalls() {
    Pattern p = newPattern();
    carouselBeat(p, true);
    p.chords(padChannel, 0, mainProgression, padVolume, false);
    p.melody(bassChannel, bass, 0, bassWalk, bassStyle);
    leadWithEcho(p, 0, themeCall, leadStyle);
    p.melody(boxChannel, musicBox, 0, boxSparkleCall, softBoxStyle);
    return p;
}

// Paintings 3: the answer climbs to the top and settles home.
Pattern themeAnswers() {
    Pattern p = newPattern();
    carouselBeat(p, true);
    p.drums(hatChannel, 48, "h.h.H.h.o.......", hatKit);
    p.chords(padChannel, 0, answerProgression, padVolume, false);
    p.melody(bassChannel, bass, 0, bassWalkHome, bassStyle);
    leadWithEcho(p, 0, themeAnswer, leadStyle);
    p.melody(boxChannel, musicBox, 0, boxSparkleAnswer, softBoxStyle);
    return p;
}

// Paintings 4: the hall of mirrors. No backbeat; the chords slide into each other, the music
// box wanders from side to side and the organ whistles long notes.
Pattern mirrors() {
    Pattern p = newPattern();
    p.drums(fxChannel, 0, "x", fxKit);
    p.drums(kickChannel, 0, times(2, "K...............|........k......."), kickKit);
    p.drums(hatChannel, 0, times(4, "..h...h...h...o."), hatKit);
    p.chords(padChannel, 0, "Bbmaj7:16 F:16 Gm7:16 Asus:8 A:8", padVolume, true);
    p.melody(bassChannel, bass, 0, "Bb1:16 F2:16 G1:16 A1:16", bassStyle);
    boxWithEcho(p, 0,
                "F5:2 A5:2 D6:4 C6:2 A5:2 F5:4 | C5:2 F5:2 A5:4 G5:2 F5:2 C5:4 | "
                "D5:2 G5:2 Bb5:4 A5:2 G5:2 D5:4 | E5:2 A5:2 D6:4 C#6:2 A5:2 E5:4",
                boxStyle);
    for (int row = 0; row < sound::rowsPerPattern; row += 8) {
        p.command(row + 1, boxEchoChannel, 'X', row % 16 == 0 ? 0x10 : 0x70);
    }
    leadWithEcho(p, 0, "-:8 F5:8 | A5:12 G5:4 | Bb5:12 A5:4 | E5:8 C#5\\:8", softLeadStyle);
    return p;
}

// Paintings 5: the crowd gathers. The bass starts to pump, the tune climbs, and a roll and a
// rush lead into the greetings.
Pattern gathering() {
    Pattern p = newPattern();
    p.drums(kickChannel, 0, times(3, "K...K...K...K...") + "K...K...K.K.KKKK", kickKit);
    p.drums(snareChannel, 0, times(2, "....s.......s...") + "....S.......S...|4.4.5.5.66778899",
            snareKit);
    p.drums(hatChannel, 0, times(2, "..h...h...h...h.") + times(2, "hhHhhhHhhhHhhhHh"), hatKit);
    p.drums(fxChannel, 32, "R", fxKit);
    p.chords(padChannel, 0, mainProgression, padVolume, false);
    p.melody(bassChannel, bass, 0,
             times(8, "D2:2") + times(8, "Bb1:2") + times(8, "G1:2") + times(8, "A1:2"), bassStyle);
    leadWithEcho(p, 0,
                 "D5:3 F5:3 A5:2 D6:8 | Bb5:3 A5:3 F5:2 D5:8 | G5:3 Bb5:3 D6:2 C6:4 Bb5:4 | "
                 "A5:6 C#6:2 E6:6 ^:2",
                 leadStyle);
    return p;
}

// The greetings' groove: four on the floor, snare and clap on the backbeat, open hats on the
// offbeats.
void grooveBeat(Pattern& p) {
    p.drums(kickChannel, 0, times(4, "K...K...K...K..k"), kickKit);
    p.drums(snareChannel, 0, times(3, "....S.......C...") + "....S.......C.s.", snareKit);
    p.drums(hatChannel, 0, times(4, "h.Oh h.Oh h.Oh h.Oh"), hatKit);
}

// Greetings 1: the tune's call over the groove.
Pattern grooveCall() {
    Pattern p = newPattern();
    p.drums(fxChannel, 0, "X", fxKit);
    grooveBeat(p);
    p.chords(padChannel, 0, mainProgression, padVolume, false);
    p.melody(bassChannel, bass, 0, joinBars({bounceDm, bounceBb, bounceGm, bounceA}), bassStyle);
    leadWithEcho(p, 0, themeCall, leadStyle);
    p.melody(boxChannel, musicBox, 0, boxHook, softBoxStyle);
    return p;
}

// Greetings 2: the answer.
Pattern grooveAnswer() {
    Pattern p = newPattern();
    grooveBeat(p);
    p.chords(padChannel, 0, answerProgression, padVolume, false);
    p.melody(bassChannel, bass, 0, joinBars({bounceDm, bounceBb, bounceGmA, bounceDm}), bassStyle);
    leadWithEcho(p, 0, themeAnswer, leadStyle);
    p.melody(boxChannel, musicBox, 0, boxSparkleAnswer, boxStyle);
    return p;
}

// Greetings 3: a bridge away from home, the tune turned into a riff that climbs to the fifth,
// with a fill and a rush into the credits.
Pattern grooveBridge() {
    Pattern p = newPattern();
    p.drums(kickChannel, 0, times(3, "K...K...K...K..k") + "K...K...K.K.K.K.", kickKit);
    p.drums(snareChannel, 0, times(3, "....S.......C...") + "....S...S.s.SsSS", snareKit);
    p.drums(hatChannel, 0, times(3, "h.Oh h.Oh h.Oh h.Oh") + "hhHhhhHhHHHHHHHH", hatKit);
    p.drums(fxChannel, 36, "R", fxKit);
    p.chords(padChannel, 0, "Bb:16 C:16 Dm:16 A:16", padVolume, false);
    p.melody(bassChannel, bass, 0, joinBars({bounceBb, bounceC, bounceDm, bounceA}), bassStyle);
    leadWithEcho(p, 0,
                 "F5:2 F5:2 D5:2 F5:2 Bb5:4 A5:2 G5:2 | G5:2 G5:2 E5:2 G5:2 C6:4 Bb5:2 A5:2 | "
                 "A5:2 A5:2 F5:2 A5:2 D6:6 C6:2 | C#6:4 D6:2 E6~:10",
                 leadStyle);
    boxWithEcho(p, 0,
                times(2, "D5:2 F5:2 Bb5:2 F5:2") + times(2, "E5:2 G5:2 C6:2 G5:2") +
                    times(2, "D5:2 F5:2 A5:2 F5:2") + times(2, "C#5:2 E5:2 A5:2 E5:2"),
                softBoxStyle);
    return p;
}

// Credits: the lift into the relative major, the tune up high.
Pattern creditsLift() {
    Pattern p = newPattern();
    p.drums(fxChannel, 0, "X...............|................|x", fxKit);
    p.drums(kickChannel, 0, times(4, "K...K...K...K.K."), kickKit);
    p.drums(snareChannel, 0, times(3, "....S.......C...") + "....S.......S.SS", snareKit);
    p.drums(hatChannel, 0, times(4, "hhOh hhOh hhOh hhOh"), hatKit);
    p.chords(padChannel, 0, "F:16 C:16 Bb:16 A:16", padVolume, false);
    p.melody(bassChannel, bass, 0, joinBars({bounceF, bounceC, bounceBb, bounceA}), bassStyle);
    leadWithEcho(p, 0,
                 "C6:3 A5:3 F5:2 C6:6 D6 C6 | G5:3 E5:3 C5:2 E5:4 G5:4 | "
                 "D6:3 C6:3 Bb5:2 A5:4 G5:4 | A5:6 C#6:2 E6:8",
                 leadStyle);
    boxWithEcho(
        p, 0,
        "C5:2 F5:2 A5:2 F5:2 C6:2 A5:2 F5:2 A5:2 | C5:2 E5:2 G5:2 E5:2 C6:2 G5:2 E5:2 G5:2 | "
        "D5:2 F5:2 Bb5:2 F5:2 D6:2 Bb5:2 F5:2 Bb5:2 | "
        "C#5:2 E5:2 A5:2 E5:2 C#6:2 A5:2 E5:2 A5:2",
        softBoxStyle);
    return p;
}

// Closing logo: the call once more, slower, and a last cadence that holds back the tempo.
Pattern farewell() {
    Pattern p = newPattern();
    p.drums(fxChannel, 0, "x", fxKit);
    p.drums(kickChannel, 0, times(3, "K.......K.......") + "K...............", kickKit);
    p.drums(snareChannel, 0, times(3, "........s......."), snareKit);
    p.drums(hatChannel, 0, times(3, "..h...h...h...h.") + "o...............", hatKit);
    p.chords(padChannel, 0, "Dm:16 Gm:16 A:16 Dm:16", padVolume, false);
    p.melody(bassChannel, bass, 0, "D2:8 A1:8 | G1:8 D2:8 | A1:8 E2:8 | D2:16", bassStyle);
    leadWithEcho(p, 0,
                 "A5:3 F5:3 D5:2 A4:8 | Bb4:3 D5:3 G5:2 F5:4 E5:4 | E5:6 C#5:2 E5:4 A4:4 | "
                 "D5\\:16",
                 leadStyle);
    p.melody(boxChannel, musicBox, 0,
             "D6:6@J37 D6:6@J37 D6:4@J37 | D6:6@J58 D6:6@J58 D6:4@J58 | "
             "C#6:6@J38 C#6:6@J38 C#6:4@J38 | D6:16@J37",
             softBoxStyle);
    // Ritardando over the last bar.
    p.global(52, 'T', 108);
    p.global(56, 'T', 100);
    p.global(60, 'T', 96);
    return p;
}

// Closing tail (two bars): the music box alone above a fading chord, then back to the start,
// where the night falls again.
Pattern lastLight() {
    Pattern p = newPattern();
    p.drums(kickChannel, 0, "k", kickKit);
    p.chords(padChannel, 0, "Dm:32", padVolume, false);
    for (int voice = 0; voice < 3; ++voice) p.ramp(padChannel + voice, 1, 30, padVolume, 0);
    p.melody(bassChannel, bass, 0, "D2:24 ^:8", bassStyle);
    p.ramp(bassChannel, 12, 23, bassStyle.volume, 0);
    boxWithEcho(p, 0, "D5:2 A5:2 F5:2 A5:2 D6:2 A5:2 F5:2 A5:2 | D6:16", softBoxStyle);
    p.global(31, 'C', 0);
    return p;
}

}  // namespace

sound::ImageContents makeSong() {
    sound::ImageContents song;
    song.mpID = 0;
    song.numChannels = channelCount;
    song.initialSpeed = ticksPerRow;
    song.initialTempo = songTempo;
    std::copy(channelPanning.begin(), channelPanning.end(), song.channelPanning.begin());
    song.instruments = makeInstruments();
    const Pattern patterns[] = {
        nightFalls(),  gatesOpen(),                                             // titles
        carousel(),    themeCalls(),   themeAnswers(), mirrors(), gathering(),  // paintings
        grooveCall(),  grooveAnswer(), grooveBridge(),                          // greetings
        creditsLift(),                                                          // credits
        farewell(),    lastLight(),                                             // closing logo
    };
    for (const Pattern& pattern : patterns) {
        song.orders.push_back(static_cast<std::uint8_t>(song.patterns.size()));
        song.patterns.push_back(pattern.pack());
    }
    return song;
}

std::vector<std::uint8_t> makeMusicImage() {
    return sound::buildModuleImage(makeSong());
}

}  // namespace songgen
