#pragma once
// An indexed PNG laid out as --capture writes it, for a face that has no PNG library of its own
// (the page): the same chunks, palette, pixel shape and rows. Compressing the image data is left
// to the caller (a browser deflates it itself), so this needs no compression library.

#include <cstdint>
#include <vector>

#include "frontend/core/monitor.h"

namespace frontend {

// A VGA monitor stretched 320 x 200 (and 640 x 400) to 4:3: pixels are 1.2 times taller than
// wide, 5:6 as pHYs gives a pixel's width to its height.
inline constexpr int kPixelAspectX = 5;
inline constexpr int kPixelAspectY = 6;

// The image data before compression: each row a filter byte (none) and its palette indices.
std::vector<std::uint8_t> pngImageData(const IndexedImage& image);

// The whole file around the image data deflated into a zlib stream: signature, IHDR (8-bit
// palette indices), PLTE, pHYs (the pixel's shape), IDAT, IEND.
std::vector<std::uint8_t> indexedPng(const IndexedImage& image,
                                     const std::vector<std::uint8_t>& deflated);

}  // namespace frontend
