// libFuzzer entry point: each input is converted, and an image the loader refuses is a finding.

#include <cstdio>
#include <cstdlib>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string refusal = fuzz::convertedImageRefusal(data, size);
    if (!refusal.empty()) {
        std::fprintf(stderr, "the converter made an image the loader refuses: %s\n",
                     refusal.c_str());
        std::abort();
    }
    return 0;
}
