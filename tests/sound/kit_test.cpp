// The kit's life cycle and error paths, device detection, the cards' output formats and levels,
// and the stream timer that ticks the player.

#include <gtest/gtest.h>

#include <algorithm>

#include "kit_doubles.h"
#include "sound/devices/emulated_card.h"
#include "sound/kit_state.h"

namespace sound::testing {
namespace {

// Runs the sound kit against doubles that write their calls to a log, and checks that log, the
// exit code and the text on stderr. A life-cycle test initialises the kit, loads a module image,
// plays it and closes, with the player and image owned by the fixture. The detection and settings
// tests start the kit under different conditions and look at the device it ends with. The card and
// timer tests need no kit: they drive an EmulatedCard or a TickTimer directly.
class KitLifeCycleTest : public KitTest {
  protected:
    // The kit still holds the player, which dies before the base class closes the kit. A test
    // that ends the program leaves its module loaded, as a real run would at exit; with the kit
    // closed it cannot be freed through the kit any more.
    ~KitLifeCycleTest() override {
        soundKitClose();
        // A test that frees the module itself must set loaded back to null, or it would be freed a
        // second time here.
        if (!loaded) return;
        kitMemFree(loaded->patternTable);
        delete loaded;
    }

    // loaded is set before the play call, so the destructor can still free the module when
    // soundKitPlay ends the program.
    Module* initLoadAndPlay() {
        soundKitInit();
        loaded = loadModuleImage(image.data(), image.size(), &player);
        soundKitPlay(loaded, 0);
        return loaded;
    }
    Module* loaded = nullptr;
    // The loaded module points into these bytes, so they have to live as long as it does.
    std::vector<std::uint8_t> image = buildModuleImage(modContents());
    TestPlayer player{&log};
};

TEST_F(KitLifeCycleTest, StartsAndStopsInOrderWithTheOutputLocked) {
    Module* module = initLoadAndPlay();
    soundKitStop(module);
    freeModuleImage(module);
    loaded = nullptr;
    soundKitClose();
    // The player's calls sit between lock and unlock, so the output cannot tick the player halfway
    // through a start or a stop. Closing drops the source before it closes the device.
    const EventLog expected{
        "open",        "source",  // init: the first card answers and is serviced
        "music-start", "lock",   "player init", "player play",  "unlock",
        "music-stop",  "lock",   "player stop", "player close", "unlock",
        "lock",        "unlock", "no source",   "close",
    };
    EXPECT_EQ(log, expected);
}

// The first close follows a play without a stop, so it has to stop and close the player itself;
// the second must add nothing to the counts.
TEST_F(KitLifeCycleTest, CloseShutsDownWhatWasStartedOnceAtAnyStage) {
    initLoadAndPlay();
    soundKitClose();
    soundKitClose();
    const auto count = [&](const char* what) { return std::count(log.begin(), log.end(), what); };
    EXPECT_EQ(count("player stop"), 1);
    EXPECT_EQ(count("player close"), 1);
    EXPECT_EQ(count("close"), 1);

    log.clear();
    soundKitDefaults();
    soundKitClose();
    EXPECT_TRUE(log.empty()) << "nothing started, nothing shut down";
}

TEST_F(KitLifeCycleTest, KitErrorClosesTheKitAndExitsWithTheMessage) {
    initLoadAndPlay();
    machine_.mode = machine::VideoMode::Graphics320;
    EXPECT_EQ(exitCodeOf([] { kitError(kiterr::fileOpen); }), 1);
    EXPECT_EQ(stderrText, "MIDAS Error: Unable to open file\n");
    EXPECT_EQ(machine_.mode, machine::VideoMode::Text80);
    EXPECT_EQ(log.back(), "close");
    EXPECT_EQ(std::count(log.begin(), log.end(), "player close"), 1);
}

TEST_F(KitLifeCycleTest, FailingShutdownStepEndsAtOnceWithTheFatalLine) {
    initLoadAndPlay();
    // Set after the start, so the player first fails when the kit closes it. The device is closed
    // after the player, which is why its "close" is missing from the log.
    player.closeResult = kiterr::invalidChannel;
    EXPECT_EQ(exitCodeOf([] { soundKitClose(); }), 1);
    EXPECT_EQ(stderrText, "FATAL MIDAS uninitialization failure: Invalid channel number\n");
    EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 0) << "later steps do not run";
}

TEST_F(KitLifeCycleTest, PlayerRefusingToStartEndsTheProgram) {
    player.playResult = kiterr::channelsNotOpen;
    EXPECT_EQ(exitCodeOf([&] { initLoadAndPlay(); }), 1);
    EXPECT_EQ(stderrText, "MIDAS Error: Sound Device channels not open\n");
    EXPECT_EQ(log.back(), "close");
}

TEST_F(KitLifeCycleTest, PlayerErrorStopsTheMusicAdvancingButNotTheShow) {
    // Ticks count from 0, so a failure at tick 3 leaves the counter at 4, and the pull has to
    // return normally.
    player.failingTick = 3;
    initLoadAndPlay();
    audio.pull(44100);
    EXPECT_EQ(player.ticks, 4) << "ticks 0-3, then no more";
}

struct Detection {
    const char* what;
    bool hostHasOutput;
    bool opens;
    std::optional<int> chosenCard;
    int expectedCard;  // -1: init fails with a hardware failure
    // Counts attempts to open a host output, failed ones included: 5 when each card tried is
    // refused, 0 when the host has none.
    std::size_t opensTried;
};

TEST_F(KitTest, DetectionTriesTheCardsInOrderAndFallsBackToNoSound) {
    // Card 10 is No Sound, which needs no host output, so detection ends there instead of failing.
    // A card chosen in the settings gets no such fallback: card 8 without an output ends the
    // program.
    const Detection cases[] = {
        {"a host output finds the wavetable card", true, true, std::nullopt, 0, 1},
        {"no host output: No Sound", false, true, std::nullopt, 10, 0},
        {"an output that refuses every card", true, false, std::nullopt, 10, 5},
        {"a chosen card that opens", true, true, 8, 8, 1},
        {"a chosen card that does not", false, true, 8, -1, 0},
    };
    for (const Detection& c : cases) {
        soundKitDefaults();
        audio.hostHasOutput = c.hostHasOutput;
        audio.opens = c.opens;
        audio.opened.clear();
        stderrText.clear();
        kitSettings().cardType = c.chosenCard;
        const int code = exitCodeOf([] { soundKitInit(); });
        if (c.expectedCard < 0) {
            EXPECT_EQ(code, 1) << c.what;
            EXPECT_EQ(stderrText, "MIDAS Error: Sound Device hardware failure\n") << c.what;
        } else {
            ASSERT_NE(kitDevice(), nullptr) << c.what;
            EXPECT_EQ(kitDevice()->cardType(), c.expectedCard) << c.what;
        }
        EXPECT_EQ(audio.opened.size(), c.opensTried) << c.what;
        soundKitClose();
    }
}

TEST_F(KitTest, SetupValuesReplaceWhatTheDeviceDetects) {
    kitSettings().cardType = 9;
    soundKitInit();
    EXPECT_EQ(kitDevice()->hardware().port, 0x220);
    EXPECT_EQ(kitDevice()->hardware().irq, 7);
    EXPECT_EQ(kitDevice()->hardware().dma, 1);
    soundKitClose();

    // Two of the three values are set, which shows that they are replaced one by one: dma stays at
    // the 1 the device reports itself.
    kitSettings().port = 0x2AF;
    kitSettings().irq = 5;
    soundKitInit();
    EXPECT_EQ(kitDevice()->hardware().port, 0x2AF);
    EXPECT_EQ(kitDevice()->hardware().irq, 5);
    EXPECT_EQ(kitDevice()->hardware().dma, 1);
}

// The listener's choice of reading (the show's --interpolation) is made before the show starts
// the kit, whose defaults must not undo it; without one, each card reads as it did.
TEST_F(KitTest, TheChosenInterpolationOutlivesTheDefaultsAndElseEachCardKeepsItsOwn) {
    const struct {
        int cardType;
        std::optional<Interpolation> chosen;
        Interpolation plays;
    } cases[] = {
        {0, std::nullopt, Interpolation::Linear},             // the wavetable card
        {9, std::nullopt, Interpolation::Nearest},            // a mixing card
        {9, Interpolation::Cubic, Interpolation::Cubic},      // chosen for listening
        {0, Interpolation::Nearest, Interpolation::Nearest},  // any choice on any card
    };
    for (const auto& c : cases) {
        // Setting the choice after soundKitDefaults would hide a reset, so it comes first, as in
        // the show.
        chosenInterpolation() = c.chosen;
        soundKitDefaults();
        kitSettings().cardType = c.cardType;
        soundKitInit();
        EXPECT_EQ(kitDevice()->interpolation(), c.plays) << c.cardType;
        soundKitClose();
    }
}

struct CardOutput {
    int cardType;
    cards::OutputMode mode;
    int rateHz, channels, bits;
    int level;  // one full-scale centred channel at 0.3 of full scale, as the output carries it
};

TEST(Cards, EachCardPlaysItsFormatAtItsLevel) {
    using enum cards::OutputMode;
    // The two levels are the same loudness in two formats. Byte 255 is 127 above the centre, and
    // 0.3 of that is 38.1, so an unsigned 8-bit output reads 128 + 38 = 166; 9755 is about 38.1
    // times 256. Card 10 stays at the centre value 128.
    const CardOutput outputs[] = {
        {0, Stereo16, 44100, 2, 16, 9755}, {1, Stereo8, 44191, 2, 8, 166},
        {3, Mono16, 44191, 1, 16, 9755},   {4, Stereo16, 44100, 2, 16, 9755},
        {5, Mono8, 22222, 1, 8, 166},      {7, Mono8, 45454, 1, 8, 166},
        {8, Stereo8, 22727, 2, 8, 166},    {9, Mono8, 44100, 1, 8, 166},
        {10, Mono8, 44100, 1, 8, 128},
    };
    const std::vector<std::uint8_t> sample(40000, 255);
    for (const CardOutput& o : outputs) {
        EmulatedCard card(o.cardType, o.mode, 44100, {});
        EXPECT_EQ(card.format().rate, o.rateHz) << o.cardType;
        EXPECT_EQ(card.format().channels, o.channels) << o.cardType;
        EXPECT_EQ(card.format().bits, o.bits) << o.cardType;
        std::uint16_t handle = 0;
        card.addInstrument(sample.data(), 1, 40000, 0, 0, 64, 0, 0, &handle);
        card.openChannels(1);
        card.setChannelShare(0.3);
        card.setInstrument(0, handle);
        card.setPanning(0, panLeft);  // a mono card mixes both sides into one
        card.setPanning(0, 0);
        card.playSound(0, 8000);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(4 * card.format().bytesPerFrame()));
        card.render(out.data(), 4);
        // The last sample of the fourth frame, on a stereo card the right side's. Sixteen-bit
        // output is low byte first, and the cast gives the joined bytes their sign back.
        const int last = o.bits == 8
                             ? out.back()
                             : static_cast<std::int16_t>(out[out.size() - 2] | out.back() << 8);
        EXPECT_EQ(last, o.level) << cards::cardTypes[static_cast<std::size_t>(o.cardType)].name;
    }
}

