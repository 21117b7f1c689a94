// Keys from the terminal's bytes: sequences, the lone Esc, and the synchronized-output answer.

#include "frontend/tty/key_decoder.h"

#include <gtest/gtest.h>

namespace {

using frontend::tty::KeyDecoder;
using machine::Key;

// These tests drive a KeyDecoder with byte strings and a millisecond clock passed in by hand, so
// nothing here really sleeps. This one checks the keys alone, gathered over all reads of a case,
// so it doesn't matter which read completes a sequence.
TEST(KeyDecoder, BytesAndSequencesBecomeKeys) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;  // each read 1 ms after the one before
        std::vector<Key> expected;
    } cases[] = {
        {"arrows, both forms",
         {"\x1b[A\x1b[B\x1bOA\x1bOB"},
         {Key::Up, Key::Down, Key::Up, Key::Down}},
        {"Enter as CR, LF or the keypad's", {"\r\n\x1bOM"}, {Key::Enter, Key::Enter, Key::Enter}},
        {"Backspace as DEL or BS", {"\x7f\b"}, {Key::Backspace, Key::Backspace}},
        {"digits and hex letters, either case",
         {"09afAF"},
         {Key('0'), Key('9'), Key('a'), Key('f'), Key('a'), Key('f')}},
        {"other keys and sequences are no key", {"xz\x1b[C\x1b[15~\x1b[1;5A"}, {}},
        {"a sequence split over reads", {"\x1b", "[", "B"}, {Key::Down}},
        {"Esc Esc", {"\x1b\x1b[A"}, {Key::Escape, Key::Up}},
        {"UTF-8 text is no key", {"é"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new decoder for each case, as unfinished bytes are kept between reads and would
        // otherwise run into the next case.
        KeyDecoder decoder;
        std::vector<Key> keys;
        std::int64_t now = 0;
        for (const std::string& read : c.reads) {
            // The split arrow arrives at 0, 1 and 2 ms: the first two reads add no key and the
            // third completes Down.
            const auto decoded = decoder.feed(read, now++);
            keys.insert(keys.end(), decoded.keys.begin(), decoded.keys.end());
        }
        // Nothing may be left pending without a call to idle(): in "Esc Esc" the second Esc byte
        // settles the first as a key, then starts the Up sequence.
        EXPECT_FALSE(decoder.waiting());
        // Sequences must be swallowed whole: the 1 and 5 inside "\x1b[15~" would be digit keys if
        // they leaked out.
        EXPECT_EQ(keys, c.expected);
    }
}

// Only the controls are compared here; keys decoded from the same bytes are not looked at.
TEST(KeyDecoder, TheLiveRunsControlsComeApartFromTheShowsKeys) {
    using frontend::Control;
    struct Case {
        const char* what;
        std::string read;
        std::vector<Control> expected;
    } cases[] = {
        {"left and right, both forms",
         "\x1b[D\x1b[C\x1bOD\x1bOC",
         {Control::Back5, Control::Forward5, Control::Back5, Control::Forward5}},
        {"page up and down", "\x1b[5~\x1b[6~", {Control::PreviousScene, Control::NextScene}},
        {"home in its four forms",
         "\x1b[H\x1bOH\x1b[1~\x1b[7~",
         {Control::Restart, Control::Restart, Control::Restart, Control::Restart}},
        {"letters and marks",
         " .pnrsiPNRSI",
         {Control::PauseOrPlay, Control::StepFrame, Control::PreviousScene, Control::NextScene,
          Control::Restart, Control::Snapshot, Control::StatusLine, Control::PreviousScene,
          Control::NextScene, Control::Restart, Control::Snapshot, Control::StatusLine}},
        {"the setup's keys and others are none", "\x1b[A09af\rxq\x1b[15~", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDecoder decoder;
        EXPECT_EQ(decoder.feed(c.read, 0).controls, c.expected);
    }
}

TEST(KeyDecoder, LoneEscIsTheEscKeyOnlyAfterItsTimeout) {
    KeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("\x1b", 1000).keys.empty());
    EXPECT_TRUE(decoder.waiting());
    // The limit is inclusive: one millisecond short of the timeout gives nothing, the exact
    // timeout gives Escape.
    EXPECT_TRUE(decoder.idle(1000 + KeyDecoder::escapeTimeoutMs - 1).keys.empty());
    EXPECT_EQ(decoder.idle(1000 + KeyDecoder::escapeTimeoutMs).keys, std::vector{Key::Escape});
    EXPECT_FALSE(decoder.waiting());
    // A cut-off sequence is not an Esc.
    decoder.feed("\x1b[", 2000);
    EXPECT_TRUE(decoder.idle(3000).keys.empty());
}

TEST(KeyDecoder, SynchronizedOutputAnswer) {
    struct Case {
        const char* answer;
        bool supported;
    } cases[] = {
        {"\x1b[?2026;1$y", true},
        {"\x1b[?2026;2$y", true},
        {"\x1b[?2026;0$y", false},
        {"\x1b[?2026;4$y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        KeyDecoder decoder;
        // The "1" typed right behind the answer must come out as the sole key, so none of the
        // answer's own digits, such as those of 2026, may count as typed.
        const auto decoded = decoder.feed(std::string(c.answer) + "1", 0);
        EXPECT_EQ(decoded.synchronizedOutput, c.supported);
        EXPECT_EQ(decoded.keys, std::vector{Key('1')});
    }
}

}  // namespace
