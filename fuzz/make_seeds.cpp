// Writes the fuzzers' seed inputs from the converter's test files: the files themselves for the
// converter, and the images they convert into for the loader and players.
//
//   make_seeds DIR   writes DIR/convert/NAME and DIR/image/NAME.dat

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "convert.h"
#include "fixture_files.h"
#include "sound/image_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds DIR\n";
        return 2;
    }
    namespace fx = music::fixtures;
    const std::vector<std::pair<std::string, Bytes>> files{
        {"mod-4ch.mod", fx::modFile("M.K.", 4)},
        {"mod-12ch.mod", fx::modFile("12CH", 12)},
        {"s3m.s3m", fx::s3mFile()},
        {"mtm.mtm", fx::mtmFile()},
    };
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir / "convert");
        std::filesystem::create_directories(dir / "image");
        for (const auto& [name, file] : files) {
            write(dir / "convert" / name, file);
            const Bytes image = sound::buildModuleImage(music::convertModule(file).spec);
            write(dir / "image" / (name.substr(0, name.find('.')) + ".dat"), image);
        }
    } catch (const std::exception& e) {
        std::cerr << "make_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
