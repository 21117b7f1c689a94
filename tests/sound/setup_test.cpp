// The setup dialogue driven by scripted keys: which questions it asks, what each answer sets, and
// what the screen shows.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "kit_doubles.h"
#include "sound/kit_state.h"

namespace sound::testing {
namespace {

using Text = std::array<std::uint8_t, machine::textPageBytes>;

// The tests refer to these by index, so their order is fixed: 0 to 5 are titles of lists, 6 and 7
// the prompts of the two typed entries.
const char* const questionTitles[] = {
    "Select Sound Card",
    "Select Sound Card I/O Port Address",
    "Select Sound Card IRQ Number",
    "Select Sound Card DMA Channel Number",
    "Select mixing rate",
    "Select output mode",
    "Enter Sound Card I/O Port Address (in HEXADECIMAL)",
    "Enter Mixing Rate (in DECIMAL)",
};

// A cell of the text page takes two bytes, the character first and its attribute after it, so
// doubling the cell index picks out characters only.
std::string rowText(const Text& text, int row) {
    std::string s;
    for (int column = 0; column < machine::textColumns; ++column)
        s += static_cast<char>(
            text[static_cast<std::size_t>((row * machine::textColumns + column) * 2)]);
    return s;
}

// The question a screen asks: the title in its box's top line or its entry prompt.
std::string questionOn(const Text& text) {
    std::string asked;
    for (int row = 1; row < machine::textRows - 1; ++row)
        for (const char* title : questionTitles) {
            const std::string line = rowText(text, row);
            const auto at = line.find(title);
            // The title must end at a space or at the row's end. That alone doesn't settle it:
            // "Select Sound Card" also passes on a row reading "Select Sound Card IRQ Number".
            const bool whole = at != std::string::npos && (at + std::strlen(title) == line.size() ||
                                                           line[at + std::strlen(title)] == ' ');
            // The longest match wins, so in that case the 28-character title replaces the
            // 17-character one, whatever the order of the table.
            if (whole && std::strlen(title) > asked.size()) asked = title;
        }
    return asked;
}

struct SetupRun {
    // Neither of the results the tests expect, 0 for cancelled and 1 for completed.
    int result = -1;
    KitSettings settings;
    std::vector<Text> screens;  // each screen the dialogue showed, in order
    std::vector<std::string> questions;
    // Stays true only if the dialogue was active at each recorded screen.
    bool dialogueHeldTheKeyboard = true;
    Text before{}, after{};
};

// Plays a comma-separated list of key names into the dialogue and records what it shows. Each name
// must be one that keyFromName knows, as its result is dereferenced unchecked. The script may stop
// early: the tests count on the remaining questions then being answered with their preselected
// choices.
SetupRun runSetup(const std::string& keys, bool hostHasOutput = true) {
    machine::MachineConfig config;
    std::stringstream list(keys);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) config.scriptedKeys.push_back(*machine::keyFromName(name));
    machine::Machine m(config);
    machine::Bind bind(m);
    EventLog log;
    FakeAudioOut audio(log);
    audio.hostHasOutput = hostHasOutput;
    m.audio = &audio;
    m.text.fill(0x07);
    SetupRun run;
    m.onFrames = [&](std::int64_t, std::int64_t, const machine::Machine& state) {
        // A frame that shows the same screen again adds nothing, and neither does the untouched
        // background, so the first entry is the dialogue's own first screen.
        if (!run.screens.empty() && run.screens.back() == state.text) return;
        if (state.text == run.before) return;
        run.screens.push_back(state.text);
        run.dialogueHeldTheKeyboard = run.dialogueHeldTheKeyboard && state.dialogueActive();
        const std::string question = questionOn(state.text);
        // Moving the selection gives a new screen but the same question, so a run of equal
        // questions is kept as one.
        if (run.questions.empty() || run.questions.back() != question)
            run.questions.push_back(question);
    };
    // Must be taken before the dialogue starts, because the frame callback compares against it.
    run.before = m.text;
    // Tests that expect a setting to be still unset rely on starting from the defaults.
    soundKitDefaults();
    run.result = soundKitSetup();
    run.settings = kitSettings();
    run.after = m.text;
    EXPECT_FALSE(m.dialogueActive());
    return run;
}

// Each key is followed by a comma, so further keys can be appended directly: repeat("down", 2)
// gives "down,down,".
std::string repeat(const std::string& key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += key + ",";
    return keys;
}

const std::vector<std::string> cardPortIrqDma{questionTitles[0], questionTitles[1],
                                              questionTitles[2], questionTitles[3]};

TEST(Setup, EnterThroughoutTakesTheDetectedCardAndItsValues) {
    const SetupRun run = runSetup("");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.settings.cardType, 0);
    EXPECT_EQ(run.settings.port, 0x240);
    EXPECT_EQ(run.settings.irq, 11);
    EXPECT_EQ(run.settings.dma, 1);
    EXPECT_EQ(run.questions, cardPortIrqDma) << "the wavetable card mixes at its own rate";
    EXPECT_TRUE(run.dialogueHeldTheKeyboard);
    EXPECT_EQ(run.after, run.before) << "the screen is put back";
}

