// libFuzzer entry point: each input is loaded as music.dat and played for a short slice on every
// card type.

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::playImage(data, size, fuzz::kFuzzSliceSeconds);
    return 0;
}
