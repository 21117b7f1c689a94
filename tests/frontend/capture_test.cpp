// Captured frames: the files a headless run writes, read back.

#include "frontend/outputs/capture.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "frontend/core/monitor.h"
#include "frontend/core/png_layout.h"
#include "frontend/outputs/png_file.h"
#include "frontend/outputs/snapshot.h"
#include "frontend/outputs/trace_file.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps test processes running side by side out of each other's folders. Within one
// process only the name tells folders apart, so each test needs a name of its own: a second call
// with the same name would delete the first folder's files.
fs::path freshDir(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("ntcarn-test-" + name + "-" + std::to_string(::getpid()));
    // A killed run leaves its folder behind and process ids get reused, so old files are cleared
    // first; the tests count files and check that some are absent.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(Capture, GraphicsFrameIsAnIndexedPngOfDisplayMemoryAndTheDac) {
    machine::Frame frame;
    frame.mode = machine::VideoMode::Graphics320;
    // Since 7 is odd, the bytes run through all 256 values before repeating. A row is 320 pixels,
    // not a multiple of 256, so rows start differently: row 0 with 0, row 1 with 320 * 7 mod 256 =
    // 192. A shifted or swapped row therefore shows.
    for (int i = 0; i < machine::screenBytes; ++i) frame.vga[i] = static_cast<std::uint8_t>(i * 7);
    // The components stay within the DAC's 0 to 63. Entry 65 becomes {1, 62, 16}: the three
    // formulas differ, so swapped channels are noticed, and the first and last together make each
    // of the 256 entries unique.
    for (int i = 0; i < 256; ++i)
        frame.dac[i] = {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(63 - i % 64),
                        static_cast<std::uint8_t>(i / 4)};
    const fs::path dir = freshDir("png");
    std::string error;
    ASSERT_TRUE(frontend::writeFrameFiles((dir / "f").string(), frame, 0, &error)) << error;
    frontend::IndexedImage back;
    ASSERT_TRUE(frontend::readIndexedPng((dir / "f.png").string(), &back, &error)) << error;
    EXPECT_EQ(back.width, 320);
    EXPECT_EQ(back.height, 200);
    EXPECT_TRUE(std::equal(back.pixels.begin(), back.pixels.end(), frame.vga.begin()));
    // The comparison is with the DAC entries themselves, so a reader that handed back components
    // scaled to 0 to 255 would fail here.
    EXPECT_TRUE(std::equal(back.palette.begin(), back.palette.end(), frame.dac.begin()));
    // The cells file belongs to text frames; a graphics frame must not get one.
    EXPECT_FALSE(fs::exists(dir / "f.cells"));
    fs::remove_all(dir);
}

TEST(Capture, TextFrameIsDrawnAt640x400WithItsCells) {
    machine::Frame frame;
    frame.mode = machine::VideoMode::Text80;
    // A visible cursor could be drawn over the pixels checked below.
    frame.cursor.visible = false;
    // Cells are byte pairs, the character first and its attribute second, so zeros make each cell
    // an empty one on black.
    frame.text.fill(0);
    frame.text[0] = 219;   // a full block
    frame.text[1] = 0x1E;  // yellow on blue
    // This is the attribute of the second cell, whose character stays 0 and draws nothing. Only
    // the background shows, the high four bits: 0x40 >> 4 = 4.
    frame.text[3] = 0x40;  // an empty red cell
    const fs::path dir = freshDir("text");
    std::string error;
    ASSERT_TRUE(frontend::writeFrameFiles((dir / "t").string(), frame, 0, &error)) << error;
    frontend::IndexedImage back;
    ASSERT_TRUE(frontend::readIndexedPng((dir / "t.png").string(), &back, &error)) << error;
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 400);
    // Pixels are palette indexes, not colours: the low four bits of 0x1E give 14.
    EXPECT_EQ(back.pixels[0], 14);           // the block in yellow
    // A cell is 640 / 80 = 8 pixels wide and 400 / 25 = 16 high, so column 8 of pixel row 5 lies
    // in the second cell of the top text row.
    EXPECT_EQ(back.pixels[8 + 5 * 640], 4);  // the red background of the second cell
    std::ifstream cells(dir / "t.cells", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(cells)), {});
    // 80 columns by 25 rows at two bytes a cell make 4000.
    ASSERT_EQ(bytes.size(), 4000u);
    // Where char is signed, 219 would read back as -37 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 219);
    fs::remove_all(dir);
}