TEST(Setup, WithoutAHostOutputNoSoundIsPreselectedAndNeedsNothingMore) {
    const SetupRun run = runSetup("", false);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.settings.cardType, 10);
    EXPECT_EQ(run.questions, std::vector<std::string>{questionTitles[0]});
}

TEST(Setup, EscInTheFirstListCancelsEverything) {
    const SetupRun run = runSetup("esc");
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(run.settings.cardType.has_value()) << "init detects the card again";
}

TEST(Setup, EscInALaterListKeepsWhatWasConfirmed) {
    // Nine downs reach card 9, the two enters confirm card and port, and esc lands in the IRQ
    // list. A result of 0 therefore doesn't mean that the settings are untouched.
    const SetupRun run = runSetup(repeat("down", 9) + "enter,enter,esc");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.settings.cardType, 9);
    EXPECT_EQ(run.settings.port, 0x220);
    EXPECT_FALSE(run.settings.irq.has_value());
    EXPECT_EQ(run.questions.back(), questionTitles[2]);
}

TEST(Setup, HexadecimalPortEntryWithItsDigitLimitAndBackspace) {
    // The sixth choice of the port list opens the typed entry. It holds three digits: after 2, a,
    // b the c is refused, backspace removes the b, and f makes 2AF. Had the c been taken, the
    // result would be 2ABF.
    const SetupRun run = runSetup(repeat("down", 9) + "enter," + repeat("down", 5) +
                                  "enter,2,a,b,c,backspace,f,enter");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.settings.port, 0x2AF);
    EXPECT_EQ(run.settings.irq, 7);
    EXPECT_EQ(run.settings.mixingRateHz, 44100);
    EXPECT_EQ(run.settings.outputMode, cards::OutputMode::Stereo16);
    // The typed entry comes between the port and IRQ questions; the port list isn't asked again
    // after it.
    EXPECT_EQ(run.questions,
              (std::vector<std::string>{questionTitles[0], questionTitles[1], questionTitles[6],
                                        questionTitles[2], questionTitles[3], questionTitles[4],
                                        questionTitles[5]}));
}

TEST(Setup, EscInAnEntryAbandonsOnlyTheEntry) {
    // Unlike esc in a list, this drops just the typed 3 and moves on to the IRQ question, so the
    // run still ends with 1.
    const SetupRun run = runSetup(repeat("down", 9) + "enter," + repeat("down", 5) + "enter,3,esc");
    EXPECT_EQ(run.result, 1);
    EXPECT_FALSE(run.settings.port.has_value()) << "left as it was";
    EXPECT_EQ(run.settings.irq, 7) << "the dialogue went on";
}

TEST(Setup, DecimalRateEntryStaysBelow65536) {
    // Four enters answer card, port, IRQ and DMA, then one down reaches the typed rate. After 6553
    // another 6 would make 65536, so it is refused, and the a is no decimal digit.
    const SetupRun run =
        runSetup(repeat("down", 9) + "enter,enter,enter,enter,down,enter,6,5,5,3,6,a,enter");
    EXPECT_EQ(run.settings.mixingRateHz, 6553);
}

TEST(Setup, OutputModesAreThoseOfTheCard) {
    // The enters before "up" answer everything as far as the rate, so "up" moves within the output
    // mode list.
    const SetupRun pro = runSetup(repeat("down", 8) + "enter,enter,enter,enter,enter,up,enter");
    EXPECT_EQ(pro.settings.outputMode, cards::OutputMode::Mono8);
    // For card 5 the rate is the last question.
    const SetupRun first = runSetup(repeat("down", 5) + "enter");
    EXPECT_EQ(first.questions.back(), questionTitles[4]) << "one mode only: no question";
}

TEST(Setup, TheScreenShowsTitleHelpChoicesAndTheSelectedCard) {
    const SetupRun run = runSetup("");
    ASSERT_FALSE(run.screens.empty());
    const Text& screen = run.screens.front();
    EXPECT_NE(rowText(screen, 0).find("MIDAS Sound System v0.40a configuration"),
              std::string::npos);
    EXPECT_NE(rowText(screen, 24).find("Use arrows to select, Enter to confirm or Esc to cancel"),
              std::string::npos);
    for (const cards::CardType& card : cards::cardTypes) {
        int found = -1;
        for (int row = 1; row < 24; ++row)
            if (rowText(screen, row).find(card.name) != std::string::npos) found = row;
        ASSERT_GE(found, 0) << card.name;
        const auto column = rowText(screen, found).find(card.name);
        // The odd byte of the cell where the name starts, which is its colour attribute.
        const std::uint8_t attr = screen[static_cast<std::size_t>(
            (found * machine::textColumns + static_cast<int>(column)) * 2 + 1)];
        const bool selected = card.name == cards::cardTypes[0].name;
        // Checks both ways: the preselected card has the highlight and no other card does.
        EXPECT_EQ(attr == 0x1F, selected) << card.name;
    }
}

}  // namespace
}  // namespace sound::testing
