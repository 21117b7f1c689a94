// What an output's name points at is never harmed: a new or regular file is replaced whole (and
// only then), a symlink is written through and stays a link, a device, FIFO or pipe is written in
// place and stays what it was, and nothing of the same name or of a temporary-looking name is
// touched. Device nodes are made in a scratch folder (as root; the cases that need one are
// skipped otherwise), never the machine's own /dev.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_program.h"
#include "frontend/cli/numbers.h"
#include "frontend/files/output_file.h"

namespace {

namespace fs = std::filesystem;

const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
const std::string ntcarnMusic = std::string(NTCARN_BINARY_DIR) + "/tools/music/ntcarn-music";

// An unopenable file yields an empty string, not an error, so a missing output shows up as a
// mismatch with the expected text. On a FIFO the open blocks until a writer arrives, and the read
// ends when the last writer closes; the FIFO test relies on both.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The iterator's order is unspecified, so the names are sorted to be compared with a literal list.
// Comparing the whole list is how the tests notice a leftover temporary file under whatever name
// it has.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Major number 1 is Linux's memory devices: minor 3 acts as /dev/null and minor 7 as /dev/full,
// whatever the node is called. False means that mknod was refused, as it is without root, and
// callers then leave out the part that needs the node.
bool makeDevice(const fs::path& path, unsigned minor) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

class OutputTargets : public ::testing::Test {
  protected:
    // The process id and the test's name keep runs in parallel out of each other's folders.
    // Whatever a crashed run with the same id left is removed first, because the tests compare
    // complete listings of this folder.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ntcarn-targets-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes text through an OutputFile named path; the commit's result, its error in *error.
    static bool writeWhole(const std::string& path, const std::string& text,
                           std::string* error = nullptr) {
        // Callers that pass no error string still need somewhere for the message to go, so that
        // the three steps below can share one pointer that is not null.
        std::string ignored;
        std::string& why = error ? *error : ignored;
        frontend::OutputFile file(path);
        // The chain stops at the first failure, so commit is reached only after a good open and
        // write. On a failure the file goes out of scope uncommitted, and the error is that of the
        // step that failed.
        return file.open(&why) && file.write(text.data(), text.size(), &why) && file.commit(&why);
    }