// A PNG's chunks by type (the image data joined and inflated), each chunk's CRC checked.
std::map<std::string, std::string> pngChunks(const std::string& png) {
    std::map<std::string, std::string> chunks;
    const auto big32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(png[at])) << 24 |
               std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(png[at + 2])) << 8 |
               std::uint32_t(std::uint8_t(png[at + 3]));
    };
    std::string idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = big32(at);
        const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, length);
        const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        if (crc32(0, typed, length + 4) != big32(at + 8 + length)) chunks["bad CRC"] += type;
        if (type == "IDAT")
            idat += data;
        else
            chunks[type] += data;
        at += 12 + length;
    }
    std::string pixels(4 << 20, '\0');
    uLongf size = pixels.size();
    if (uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size,
                   reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK)
        chunks["bad IDAT"] = "x";
    pixels.resize(size);
    chunks["image data"] = pixels;
    return chunks;
}

// The page has no PNG library: it lays out --capture's PNG itself around image data the browser
// deflates. Every chunk but the compressed data is the capture's, and the rows inflate the same.
TEST(Capture, ThePagesPngLayoutIsTheCapturesChunkForChunk) {
    const fs::path dir = freshDir("layout");
    machine::Frame graphics;
    graphics.mode = machine::VideoMode::Graphics320;
    for (int i = 0; i < machine::screenBytes; ++i)
        graphics.vga[i] = static_cast<std::uint8_t>(i % 251);
    for (int i = 0; i < 256; ++i) graphics.dac[i] = {std::uint8_t(i % 64), 7, std::uint8_t(i / 4)};
    machine::Frame text;
    text.mode = machine::VideoMode::Text80;
    for (std::size_t i = 0; i < text.text.size(); ++i)
        text.text[i] = static_cast<std::uint8_t>(i * 13);
    for (const machine::Frame& frame : {graphics, text}) {
        std::string error;
        ASSERT_TRUE(frontend::writeFrameFiles((dir / "f").string(), frame, 77, &error)) << error;
        std::ifstream in(dir / "f.png", std::ios::binary);
        const std::string captured((std::istreambuf_iterator<char>(in)), {});

        const frontend::IndexedImage image = frontend::drawFrame(frame, 77);
        const std::vector<std::uint8_t> rows = frontend::pngImageData(image);
        std::vector<std::uint8_t> deflated(compressBound(rows.size()));
        uLongf size = deflated.size();
        ASSERT_EQ(compress(deflated.data(), &size, rows.data(), rows.size()), Z_OK);
        deflated.resize(size);
        const std::vector<std::uint8_t> laid = frontend::indexedPng(image, deflated);
        EXPECT_EQ(pngChunks(std::string(laid.begin(), laid.end())), pngChunks(captured));
    }
    fs::remove_all(dir);
}

