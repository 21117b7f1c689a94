#include "frontend/tty/key_decoder.h"

namespace frontend::tty {

namespace {

constexpr char kEscape = '\x1b';

bool isCsiFinal(char c) {
    return c >= 0x40 && c <= 0x7E;
}

std::optional<machine::Key> keyOfByte(char c) {
    switch (c) {
        case '\r':
        case '\n':
            return machine::Key::Enter;
        case '\x7f':
        case '\b':
            return machine::Key::Backspace;
        default:
            return machine::keyFromChar(c);
    }
}

// Where an escape sequence in `s` (which starts with ESC) ends, or 0 while it is unfinished.
// ESC [ ... final and ESC O x are the forms terminals send for keys and answers; ESC with any
// other byte is Alt with that key, taken as both bytes.
std::size_t sequenceLength(std::string_view s) {
    if (s.size() < 2) return 0;
    if (s[1] == 'O') return s.size() >= 3 ? 3 : 0;
    if (s[1] != '[') return 2;
    for (std::size_t i = 2; i < s.size(); ++i)
        if (isCsiFinal(s[i])) return i + 1;
    return 0;
}

}  // namespace

void KeyDecoder::decodeSequence(std::string_view sequence, DecodedInput& out) {
    if (sequence == "\x1b[A" || sequence == "\x1bOA") {
        out.keys.push_back(machine::Key::Up);
    } else if (sequence == "\x1b[B" || sequence == "\x1bOB") {
        out.keys.push_back(machine::Key::Down);
    } else if (sequence == "\x1b[D" || sequence == "\x1bOD") {
        out.controls.push_back(Control::Back5);
    } else if (sequence == "\x1b[C" || sequence == "\x1bOC") {
        out.controls.push_back(Control::Forward5);
    } else if (sequence == "\x1b[5~") {
        out.controls.push_back(Control::PreviousScene);
    } else if (sequence == "\x1b[6~") {
        out.controls.push_back(Control::NextScene);
    } else if (sequence == "\x1b[H" || sequence == "\x1bOH" || sequence == "\x1b[1~" ||
               sequence == "\x1b[7~") {
        out.controls.push_back(Control::Restart);
    } else if (sequence == "\x1bOM") {
        out.keys.push_back(machine::Key::Enter);  // the keypad's Enter in application mode
    } else if (sequence.starts_with("\x1b[?2026;") && sequence.ends_with("$y")) {
        // 1: set, 2: reset; 0: unknown mode and 4: permanently reset mean it is not there.
        const char state = sequence.size() > 9 ? sequence[8] : '0';
        out.synchronizedOutput = state == '1' || state == '2';
    } else if (sequence.starts_with("\x1b[?") && sequence.ends_with("c")) {
        // ESC [ ? class ; attribute ; ... c: attribute 4 is sixel graphics.
        bool sixel = false;
        std::string_view rest = sequence.substr(3, sequence.size() - 4);
        for (bool first = true; !rest.empty(); first = false) {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            sixel = sixel || (!first && rest.substr(0, end) == "4");
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        out.sixel = sixel;
    }
}

void KeyDecoder::decodePending(DecodedInput& out, bool timedOut) {
    while (!pending_.empty()) {
        if (pending_[0] != kEscape) {
            if (pending_[0] == 'q' || pending_[0] == 'Q') out.quit = true;
            if (const auto key = keyOfByte(pending_[0])) out.keys.push_back(*key);
            if (const auto control = controlOfChar(pending_[0])) out.controls.push_back(*control);
            pending_.erase(0, 1);
            continue;
        }
        const std::size_t length = sequenceLength(pending_);
        if (length == 0) {
            if (!timedOut) return;
            // Nothing completed the sequence in time: a lone ESC is the Esc key; a cut-off
            // sequence is dropped.
            if (pending_.size() == 1) out.keys.push_back(machine::Key::Escape);
            pending_.clear();
            return;
        }
        decodeSequence(std::string_view(pending_).substr(0, length), out);
        pending_.erase(0, length);
    }
}

DecodedInput KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
    DecodedInput out;
    for (char c : bytes) {
        // An ESC while a sequence is unfinished starts a new one: the old one was Esc alone or
        // broken.
        if (c == kEscape && !pending_.empty()) decodePending(out, true);
        if (pending_.empty()) pendingSinceMs_ = nowMs;
        pending_ += c;
        if (pending_[0] != kEscape || sequenceLength(pending_) != 0) decodePending(out, false);
    }
    return out;
}

DecodedInput KeyDecoder::idle(std::int64_t nowMs) {
    DecodedInput out;
    if (!pending_.empty() && nowMs - pendingSinceMs_ >= escapeTimeoutMs) decodePending(out, true);
    return out;
}

}  // namespace frontend::tty
