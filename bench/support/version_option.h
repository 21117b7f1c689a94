#pragma once
// Every program answers --version, the benchmarks too: a figure is only worth as much as knowing
// which build printed it.

#include <cstdio>
#include <string>
#include <string_view>

#include "ntcarn_version.h"

namespace bench {

// True, with the version printed, when the one argument is --version or -V.
inline bool answeredVersion(int argc, char** argv, std::string_view program) {
    if (argc != 2) return false;
    const std::string_view arg = argv[1];
    if (arg != "--version" && arg != "-V") return false;
    const std::string text = ntcarn::versionText(program) + "\n";
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

}  // namespace bench
