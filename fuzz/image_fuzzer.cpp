// libFuzzer entry point: each input is loaded as music.dat and played on every card type.

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::playImage(data, size);
    return 0;
}
