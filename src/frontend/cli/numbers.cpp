#include "frontend/cli/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace frontend {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits, with one decimal point where allowed, after an optional minus sign.
bool looksNumeric(std::string_view text, bool allowPoint) {
    // Only one minus sign is dropped, so "--5" fails the digit check below.
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    // Needing a digit at both ends refuses "", "-", ".5" and "5.".
    if (text.empty() || !isDigit(text.front()) || !isDigit(text.back())) return false;
    const auto points = std::count(text.begin(), text.end(), '.');
    return std::all_of(text.begin(), text.end(), [](char c) { return isDigit(c) || c == '.'; }) &&
           (points == 0 || (allowPoint && points == 1));
}

std::string formatted(double value) {
    std::string text = std::to_string(value);
    // to_string writes six decimals, so 2.500000 becomes 2.5 and 240.000000 becomes "240.", which
    // then loses its point. The point stops the trimming before it reaches the zero of 240.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

std::string quoted(std::string_view text) {
    return text.empty() ? std::string("an empty value") : std::string(text);
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min,
                                             std::int64_t max) {
    // The sign is tested apart from the range because "-0" would otherwise pass as 0 where min is
    // 0.
    if (!looksNumeric(text, false) || (text.front() == '-' && min >= 0)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On overflow from_chars leaves value at 0, which could lie inside the range, so the error has
    // to be checked first.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<double> parseDecimalNumber(std::string_view text, double min, double max) {
    if (!looksNumeric(text, true) || (text.front() == '-' && min >= 0)) return std::nullopt;
    // Read digit by digit: the text is known to be digits and one point by now, and this needs
    // neither the locale's decimal point nor a floating-point from_chars (which not every
    // standard library has).
    const bool negative = text.front() == '-';
    // scale is the weight of the latest decimal place. For "2.5" value becomes 2, the point
    // switches to fractions, scale drops to 0.1 and 5 x 0.1 is added, giving 2.5.
    double value = 0, scale = 1;
    bool fraction = false;
    for (const char c : negative ? text.substr(1) : text) {
        if (c == '.') {
            fraction = true;
        } else if (fraction) {
            scale /= 10;
            value += (c - '0') * scale;
        } else {
            value = value * 10 + (c - '0');
        }
    }
    if (negative) value = -value;
    // A long enough run of digits overflows to infinity, which a range with an infinite max would
    // let through.
    if (!std::isfinite(value) || value < min || value > max) return std::nullopt;
    return value;
}

// A number with a minus sign where no negative one is taken is out of the range, not "no number".
std::string wholeNumberProblem(std::string_view text, std::int64_t min, std::int64_t max) {
    if (!looksNumeric(text, false)) return quoted(text) + " is not a whole number";
    return quoted(text) + " is not from " + std::to_string(min) + " to " + std::to_string(max);
}

std::string decimalNumberProblem(std::string_view text, double min, double max) {
    if (!looksNumeric(text, true)) return quoted(text) + " is not a number";
    return quoted(text) + " is not from " + formatted(min) + " to " + formatted(max);
}

}  // namespace frontend