// At tempo 125 a tick lasts 44100 / 50 = 882 frames, but 22222 / 50 = 444.44. With the fraction
// dropped, ticks of 444 frames would come 501 times in 222220 frames, so the expected 500 shows
// that it is carried along.
TEST(Timer, TicksAtTempoTimesTwoFifthsCountedInOutputFrames) {
    struct Case {
        int rateHz, tempoBpm, seconds, ticks;
    };
    for (const Case& c : {Case{44100, 125, 1, 50}, Case{22222, 125, 10, 500},
                          Case{45454, 150, 2, 120}, Case{8000, 33, 5, 66}}) {
        TickTimer timer(c.rateHz);
        int ticks = 0;
        for (std::int64_t frames = std::int64_t{c.rateHz} * c.seconds; frames > 0;) {
            // The first tick is due at frame 0 and one that falls on the end is not counted, so
            // one second at 50 Hz gives 50 ticks and not 51.
            if (timer.tickDue()) {
                ++ticks;
                timer.scheduleNext(c.tempoBpm);
            }
            const std::uint32_t run = std::min<std::int64_t>(frames, timer.framesToTick());
            timer.advance(run);
            frames -= run;
        }
        EXPECT_EQ(ticks, c.ticks) << c.rateHz << " Hz at " << c.tempoBpm;
    }
}

