#pragma once

#include <string_view>

namespace show {

// The /ver report: banner, host figures and one build line per module.
void printVersionReport();

// The report's line for a floating-point coprocessor class (0 none or unknown, 1 an 8087, 2 an
// 80287, 3 an 80387); empty for any other class, which prints no line at all.
std::string_view coprocessorLine(int coprocessorClass);

}  // namespace show
