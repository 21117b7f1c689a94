// libFuzzer entry point: each input is loaded as music.dat and played for a short slice on the
// card type its first header byte picks (the findings' replay plays every kept input on every
// card).

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::playImageOnItsCard(data, size, fuzz::kFuzzSliceSeconds);
    return 0;
}
