// The assembled program: the show behind the front ends, run from the command line, and what it
// leaves on the user's terminal.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/core/terminal_panel.h"
#include "show/ending_screen.h"

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes running at the same time apart, and the removal
// clears what an earlier process with the same id left behind.
fs::path freshDir(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("ntcarn-app-test-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(HeadlessRun, TheWholeShowsSoundRunsFromTheStartOfTheRunToItsExit) {
    const fs::path dir = freshDir("show");
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
    // The shell changes into the folder first, so the relative names of the sound, trace and
    // capture all land beside the copied music.dat.
    const std::string command = "cd " + dir.string() + " && " + NTCARN_BINARY_DIR +
                                "/ntcarn --headless --seed 1996 --wav show.wav --trace show.trace "
                                "--capture frames --frames 0 > "
                                "/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::ifstream trace(dir / "show.trace");
    std::vector<std::string> events;
    double exitMs = -1;
    for (std::string line; std::getline(trace, line);) {
        // The searched text is 10 characters long, so the name starts at at + 10 and runs to the
        // next quote: with at = 20 and "mode" at 30 to 33, the quote is at 34 and the length 34 -
        // 20 - 10 = 4.
        const auto at = line.find("\"event\": \"");
        events.push_back(line.substr(at + 10, line.find('"', at + 10) - at - 10));
        if (events.back() == "exit") exitMs = std::stod(line.substr(line.find("\"ms\": ") + 6));
    }
    EXPECT_EQ(events,
              (std::vector<std::string>{"mode", "scene", "music-start", "scene", "scene", "scene",
                                        "scene", "scene", "mode", "music-stop", "exit"}));

    SF_INFO info{};
    SNDFILE* wav = sf_open((dir / "show.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr);
    sf_close(wav);
    // Frames over the sample rate give seconds, so 48000 frames at 48000 Hz are 1000 ms. Without
    // an exit event exitMs is still -1 and this fails.
    EXPECT_NEAR(1000.0 * static_cast<double>(info.frames) / info.samplerate, exitMs, 1.0);

    // The capture ends with the closing screen the show leaves up.
    EXPECT_TRUE(fs::exists(dir / "frames" / "end.png"));
    std::ifstream cells(dir / "frames" / "end.cells", std::ios::binary);
    // Filled with zeros at full size, so a file that is missing or too short leaves zeros where
    // the screen's bytes should be.
    std::string panel(show::endScreen.size(), '\0');
    cells.read(panel.data(), static_cast<std::streamsize>(panel.size()));
    // Where char is signed, byte 0xDB reads as -37 and would never equal 219, hence the cast.
    EXPECT_TRUE(
        std::equal(panel.begin(), panel.end(), show::endScreen.begin(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    fs::remove_all(dir);
}

TEST(ClosingPanel, TerminalCopyKeepsCellsAndColours) {
    const machine::TerminalCells cells{show::endScreenRows,
                                       show::endScreenColumns,
                                       {show::endScreen.begin(), show::endScreen.end()}};
    // A terminal narrower than the panel gets its rows cut, never wrapped into each other.
    for (const int width : {0, 80, 100, 60, 20}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int shown =
            width == 0 ? show::endScreenColumns : std::min(width, show::endScreenColumns);
        std::istringstream in(frontend::cellsForTerminal(cells, width));
        int rows = 0;
        for (std::string line; std::getline(in, line); ++rows) {
            EXPECT_TRUE(line.starts_with("\x1b[34;40m")) << "blue on black first, row " << rows;
            EXPECT_TRUE(line.ends_with("\x1b[0m")) << "colours reset at the end of row " << rows;
            const std::string text = std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
            // The blocks are three bytes each in UTF-8; count characters, not bytes.
            int characters = 0;
            for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
            EXPECT_EQ(characters, shown) << "row " << rows;
        }
        EXPECT_EQ(rows, show::endScreenRows);
    }
    const std::string panel = frontend::cellsForTerminal(cells);
    EXPECT_NE(panel.find("\x1b[93;44m"), std::string::npos) << "yellow on blue text";
    EXPECT_NE(panel.find("█▓"), std::string::npos);
    EXPECT_NE(panel.find("N I G H T C A R N I V A L"), std::string::npos);
    // NO_COLOR: the same characters, not one escape.
    const std::string plain = frontend::cellsForTerminal(cells, 0, false);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_EQ(plain, std::regex_replace(panel, std::regex("\x1b\\[[0-9;]*m"), ""));
    for (const auto& [value, colour] :
         {std::pair<const char*, bool>{nullptr, true}, {"", true}, {"1", false}, {"0", false}})
        EXPECT_EQ(frontend::colourWanted(value), colour) << (value ? value : "unset");
}

}  // namespace
