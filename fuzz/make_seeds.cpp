// Writes the fuzzers' seed inputs from the converter's test files: the files themselves for the
// converter, and the images they convert into for the loader and players, with three images
// that play every command of their type.
//
//   make_seeds DIR   writes DIR/convert/NAME and DIR/image/NAME.dat

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "fixture_files.h"
#include "music/convert.h"
#include "sound/image_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Replaces the file if it is already there. A failure is thrown, so main reports it and returns 1.
void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the state tested
    // next; left to the destructor it would be lost.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Two instruments that make the mixer work: a looping square wave and a one-shot ramp.
std::vector<sound::ImageInstrument> tourInstruments() {
    sound::ImageInstrument square;
    // One period is 32 bytes, 16 high and 16 low, swinging 96 either side of 128. The loop from 64
    // to 256 holds six whole periods, so it joins without a step.
    for (int i = 0; i < 256; ++i) square.sample.push_back(i % 32 < 16 ? 224 : 32);
    square.looping = true;
    square.loopStart = 64;
    square.loopEnd = 256;
    sound::ImageInstrument ramp;
    // The last value is 2 * 127 = 254, so the ramp stays within a byte and never wraps.
    for (int i = 0; i < 128; ++i) ramp.sample.push_back(static_cast<std::uint8_t>(2 * i));
    ramp.volume = 40;
    ramp.c2Rate = 16726;
    ramp.finetune = 9;
    return {square, ramp};
}

// Every command of a type, on two instruments: command n (or sub-command n - commands) on row n
// of channel 0 with a note on every other row; the other channels keep notes sounding.
constexpr int tourChannels = 4;

// The cast keeps the low byte: row 1 gives 0x37, row 7 gives 277 - 256 = 0x15. As 37 is odd, no
// value repeats within 256 rows.
std::uint8_t tourInfo(int row) {
    return static_cast<std::uint8_t>(row * 37 + 0x12);
}

sound::ImageContents s3mTour() {
    sound::ImageContents contents;
    contents.mpID = 0;
    contents.numChannels = tourChannels;
    contents.flags = 1 | 16 | 64;
    contents.initialSpeed = 3;
    // Only pattern 0 exists and it is listed twice; 254 and 255 are order entries that point to no
    // pattern here.
    contents.orders = {0, 254, 0, 255};
    contents.instruments = tourInstruments();
    std::vector<std::array<sound::S3mCell, 32>> rows(sound::rowsPerPattern);
    constexpr int commands = 26;
    for (int r = 0; r < sound::rowsPerPattern; ++r) {
        sound::S3mCell& cell = rows[r][0];
        const int command = r < commands ? r + 1 : 19;  // then the S sub-commands
        cell.command = static_cast<std::uint8_t>(command);
        // The sub-command goes in the high four bits: row 27 gives 0x13, row 41 gives 0xF3. At row
        // 42 the cast drops the overflow and the sub-commands start again from 0x03.
        cell.info = r < commands ? tourInfo(r) : static_cast<std::uint8_t>((r - commands) << 4 | 3);
        if (r % 2 == 0) {
            cell.note = static_cast<std::uint8_t>(0x40 + r % 12);
            // The instrument changes with each note: rows 0 and 4 take 1, rows 2 and 6 take 2.
            cell.instrument = static_cast<std::uint8_t>(1 + r % 4 / 2);
        }
        // The volume is the row number, so this channel gets louder down the pattern while the
        // looping square restarts on every row.
        rows[r][1] = {static_cast<std::uint8_t>(0x30 + r % 12), 1, static_cast<std::uint8_t>(r), 0,
                      0};
        if (r % 8 == 0) rows[r][2] = {0x52, 2, sound::s3mNoVolume, 24, 0xA4};
    }
    contents.patterns = {sound::packS3mPattern(rows, tourChannels)};
    return contents;
}