// 268 ticks at tempo 134 last exactly 5 s; rounded down to whole frames each tick is 822 frames
// instead of 822.76. At tempo 125 a tick is 882 whole frames either way.
TEST(Timer, WholeFrameTicksRoundEachTickDown) {
    struct Case {
        int tempoBpm, ticks;
        bool wholeFrames;
        std::uint64_t frames;
    };
    for (const Case& c : {Case{134, 268, false, 220500}, Case{134, 268, true, 268 * 822},
                          Case{125, 250, true, 220500}}) {
        TickTimer timer(44100);
        timer.setWholeFrameTicks(c.wholeFrames);
        std::uint64_t frames = 0;
        // The timer advances by exactly the length just scheduled, so frames adds up the ticks
        // alone. In whole frames 268 ticks come to 220296, which is 204 short of five seconds.
        for (int tick = 0; tick < c.ticks; ++tick) {
            timer.scheduleNext(c.tempoBpm);
            frames += timer.framesToTick();
            timer.advance(timer.framesToTick());
        }
        EXPECT_EQ(frames, c.frames) << c.tempoBpm << (c.wholeFrames ? " whole" : " exact");
    }
}

TEST_F(KitLifeCycleTest, ThePlayerTicksFromTheOutputStreamAndItsNoteSounds) {
    player.tempoBpm = 125;
    initLoadAndPlay();
    const std::vector<std::uint8_t> second = audio.pull(44100);
    EXPECT_EQ(player.ticks, 50);
    // A non-zero byte means sound only in a 16-bit format, where silence is zero; an 8-bit output
    // rests at 128.
    EXPECT_TRUE(std::any_of(second.begin(), second.end(), [](std::uint8_t b) { return b != 0; }));
}

}  // namespace
}  // namespace sound::testing
