#pragma once
// Tracker files into module images: standard S3M files, ProTracker-style MOD files (31
// instruments, 4 to 32 channels) and MTM files, each into an image of the matching type.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sound/image_builder.h"

namespace music {

// A file the converter cannot read, or a module an image cannot hold; what() says which.
struct ConvertError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Converted {
    sound::ImageContents contents;
    std::string format;                 // "S3M", "MOD (8 channels)", ...
    std::string title;                  // the song's name as the file gives it, printable ASCII
    std::vector<std::string> warnings;  // what changed on the way, for the user
};

struct ConvertOptions {
    // MOD files: how far apart the left and right channels sit, from 0 (all centred) to 100
    // (hard left and right).
    int separationPercent = 50;
};

// The tracker format whose signature the file carries ("S3M", "MOD" or "MTM"), or an empty
// name: the file is no module the converter reads, whatever it holds after that.
std::string moduleFormatOf(const std::vector<std::uint8_t>& file);

Converted convertModule(const std::vector<std::uint8_t>& file, const ConvertOptions& options = {});

}  // namespace music
