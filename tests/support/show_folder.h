#pragma once
// A folder of a test's own under the temporary directory (its name and the test program's
// process id), holding the bundled music.dat, which the show reads from the folder it starts in;
// removed, with whatever the test left in it, when the test is done.
//
// Header-only, like child_program.h beside it: each test program includes it by its path from
// the test's own folder.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

struct ShowFolder {
    std::filesystem::path dir;

    explicit ShowFolder(const std::string& name)
        : dir(std::filesystem::temp_directory_path() /
              ("ntcarn-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(
            std::filesystem::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
    }
    ~ShowFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    ShowFolder(const ShowFolder&) = delete;
    ShowFolder& operator=(const ShowFolder&) = delete;

    // The unfinished files (NAME.XXXXXX.part) anywhere in it.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.path().extension() == ".part") found.push_back(entry.path().string());
        return found;
    }
};

}  // namespace test_support
