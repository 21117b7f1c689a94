// The video libraries are loaded only by a run that records: a headless run and --version start
// with a few shared objects, and a recording without the recorder module says so in one line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../support/child_program.h"
#include "../support/show_folder.h"

namespace {

namespace fs = std::filesystem;

struct Folder : test_support::ShowFolder {
    explicit Folder(const std::string& name) : ShowFolder("modules-" + name) {}
};

const std::string program = std::string(NTCARN_BINARY_DIR) + "/ntcarn";

// The shared objects the dynamic loader opened for a run of the program, by file name, as its
// debugging output in the folder lists them (the program itself is not among them).
std::set<std::string> loadedObjects(const Folder& folder, const std::string& binary,
                                    const std::vector<std::string>& args) {
    test_support::ChildProgram child(
        binary, args,
        {folder.dir, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", (folder.dir / "ld").string()}}});
    const test_support::ChildRun run = child.wait();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> objects;
    static const std::regex opened(R"(file=(\S+) \[0\];  (needed by|dynamically loaded by))");
    for (const auto& entry : fs::directory_iterator(folder.dir)) {
        if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, opened))
                objects.insert(fs::path(m[1].str()).filename().string());
        }
        fs::remove(entry.path());
    }
    return objects;
}

bool anyVideoLibrary(const std::set<std::string>& objects) {
    for (const std::string& name : objects)
        if (name.rfind("libavcodec", 0) == 0 || name.rfind("libavformat", 0) == 0) return true;
    return false;
}

TEST(Modules, OnlyARecordingLoadsTheVideoLibraries) {
    const Folder folder("load");
    const struct {
        std::vector<std::string> args;
        bool records;
    } runs[] = {
        {{"--version"}, false},
        {{"--headless", "--scene", "titles", "--wav", "t.wav"}, false},
        {{"--headless", "--scene", "titles", "--record", "t.mp4", "--record-size", "320x240"},
         true},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.args.back());
        const std::set<std::string> objects = loadedObjects(folder, program, r.args);
        ASSERT_FALSE(objects.empty()) << "the loader's debugging output was not found";
        EXPECT_EQ(anyVideoLibrary(objects), r.records);
        if (!r.records) {
            EXPECT_LE(objects.size(), 30u);
        }
    }
}

TEST(Modules, ARecordingWithoutTheRecorderModuleSaysSoInOneLine) {
    const Folder folder("missing");
    // The program alone in a folder of its own: no module beside it, none installed from there.
    const fs::path alone = folder.dir / "bin" / "ntcarn";
    fs::create_directories(alone.parent_path());
    fs::copy_file(program, alone);
    test_support::ChildProgram child(
        alone.string(), {"--headless", "--scene", "titles", "--record", "show.mp4"}, {folder.dir});
    const test_support::ChildRun run = child.wait();
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("ntcarn-record.so is missing"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder.dir / "show.mp4"));
}

}  // namespace