TEST(Snapshot, ThePicturesFolderIsTheDesktopsWithAFolderOfOurs) {
    // userDirs is the text of the desktop's settings file, not its path, so the cases need no real
    // home folder. An absolute xdgPicturesDir wins, then the file's entry, then Pictures under
    // home. In the last case $HOME has nothing to stand for, so the entry is passed over and the
    // result is a relative folder.
    const struct {
        const char* what;
        const char* home;
        const char* xdgPicturesDir;
        const char* userDirs;
        const char* expected;
    } cases[] = {
        {"the environment first", "/h", "/p", "XDG_PICTURES_DIR=\"/q\"\n", "/p/ntcarn"},
        {"a relative setting is none", "/h", "p", "", "/h/Pictures/ntcarn"},
        {"the desktop's file, under home", "/h", "",
         "# written by the desktop\nXDG_MUSIC_DIR=\"$HOME/M\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "/h/Bilder/ntcarn"},
        {"the desktop's file, absolute", "/h", "", "XDG_PICTURES_DIR=\"/data/pics/\"",
         "/data/pics/ntcarn"},
        {"home's Pictures without either", "/h", "", "", "/h/Pictures/ntcarn"},
        {"no home at all: beside the run", "", "", "XDG_PICTURES_DIR=\"$HOME/P\"",
         "ntcarn-pictures"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frontend::picturesFolder(c.home, c.xdgPicturesDir, c.userDirs), c.expected)
            << c.what;
}

TEST(Snapshot, IsTheCaptureOfTheFrameOnScreenOrSaysWhyNot) {
    machine::Frame frame;
    frame.mode = machine::VideoMode::Graphics320;
    frame.vga.fill(9);
    const fs::path dir = freshDir("snapshot");
    std::string path, error;
    ASSERT_TRUE(frontend::saveSnapshot(frame, 1234, "ntcarn-001234-part2", (dir / "new").string(),
                                       &path, &error))
        << error;
    EXPECT_EQ(path, (dir / "new" / "ntcarn-001234-part2.png").string());
    ASSERT_TRUE(frontend::writeFrameFiles((dir / "capture").string(), frame, 1234, &error));
    const auto bytesOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(bytesOf(path), bytesOf(dir / "capture.png"));

    std::ofstream(dir / "a-file") << "x";
    EXPECT_FALSE(frontend::saveSnapshot(frame, 1, "ntcarn-000001-part2",
                                        (dir / "a-file" / "in").string(), &path, &error));
    EXPECT_NE(error.find("cannot make the folder"), std::string::npos) << error;
    fs::remove_all(dir);
}

// A capture folder that cannot be made says why, as every other output does.
TEST(Capture, AFolderThatCannotBeMadeSaysWhy) {
    const fs::path dir = freshDir("capture-folder");
    std::ofstream(dir / "a-file") << "x";
    const struct {
        fs::path folder;
        const char* why;
    } cases[] = {
        {dir / "a-file" / "frames", "Not a directory"},
        {dir / "a-file", "a file of that name is in the way"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        frontend::Capture capture;
        std::string error;
        EXPECT_FALSE(capture.open(c.folder.string(), {}, &error));
        EXPECT_EQ(error, "cannot create the capture folder " + c.folder.string() + ": " + c.why);
    }
    fs::remove_all(dir);
}

TEST(Trace, EventsAreOneJsonObjectALine) {
    // Times come in machine units and are printed in milliseconds with three decimals: one retrace
    // is 14.268, so three make 42.804. The code of 0 is left out of the line.
    EXPECT_EQ(frontend::traceLine({3, 3 * machine::unitsPerRetrace, "scene", "part3", 0}),
              R"({"frame": 3, "ms": 42.804, "event": "scene", "name": "part3"})");
    // An empty name is left out as well, while a code other than 0 appears.
    EXPECT_EQ(frontend::traceLine({0, machine::unitsPerMs / 2, "exit", "", 2}),
              R"({"frame": 0, "ms": 0.500, "event": "exit", "code": 2})");
    EXPECT_EQ(frontend::traceLine({1, machine::unitsPerRetrace, "underrun", "", 0, 4}),
              R"({"frame": 1, "ms": 14.268, "event": "underrun", "count": 4})");
}

TEST(HeadlessRun, WritesExactlyTheRequestedFrames) {
    const fs::path dir = freshDir("run");
    const std::string command = std::string(NTCARN_BINARY_DIR) +
                                "/ntcarn --headless --seed 1 --scene melt --capture " +
                                dir.string() + " --frames 0-299 > /dev/null";
    // std::system gives back a wait status, which is 0 only if the shell ran and the program ended
    // with exit code 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The range 0-299 includes both ends, hence 300 of each kind. Equal counts also mean that each
    // captured frame of this scene was a text frame, as graphics frames have no cells file.
    int pngs = 0, cells = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        pngs += entry.path().extension() == ".png";
        cells += entry.path().extension() == ".cells";
    }
    EXPECT_EQ(pngs, 300);
    EXPECT_EQ(cells, 300);
    EXPECT_TRUE(fs::exists(dir / "frame-000000.png"));
    EXPECT_TRUE(fs::exists(dir / "frame-000299.png"));
    fs::remove_all(dir);
}

}  // namespace

namespace {}  // namespace

namespace {

TEST(Window, WithoutADisplayItSaysHowToRunHeadlessAndFails) {
    // An empty driver setting names no driver: it must not count as asking for an invisible one.
    for (const std::string driver : {"-u SDL_VIDEODRIVER", "SDL_VIDEODRIVER="}) {
        SCOPED_TRACE(driver);
        // Without XDG_RUNTIME_DIR as well, which a display library would complain about on its
        // own: the program's lines must be all there is.
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR " +
                                    driver + " timeout 20 " + std::string(NTCARN_BINARY_DIR) +
                                    "/ntcarn --scene ending 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
        const int status = ::pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_TRUE(output.starts_with("ntcarn: no display")) << output;
        EXPECT_NE(output.find("--headless"), std::string::npos) << output;
        EXPECT_NE(output.find("ntcarn --tty"), std::string::npos) << output;
    }
}

}  // namespace
