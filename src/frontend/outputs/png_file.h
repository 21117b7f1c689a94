#pragma once

#include <cstdint>
#include <string>

#include "frontend/core/monitor.h"
#include "frontend/files/output_file.h"

namespace frontend {

// Writes an 8-bit indexed PNG: pixel values are the image's indices, the palette its colours in
// 8 bits. aspectX:aspectY (pHYs) is the shape of one pixel. Returns false and a reason on error.
bool writeIndexedPng(const std::string& path, const IndexedImage& image, int aspectX, int aspectY,
                     std::string* error, Durability durability = Durability::SyncBeforeRename);
// Writes an 8-bit RGB PNG of width x height pixels, rgb holding r, g, b for each, rows from the
// top: a picture as a face shows it. Returns false and a reason on error.
bool writeRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::string* error);
// Reads one back; for tests and tools.
bool readIndexedPng(const std::string& path, IndexedImage* image, std::string* error);

}  // namespace frontend
