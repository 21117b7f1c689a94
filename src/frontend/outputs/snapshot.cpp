#include "frontend/outputs/snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "frontend/outputs/capture.h"

namespace frontend {

namespace {

// XDG_PICTURES_DIR="$HOME/Pictures" in the desktop's user-dirs.dirs: an absolute path or one
// under $HOME, in double quotes.
std::string picturesDirOf(std::string_view userDirsFile, std::string_view home) {
    std::istringstream lines{std::string(userDirsFile)};
    for (std::string line; std::getline(lines, line);) {
        constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
        if (!line.starts_with(key) || !line.ends_with('"')) continue;
        // The key is 18 characters, so XDG_PICTURES_DIR="$HOME/Pictures" (33) leaves 33 - 18 - 1 =
        // 14, the text between the quotes.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME")) {
            if (home.empty()) return {};
            // 5 is the length of "$HOME": with home /home/u, "$HOME/Bilder" becomes
            // /home/u/Bilder.
            value = std::string(home) + value.substr(5);
        }
        // The first matching line decides; a relative value counts as none, and the caller falls
        // back to its default.
        return value.starts_with('/') ? value : std::string();
    }
    return {};
}

}  // namespace

std::string picturesFolder(std::string_view home, std::string_view xdgPicturesDir,
                           std::string_view userDirsFile) {
    // A relative $XDG_PICTURES_DIR is treated like an unset one.
    std::string base(xdgPicturesDir.starts_with('/') ? xdgPicturesDir : "");
    if (base.empty()) base = picturesDirOf(userDirsFile, home);
    if (base.empty() && !home.empty()) base = std::string(home) + "/Pictures";
    if (base.empty()) return "ntcarn-pictures";  // no home at all: beside the run
    while (base.size() > 1 && base.ends_with('/')) base.pop_back();
    return base + "/ntcarn";
}

std::string picturesFolder() {
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    const std::string home = env("HOME");
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = home + "/.config";
    std::string userDirs;
    if (!config.empty()) {
        std::ifstream file(config + "/user-dirs.dirs");
        std::ostringstream text;
        // A file that cannot be opened adds nothing to text, so it counts as an empty one.
        text << file.rdbuf();
        userDirs = text.str();
    }
    return picturesFolder(home, env("XDG_PICTURES_DIR"), userDirs);
}

bool saveSnapshot(const machine::Frame& frame, std::int64_t frameIndex, const std::string& name,
                  const std::string& dir, std::string* path, std::string* error) {
    const std::string folder = dir.empty() ? picturesFolder() : dir;
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) {
        *error = "cannot make the folder " + folder + ": " + failed.message();
        return false;
    }
    const std::string stem = folder + "/" + name;
    if (!writeFrameFiles(stem, frame, frameIndex, error)) return false;
    *path = stem + ".png";
    return true;
}

}  // namespace frontend
