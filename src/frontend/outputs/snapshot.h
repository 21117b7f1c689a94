#pragma once
// The snapshot key: the picture on screen saved as --capture saves a frame (an indexed PNG, and
// the text cells beside it in a text mode), under the name the watch gives it.

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace frontend {

// Into dir as name.png (and name.cells), dir made if need be (the desktop's pictures folder, with
// a folder of ours, when dir is empty). The PNG's path when saved; the reason when not.
bool saveSnapshot(const machine::Frame& frame, std::int64_t frameIndex, const std::string& name,
                  const std::string& dir, std::string* path, std::string* error);

// Where snapshots go: $XDG_PICTURES_DIR, else the pictures folder the desktop's user-dirs.dirs
// names, else ~/Pictures, with a folder of the program's own inside. `home` and the two others
// are what the environment and the file say (empty when unset or missing).
std::string picturesFolder(std::string_view home, std::string_view xdgPicturesDir,
                           std::string_view userDirsFile);

// The same, from the environment and $XDG_CONFIG_HOME/user-dirs.dirs.
std::string picturesFolder();

}  // namespace frontend