// Shared by modTour, which copies the cells as they are, and mtmTour, which renumbers their notes.
std::vector<sound::ModCell> modTourRows() {
    std::vector<sound::ModCell> cells(sound::rowsPerPattern);
    constexpr int commands = 16;
    for (int r = 0; r < sound::rowsPerPattern; ++r) {
        sound::ModCell& cell = cells[r];
        const bool extended = r >= commands;
        cell.command = static_cast<std::uint8_t>(extended ? 14 : r);
        // Row 16 gives 0x02 and row 31 gives 0xF2; the remainder then starts the sub-commands over
        // at row 32.
        cell.info =
            extended ? static_cast<std::uint8_t>((r - commands) % 16 << 4 | 2) : tourInfo(r);
        if (r % 2 == 0) {
            // The octave is in the high four bits and the semitone in the low four: row 4 gives
            // 0x24. The octave is at least 1, so a note set here is never 0, which mtmTour reads
            // as no note.
            cell.note = static_cast<std::uint8_t>((1 + r % 3) << 4 | r % 12);
            cell.instrument = static_cast<std::uint8_t>(1 + r % 4 / 2);
        }
    }
    return cells;
}

sound::ImageContents modTour() {
    sound::ImageContents contents;
    contents.mpID = 1;
    contents.numChannels = tourChannels;
    contents.flags = 256 | 512;
    contents.orders = {0, 0};
    contents.instruments = tourInstruments();
    std::vector<std::array<sound::ModCell, 32>> rows(sound::rowsPerPattern);
    const std::vector<sound::ModCell> tour = modTourRows();
    for (int r = 0; r < sound::rowsPerPattern; ++r) {
        rows[r][0] = tour[r];
        rows[r][1] = {static_cast<std::uint8_t>(0x20 + r % 12), 1, 0, 0};
        if (r % 4 == 0) rows[r][3] = {0x31, 2, 8, static_cast<std::uint8_t>(r * 4)};
    }
    contents.patterns = {sound::packModPattern(rows, tourChannels)};
    return contents;
}

// Unlike the other two tours, this one packs each channel as a track of its own, so the pattern
// list holds four tracks for the four channels.
sound::ImageContents mtmTour() {
    sound::ImageContents contents;
    contents.mpID = 2;
    contents.numChannels = tourChannels;
    contents.orders = {0};
    contents.instruments = tourInstruments();
    std::vector<sound::MtmCell> first(sound::rowsPerPattern), second(sound::rowsPerPattern);
    const std::vector<sound::ModCell> tour = modTourRows();
    for (int r = 0; r < sound::rowsPerPattern; ++r) {
        const sound::ModCell& c = tour[r];
        // Turns octave and semitone into one running number, with 0 kept for no note: 0x24 becomes
        // 12 * 2 + 4 + 1 = 29.
        const int note = c.note ? 12 * (c.note >> 4) + (c.note & 15) + 1 : 0;
        first[r] = {static_cast<std::uint8_t>(note), c.instrument, c.command, c.info};
        second[r] = {static_cast<std::uint8_t>(r % 2 ? 0 : 40 + r % 20), 2, 0, 0};
    }
    const std::vector<sound::MtmCell> empty(sound::rowsPerPattern);
    contents.patterns = {sound::packMtmTrack(first), sound::packMtmTrack(second),
                         sound::packMtmTrack(empty), sound::packMtmTrack(empty)};
    return contents;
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
    // Directory, conversion and write errors all end in the one handler below; files written
    // before the error stay in place.
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir / "convert");
        std::filesystem::create_directories(dir / "image");
        for (const auto& [name, file] : files) {
            write(dir / "convert" / name, file);
            const Bytes image = sound::buildModuleImage(music::convertModule(file).contents);
            // The name is cut at its first dot, so mod-4ch.mod becomes mod-4ch.dat. Inputs need
            // distinct names before that dot, or one image would overwrite another.
            write(dir / "image" / (name.substr(0, name.find('.')) + ".dat"), image);
        }
        // Images that play every command of their type, for the players and the mixer.
        write(dir / "image" / "s3m-commands.dat", sound::buildModuleImage(s3mTour()));
        write(dir / "image" / "mod-commands.dat", sound::buildModuleImage(modTour()));
        write(dir / "image" / "mtm-commands.dat", sound::buildModuleImage(mtmTour()));
    } catch (const std::exception& e) {
        std::cerr << "make_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