    fs::path dir_;
};

TEST_F(OutputTargets, RegularFilesAndLinksAreReplacedWholeAndLinksStayLinks) {
    const fs::path existing = dir_ / "existing.txt", fresh = dir_ / "fresh.txt";
    std::ofstream(existing) << "old";
    // Mode 0640 differs both from the 0644 that a new file gets under the common umask 022 and
    // from a temporary file's 0600, so the later check can tell kept permissions from fresh ones.
    fs::permissions(existing,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Both link targets are relative, so they must be resolved against the link's own folder and
    // not the working directory of the test. The second target does not exist yet.
    fs::create_symlink("existing.txt", dir_ / "link.txt");
    fs::create_symlink("made-through-link.txt", dir_ / "dangling.txt");
    // Names a temporary file might have had: none of them may be touched.
    for (const char* name : {"existing.txt.part", "fresh.txt.part", "existing.txt.tmp"})
        std::ofstream(dir_ / name) << "someone else's";

    ASSERT_TRUE(writeWhole(fresh.string(), "fresh"));
    EXPECT_EQ(contentsOf(fresh), "fresh");
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // mask of 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0666 & ~mask))
        << "a new file gets the usual permissions, not the temporary file's 0600";

    ASSERT_TRUE(writeWhole((dir_ / "link.txt").string(), "through the link"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    // Read by the target's own name: had the link been replaced by a regular file, this would
    // still be "old".
    EXPECT_EQ(contentsOf(existing), "through the link");
    EXPECT_EQ(fs::status(existing).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "a replaced file keeps its permissions";

    ASSERT_TRUE(writeWhole((dir_ / "dangling.txt").string(), "made"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
    EXPECT_EQ(contentsOf(dir_ / "made-through-link.txt"), "made");

    for (const char* name : {"existing.txt.part", "fresh.txt.part", "existing.txt.tmp"})
        EXPECT_EQ(contentsOf(dir_ / name), "someone else's") << name;
    // Six entries were set up; the two new ones are fresh.txt and the file made through the
    // dangling link. A ninth name would be a temporary file left behind.
    EXPECT_EQ(namesIn(dir_),
              (std::vector<std::string>{"dangling.txt", "existing.txt", "existing.txt.part",
                                        "existing.txt.tmp", "fresh.txt", "fresh.txt.part",
                                        "link.txt", "made-through-link.txt"}));
}

TEST_F(OutputTargets, AnUnfinishedFileLeavesTheOldOneAndNoTemporaryFile) {
    const fs::path target = dir_ / "out.wav";
    std::ofstream(target) << "the old take";
    {
        frontend::OutputFile file(target.string());
        std::string error;
        ASSERT_TRUE(file.open(&error)) << error;
        ASSERT_TRUE(file.write("new", 3, &error));
        // While it is written, one temporary file stands beside the old one.
        EXPECT_EQ(namesIn(dir_).size(), 2u);
        EXPECT_EQ(contentsOf(target), "the old take");
    }  // never committed
    // The destructor has run at the brace above, so this checks that dropping an uncommitted file
    // removes its temporary file.
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(contentsOf(target), "the old take");

    // The clean-up a second interrupt does removes what is being written, and nothing else.
    frontend::OutputFile file((dir_ / "other.wav").string());
    std::string error;
    ASSERT_TRUE(file.open(&error)) << error;
    // The file object is still alive here, so it is this call, and not the destructor, that must
    // have emptied the folder of the temporary file.
    frontend::removeTemporaryFilesNow();
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"out.wav"});
}

TEST_F(OutputTargets, AFolderAndAMissingFolderAreRefusedWithTheReason) {
    std::string error;
    EXPECT_FALSE(writeWhole(dir_.string(), "x", &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    EXPECT_FALSE(writeWhole((dir_ / "missing" / "x").string(), "x", &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // The link names itself, so following it never reaches a file and the system gives up with its
    // "too many levels of symbolic links" error.
    fs::create_symlink("loop", dir_ / "loop");
    EXPECT_FALSE(writeWhole((dir_ / "loop").string(), "x", &error));
    EXPECT_NE(error.find("symbolic links"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(dir_ / "loop"));
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"loop"});
}

TEST_F(OutputTargets, AFifoIsWrittenInPlaceAndStaysAFifo) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits for a reader, so the reader needs a thread of its own. It
    // finishes when writeWhole's file is closed, and the received text may be looked at only after
    // the join.
    std::thread reader([&] { received = contentsOf(fifo); });
    std::string error;
    // A Linux pipe holds 65536 bytes by default, so the writer has to wait for the reader part of
    // the way through and carry on from there.
    const std::string text(200000, 'x');  // more than a pipe holds at once
    EXPECT_TRUE(writeWhole(fifo.string(), text, &error)) << error;
    reader.join();
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"fifo"});
}

TEST_F(OutputTargets, DevicesAreWrittenInPlaceAndAFullOneFails) {
    if (!makeDevice(dir_ / "null", 3) || !makeDevice(dir_ / "full", 7))
        GTEST_SKIP() << "making device nodes needs root";
    std::string error;
    EXPECT_TRUE(writeWhole((dir_ / "null").string(), "gone", &error)) << error;
    // The full device accepts being opened and fails each write with ENOSPC. The check does not
    // care whether write or commit reports it, only that the chain as a whole fails with that
    // reason.
    EXPECT_FALSE(writeWhole((dir_ / "full").string(), "no room", &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_character_file(dir_ / "null"));
    EXPECT_TRUE(fs::is_character_file(dir_ / "full"));
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"full", "null"}));
}

TEST_F(OutputTargets, OutputsThatNameAnInputOrEachOtherAreFoundByWhatTheyAre) {
    std::ofstream(dir_ / "music.dat") << "image";
    // A hard link has no path leading back to the original, so resolving names cannot reveal it;
    // the two match only as the same file on disk. The symlink below is the case that resolving
    // does reveal.
    fs::create_hard_link(dir_ / "music.dat", dir_ / "hard.dat");
    fs::create_symlink("music.dat", dir_ / "soft.dat");
    const bool devices = makeDevice(dir_ / "null", 3);
    const std::string d = dir_.string();
    const frontend::NamedFile input{"the music", d + "/music.dat"};
    struct Case {
        std::vector<frontend::NamedFile> outputs;
        bool refused;
    };
    // The first case names two separate new files and is allowed. The last spells one new file in
    // two ways, and since it does not exist yet there is no file to compare: the match has to come
    // from its folder and name.
    std::vector<Case> cases = {
        {{{"--wav", d + "/out.wav"}, {"--trace", d + "/out.trace"}}, false},
        {{{"--wav", d + "/music.dat"}}, true},
        {{{"--wav", d + "/./hard.dat"}}, true},
        {{{"--wav", d + "/soft.dat"}}, true},
        {{{"--wav", d + "/new.wav"},
          {"--trace", d + "/../" + dir_.filename().string() + "/new.wav"}},
         true},
    };
    // Two outputs may share a device, since neither replaces the other. Without the node, "null"
    // would be one new regular file named twice, which is a refusal, so the case is added only
    // when the node was made.
    if (devices) cases.push_back({{{"--wav", d + "/null"}, {"--trace", d + "/null"}}, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs.back().path);
        const auto refusal = frontend::sharedFileRefusal({input}, c.outputs);
        EXPECT_EQ(refusal.has_value(), c.refused) << refusal.value_or("");
    }
}

TEST(StrictNumbers, OnlyPlainDecimalDigitsWithinTheRangeAreTaken) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> whole;  // from 0 to 4294967295
    };
    // 4294967295 is 2^32 - 1, the top of the range, and the next number is just outside it. The
    // last text is 2^64 + 1, which would wrap to 1 in 64 bits and pass for a valid number if
    // overflow went unnoticed.
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"4294967295", 4294967295},
        {"4294967296", {}},
        {"+7", {}},
        {"-7", {}},
        {"0x10", {}},
        {" 7", {}},
        {"7 ", {}},
        {"", {}},
        {"1e3", {}},
        {"7.0", {}},
        {"18446744073709551617", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontend::parseWholeNumber(c.text, 0, 4294967295), c.whole) << c.text;
    // A minus sign is accepted when the range reaches below zero, so "-7" above fails for its
    // range and not for its form.
    EXPECT_EQ(frontend::parseWholeNumber("-3", -10, 10), -3);
    EXPECT_EQ(frontend::parseDecimalNumber("2.5", 0, 10), 2.5);
    // The last two are well-formed numbers outside 0 to 10; the others are refused for their form,
    // including a point without digits on both sides.
    for (const char* bad : {"0x10", "1e3", "inf", "nan", "2.", ".5", "1.2.3", "-1", "11"})
        EXPECT_EQ(frontend::parseDecimalNumber(bad, 0, 10), std::nullopt) << bad;
    // Text that is no number and a number out of range get different messages, the second naming
    // both limits.
    EXPECT_EQ(frontend::wholeNumberProblem("abc", 24, 240), "abc is not a whole number");
    EXPECT_EQ(frontend::wholeNumberProblem("300", 24, 240), "300 is not from 24 to 240");
}

