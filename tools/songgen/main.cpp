// Writes the show's song: ntcarn-songgen OUT writes music.dat, --s3m FILE the same song as a
// Scream Tracker 3 module for ordinary players.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "s3m_export.h"
#include "song.h"

namespace {

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // If the open fails, the stream stays in a failed state and the write does nothing, so the one
    // test below also catches a path that can't be opened.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    if (!file) std::fprintf(stderr, "ntcarn-songgen: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

int usage() {
    std::fprintf(stderr, "usage: ntcarn-songgen [OUT] [--s3m OUT.s3m]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string imagePath, s3mPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A trailing --s3m with no file name after it falls past both branches to the usage
        // message, as does a second plain argument once imagePath is set.
        if (arg == "--s3m" && i + 1 < argc) {
            s3mPath = argv[++i];
        } else if (!arg.starts_with("-") && imagePath.empty()) {
            imagePath = argv[i];
        } else {
            return usage();
        }
    }
    if (imagePath.empty() && s3mPath.empty()) return usage();
    bool ok = true;
    // The call stands left of the && so that a failed image doesn't keep the module from being
    // written; either failure gives exit code 1.
    if (!imagePath.empty()) ok = writeFile(imagePath, songgen::makeMusicImage()) && ok;
    if (!s3mPath.empty())
        ok = writeFile(s3mPath, songgen::exportS3m(songgen::makeSong(), "Nightcarnival")) && ok;
    return ok ? 0 : 1;
}
