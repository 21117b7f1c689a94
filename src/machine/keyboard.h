#pragma once
// The keys the show ever reads: the setup screens' arrows, Enter, Esc, Backspace, digits and the
// hexadecimal letters. Character keys carry their ASCII code; the others are named.

#include <cstdint>
#include <optional>
#include <string_view>

namespace machine {

enum class Key : std::uint16_t {
    Backspace = 8,
    Enter = 13,
    Escape = 27,
    Up = 0x100,
    Down,
};

// A digit or a letter a-f (either case) as a key; nothing for other characters.
std::optional<Key> keyFromChar(char c);
// The name --keys uses: "up", "down", "enter", "esc", "backspace", "0"-"9", "a"-"f".
std::optional<Key> keyFromName(std::string_view name);
// The character of a digit or letter key, or 0 for a named key.
char keyChar(Key k);

}  // namespace machine
