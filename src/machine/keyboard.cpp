/*
 * Maps characters and names to keys and back, with keyFromChar deciding for all three functions
 * what counts as a character key.
 */
#include "machine/keyboard.h"

#include <cctype>

namespace machine {

std::optional<Key> keyFromChar(char c) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))
        return static_cast<Key>(lower);
    return std::nullopt;
}

std::optional<Key> keyFromName(std::string_view name) {
    if (name == "up") return Key::Up;
    if (name == "down") return Key::Down;
    if (name == "enter") return Key::Enter;
    if (name == "esc") return Key::Escape;
    if (name == "backspace") return Key::Backspace;
    // Stricter than keyFromChar, which folds case: "A" is refused here, "a" accepted.
    if (name.size() == 1 && !std::isupper(static_cast<unsigned char>(name[0])))
        return keyFromChar(name[0]);
    return std::nullopt;
}

char keyChar(Key k) {
    const auto code = static_cast<std::uint16_t>(k);
    // The cast keeps the low byte, so without the range test a code like 0x130 would pass as '0'.
    return keyFromChar(static_cast<char>(code)) && code < 0x100 ? static_cast<char>(code) : 0;
}

}  // namespace machine
