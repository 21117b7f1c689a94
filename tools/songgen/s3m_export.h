// Writes a song as a standard Scream Tracker 3 module, so that ordinary players and trackers can
// play it and measure it. The patterns are already in that packing; only the container differs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sound/image_builder.h"

namespace songgen {

std::vector<std::uint8_t> exportS3m(const sound::ImageContents& song, std::string_view title);

}  // namespace songgen
