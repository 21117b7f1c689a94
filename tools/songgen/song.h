// "Nightcarnival", the show's own tracker song: a night fair in D minor, about 100 seconds a
// pass, shaped to the scenes it plays under.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/image_builder.h"

namespace songgen {

sound::ImageContents makeSong();

// The song as the show's music.dat.
std::vector<std::uint8_t> makeMusicImage();

}  // namespace songgen