// A program run in dir to its end, its standard output caught.
test_support::ChildRun runIn(const fs::path& dir, const std::string& program,
                             const std::vector<std::string>& args) {
    return test_support::runChild(program, args, {dir, {}, {}, true});
}

TEST_F(OutputTargets, TheProgramsWriteThroughDevicesPipesAndLinksAndRefuseTheirInputs) {
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir_ / "music.dat");
    const std::vector<std::string> melt{"--headless", "--seed", "1", "--scene", "melt"};
    // The scene's arguments go in front of the caller's; the vector is taken by value, so melt
    // stays unchanged for the next run.
    auto withMelt = [&](std::vector<std::string> more) {
        more.insert(more.begin(), melt.begin(), melt.end());
        return more;
    };

    // Standard output as a pipe, named as /dev/stdout names it (a link to the descriptor): the
    // trace comes through the pipe and the link stays.
    fs::create_symlink("/proc/self/fd/1", dir_ / "stdout");
    // /proc/self is resolved by the process that opens it, so the link made by the test leads to
    // the child's own descriptor 1, the pipe being caught here.
    test_support::ChildRun run = runIn(dir_, ntcarn, withMelt({"--trace", "stdout"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"event\": \"exit\""), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_symlink(dir_ / "stdout"));

    // Without root only this block is left out, and the rest of the test still runs.
    if (makeDevice(dir_ / "full", 7)) {
        run = runIn(dir_, ntcarn, withMelt({"--trace", "full"}));
        EXPECT_EQ(run.exitCode, frontend::kOutputFailedExitCode) << run.err;
        EXPECT_NE(run.err.find("cannot write full: No space left on device"), std::string::npos)
            << run.err;
        EXPECT_TRUE(fs::is_character_file(dir_ / "full"));
    }

    // The input as an output, and the WAV file and the trace as one file.
    const std::string image = contentsOf(dir_ / "music.dat");
    run = runIn(dir_, ntcarnMusic, {"render", "music.dat", "./music.dat", "--seconds", "1"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("names the same file as the module image"), std::string::npos)
        << run.err;
    run = runIn(dir_, ntcarnMusic, {"render", "music.dat", "a.wav", "--trace", "a.wav"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    run = runIn(dir_, ntcarn, withMelt({"--wav", "x.wav", "--trace", "./x.wav"}));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // The render was told to write over its input, so identical bytes show that it was refused
    // before the file was touched. The two checks after this show the same for outputs that did
    // not exist.
    EXPECT_EQ(contentsOf(dir_ / "music.dat"), image);
    EXPECT_FALSE(fs::exists(dir_ / "a.wav"));
    EXPECT_FALSE(fs::exists(dir_ / "x.wav"));

    // A WAV file through a pipe: a header that says "as long as the stream", then the sound.
    run = runIn(dir_, ntcarnMusic, {"render", "music.dat", "-", "--seconds", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // One second is 44100 frames of 4 bytes, 176400 in all, and the 44-byte header makes 176444.
    // An exact size also shows that no message was mixed into the sound.
    ASSERT_EQ(run.out.size(), 44u + 44100 * 4) << run.err;
    EXPECT_EQ(run.out.substr(0, 4), "RIFF");
    EXPECT_NE(run.err.find("peak"), std::string::npos) << "the figures go beside the sound";
}

TEST_F(OutputTargets, NumbersEmptyNamesAndOversizedInputsAreRefusedAtOnce) {
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir_ / "music.dat");
    // 4294967616 is 2^32 + 320, which would become a plausible width of 320 if cut to 32 bits. A
    // lone "-" is refused here as the WAV name, though ntcarn-music's render takes it as standard
    // output.
    const std::vector<std::vector<std::string>> refused = {
        {"--headless", "--record", "a.mp4", "--record-size", "4294967616x240"},
        {"--headless", "--record", "a.mp4", "--record-size", "+320x+240"},
        {"--headless", "--record", "a.mp4", "--record-fps", "abc"},
        {"--headless", "--seed", "+7"},
        {"--headless", "--seed", "0x10"},
        {"--scale", "0x2"},
        {"--headless", "--wav", "-"},
    };
    for (const auto& args : refused) {
        const test_support::ChildRun run = runIn(dir_, ntcarn, args);
        // The label is the last two arguments, so each list must hold at least two.
        EXPECT_EQ(run.exitCode, 2) << args[args.size() - 2] << " " << args.back();
    }
    const std::vector<std::vector<std::string>> refusedByTheTool = {
        {"render", "music.dat", "a.wav", "--seconds", "0x10"},
        {"render", "music.dat", "a.wav", "--rate", "0x2000"},
        {"render", "music.dat", "a.wav", "--trace", ""},
        {"render", "music.dat", ""},
    };
    for (const auto& args : refusedByTheTool) {
        const test_support::ChildRun run = runIn(dir_, ntcarnMusic, args);
        EXPECT_EQ(run.exitCode, 2) << args[args.size() - 2] << " " << args.back() << run.err;
    }
    // A sparse file of 4 GiB costs no disk; reading it whole would cost 4 GiB of memory.
    { std::ofstream huge(dir_ / "huge.dat"); }
    // The stream above is closed by its own braces before the file is resized. The ull suffix
    // matters: 4 << 30 does not fit in a 32-bit int.
    fs::resize_file(dir_ / "huge.dat", 4ull << 30);
    const test_support::ChildRun run = runIn(dir_, ntcarnMusic, {"info", "huge.dat"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("more than any module image"), std::string::npos) << run.err;
    // None of the refused runs may have left an a.wav or a.mp4, not even an empty one.
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"huge.dat", "music.dat"}));
}

TEST_F(OutputTargets, ASceneRunRefusesAMusicFileItCannotUseAsTheShowDoes) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    // Each entry puts something other than a regular file at music.dat. Nobody writes to the FIFO,
    // so a program that simply opened it for reading would hang instead of ending with a code.
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        {"a link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This removes the entry itself without following links, so it clears the empty folder,
        // the FIFO and the looping link alike. On the first pass there is nothing to remove, which
        // is not an error.
        fs::remove(dir_ / "music.dat");
        c.make(dir_ / "music.dat");
        const test_support::ChildRun run =
            runIn(dir_, ntcarn, {"--headless", "--seed", "1", "--scene", "titles"});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.out.find("Fatal Error"), std::string::npos) << run.out;
    }
    // With the looping link gone there is no music.dat at all. An absent file is accepted, unlike
    // one that is present but unusable.
    fs::remove(dir_ / "music.dat");
    const test_support::ChildRun silent = runIn(
        dir_, ntcarn,
        {"--headless", "--seed", "1", "--scene", "titles", "--capture", "f", "--frames", "1"});
    EXPECT_EQ(silent.exitCode, 0) << "no music.dat: the scene plays in silence";
}

}  // namespace
