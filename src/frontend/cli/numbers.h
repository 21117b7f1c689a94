#pragma once
// Numbers on a command line, read strictly: decimal digits only, a minus sign only where a range
// takes negative values, nothing before or after, and no value outside the range. The C library's
// readers are too forgiving for options: they skip spaces, take "+7", read "0x10" as 16 and wrap
// overflowing values around.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frontend {

// A whole number from min to max.
std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min,
                                             std::int64_t max);

// A number in decimal notation such as 12 or 2.5 (no exponent), from min to max.
std::optional<double> parseDecimalNumber(std::string_view text, double min, double max);

// What was wrong with a value: "abc is not a number", "300 is not from 24 to 240".
std::string wholeNumberProblem(std::string_view text, std::int64_t min, std::int64_t max);
std::string decimalNumberProblem(std::string_view text, double min, double max);

}  // namespace frontend
