#pragma once
// Bytes from a terminal in raw mode, turned into the keys the show reads. Arrows arrive as
// escape sequences (ESC [ A, or ESC O A in application mode), and Esc itself is the same ESC
// byte alone: a lone ESC counts as the Esc key only when nothing follows it within a short time,
// as a sequence's bytes arrive together. The terminal's answers to its queries (synchronized
// output, device attributes) arrive on the same stream and are picked out here too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/core/controls.h"
#include "machine/keyboard.h"

namespace frontend::tty {

struct DecodedInput {
    std::vector<machine::Key> keys;
    // Keys that only ever mean a control of the live run (Left, Right, PgUp, PgDn, Home, Space,
    // '.', p, n, r, s, i); Up and Down are keys above, controls only once the setup is over.
    std::vector<Control> controls;
    std::optional<bool> synchronizedOutput;  // the terminal's answer, once it came
    std::optional<bool> sixel;               // from the device attributes, once they came
    bool quit = false;                       // q: the user's way out, outside the setup screens
};

class KeyDecoder {
  public:
    // How long an ESC waits for the rest of a sequence.
    static constexpr std::int64_t escapeTimeoutMs = 50;

    // Decodes the bytes read at nowMs; an unfinished sequence waits for more.
    DecodedInput feed(std::string_view bytes, std::int64_t nowMs);
    // Called when no bytes came: an ESC left waiting past its time is the Esc key.
    DecodedInput idle(std::int64_t nowMs);
    // Whether an ESC waits for its sequence; the reader should look again within the timeout.
    bool waiting() const { return !pending_.empty(); }

  private:
    void decodePending(DecodedInput& out, bool timedOut);
    static void decodeSequence(std::string_view sequence, DecodedInput& out);

    std::string pending_;  // an escape sequence so far, starting with ESC
    std::int64_t pendingSinceMs_ = 0;
};

// The query whose answer tells whether the terminal has synchronized output.
inline constexpr std::string_view synchronizedOutputQuery = "\x1b[?2026$p";
// The primary device attributes query. Every terminal answers it, and answers in order, so its
// answer also says that no answer to an earlier query is still to come.
inline constexpr std::string_view deviceAttributesQuery = "\x1b[c";

}  // namespace frontend::tty
