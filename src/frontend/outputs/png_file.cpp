#include "frontend/outputs/png_file.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "frontend/files/output_file.h"

namespace frontend {

namespace {

// Lets the unique_ptr close the file on each return path. It is not called for a null pointer, so
// a failed fopen needs no special care.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng's own handlers print a line of theirs ("libpng error: Write Error") beside the program's
// message; these say nothing, and the program's message names the file and the system's reason.
void quietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void quietWarning(png_structp, png_const_charp) {}

}  // namespace

bool writeIndexedPng(const std::string& path, const IndexedImage& image, int aspectX, int aspectY,
                     std::string* error, Durability durability) {
    OutputFile file(path, durability);
    if (!file.open(error)) return false;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory writing " + path;
        return false;
    }
    // libpng reports errors by longjmp: everything with a destructor is made before this point.
    std::vector<png_color> colours;
    for (const machine::Rgb6& c : image.palette)
        colours.push_back(
            {machine::dacTo8Bit(c.r), machine::dacTo8Bit(c.g), machine::dacTo8Bit(c.b)});
    errno = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = file.failure(errno != 0 ? errno : EIO);
        return false;
    }
    png_init_io(png, file.stream());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_set_pHYs(png, info, static_cast<png_uint_32>(aspectX), static_cast<png_uint_32>(aspectY),
                 PNG_RESOLUTION_UNKNOWN);
    // Captures are written by the hundred: favour speed. Indexed frames of flat colours still
    // pack well with run-length matching and no row filters.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file.commit(error);
}

bool writeRgbPng(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::string* error) {
    OutputFile file(path, Durability::SyncBeforeRename);
    if (!file.open(error)) return false;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = "out of memory writing " + path;
        return false;
    }
    errno = 0;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = file.failure(errno != 0 ? errno : EIO);
        return false;
    }
    png_init_io(png, file.stream());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb + static_cast<std::size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file.commit(error);
}

bool readIndexedPng(const std::string& path, IndexedImage* image, std::string* error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory reading " + path;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not a readable PNG: " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "not an 8-bit indexed PNG: " + path;
        return false;
    }
    image->width = static_cast<int>(png_get_image_width(png, info));
    image->height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    image->palette.clear();
    for (int i = 0; i < count; ++i)
        image->palette.push_back({static_cast<std::uint8_t>(colours[i].red >> 2),
                                  static_cast<std::uint8_t>(colours[i].green >> 2),
                                  static_cast<std::uint8_t>(colours[i].blue >> 2)});
    image->pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; ++y)
        png_read_row(png, image->pixels.data() + static_cast<std::size_t>(y) * image->width,
                     nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace frontend
