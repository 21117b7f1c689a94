// Draws a captured frame as a face shows it in a look, at a size, into an RGB PNG: for the
// README's pictures and for looking at the looks.
//
//   ntcarn-look-picture sharp|vga WxH CAPTURE.png OUT.png
//
// CAPTURE.png is a frame --capture wrote; a text screen's cells are read from the .cells file
// beside it, so that the VGA look draws it in the text monitor's 9-dot cells.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/core/picture.h"
#include "frontend/outputs/png_file.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "ntcarn-look-picture: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return fail("usage: ntcarn-look-picture sharp|vga WxH CAPTURE.png OUT.png");
    const auto look = frontend::lookNamed(argv[1]);
    if (!look) return fail(std::string("'") + argv[1] + "' is not sharp or vga");
    std::string problem;
    int width = 0, height = 0;
    char end = 0;
    if (std::sscanf(argv[2], "%dx%d%c", &width, &height, &end) != 2 || width < 1 || height < 1 ||
        width > 16384 || height > 16384)
        return fail(std::string("'") + argv[2] + "' is not a size WxH of 1 to 16384 each");
    frontend::IndexedImage image;
    if (!frontend::readIndexedPng(argv[3], &image, &problem)) return fail(problem);
    const std::filesystem::path cells = std::filesystem::path(argv[3]).replace_extension(".cells");
    if (std::filesystem::exists(cells)) {
        std::ifstream in(cells, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        machine::Frame frame;
        if (in.bad() || bytes.size() != frame.text.size())
            return fail("cannot read the cells of " + cells.string());
        frame.mode = machine::VideoMode::Text80;
        std::copy(bytes.begin(), bytes.end(), frame.text.begin());
        // The capture's colours are the DAC's 6 bits repeated into 8.
        for (std::size_t i = 0; i < image.palette.size() && i < frame.dac.size(); ++i)
            frame.dac[i] = image.palette[i];
        frame.cursor.visible = false;
        image = frontend::drawFrame(frame, 0, frontend::textCellWidth(*look));
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    frontend::PictureScaler scaler(width, height, 3);
    scaler.setLook(*look);
    scaler.scale(image, frontend::rgbColours(image).data(), rgb.data(), width * 3);
    if (!frontend::writeRgbPng(argv[4], width, height, rgb.data(), &problem)) return fail(problem);
    return 0;
}
