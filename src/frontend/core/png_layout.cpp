#include "frontend/core/png_layout.h"

#include <array>
#include <string_view>

namespace frontend {

namespace {

// The CRC-32 of PNG chunks (the polynomial reflected, 0xEDB88320).
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void putBig32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunk(std::vector<std::uint8_t>& out, std::string_view type,
              const std::vector<std::uint8_t>& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

}  // namespace

std::vector<std::uint8_t> pngImageData(const IndexedImage& image) {
    std::vector<std::uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(image.width + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        rows.push_back(0);
        const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
        rows.insert(rows.end(), row, row + image.width);
    }
    return rows;
}

std::vector<std::uint8_t> indexedPng(const IndexedImage& image,
                                     const std::vector<std::uint8_t>& deflated) {
    std::vector<std::uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<std::uint8_t> header;
    putBig32(header, static_cast<std::uint32_t>(image.width));
    putBig32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices, not interlaced
    putChunk(out, "IHDR", header);
    std::vector<std::uint8_t> palette;
    for (const machine::Rgb6& c : image.palette)
        palette.insert(palette.end(),
                       {machine::dacTo8Bit(c.r), machine::dacTo8Bit(c.g), machine::dacTo8Bit(c.b)});
    putChunk(out, "PLTE", palette);
    std::vector<std::uint8_t> shape;
    putBig32(shape, kPixelAspectX);
    putBig32(shape, kPixelAspectY);
    shape.push_back(0);  // a shape, not a size
    putChunk(out, "pHYs", shape);
    putChunk(out, "IDAT", deflated);
    putChunk(out, "IEND", {});
    return out;
}

}  // namespace frontend
