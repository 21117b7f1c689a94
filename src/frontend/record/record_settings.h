#pragma once
// What --record, --record-fps, --record-size and --record-lossless ask for.

#include <optional>
#include <string>

namespace frontend {

struct RecordSettings {
    std::string path;
    int width = 1440;  // both even
    int height = 1080;
    std::optional<int> fps;  // a constant rate; the show's own rate when absent
    bool lossless = false;   // RGB H.264 at quantiser 0: the exact pixels, for editing
};

}  // namespace frontend
