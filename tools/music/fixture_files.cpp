// Small tracker files of each format, built byte by byte: the converter's tests read them, and
// the fuzzing seeds start from them.

#include "fixture_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace music::fixtures {

namespace {

void put16le(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32le(Bytes& b, std::size_t at, std::uint32_t v) {
    put16le(b, at, static_cast<int>(v & 0xFFFF));
    put16le(b, at + 2, static_cast<int>(v >> 16));
}
void put16be(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

}  // namespace

Bytes modFile(const char* tag, int channels, int sampleWords) {
    Bytes b(1084 + 64 * channels * 4 + sampleWords * 2, 0);
    put16be(b, 20 + 22, sampleWords);  // instrument 1: length in words
    b[20 + 25] = 64;
    b[20 + 24] = 0x0F;       // finetune -1
    put16be(b, 20 + 28, 1);  // loop length 1 word: no loop
    b[950] = 1;
    std::memcpy(&b[1080], tag, 4);
    const std::size_t e = 1084;
    put16be(b, e, 428);  // period 428, instrument 1 (high nibble 0)
    b[e + 2] = 0x1C;     // instrument low nibble 1, command C
    b[e + 3] = 0x20;
    const std::size_t sample = 1084 + 64 * channels * 4;
    b[sample] = 0x00;  // signed 0 -> 128
    b[sample + 1] = 0x80;
    return b;
}

Bytes s3mFile() {
    Bytes b(0x200, 0);
    b[0x1C] = 0x1A;
    b[0x1D] = 16;
    put16le(b, 0x20, 2);  // orders
    put16le(b, 0x22, 1);  // instruments
    put16le(b, 0x24, 1);  // patterns
    put16le(b, 0x26, 16 | 8);
    put16le(b, 0x28, 0x1320);
    put16le(b, 0x2A, 2);  // unsigned samples
    std::memcpy(&b[0x2C], "SCRM", 4);
    b[0x30] = 64;
    b[0x31] = 4;
    b[0x32] = 150;
    b[0x33] = 0x80 | 48;  // stereo
    for (int c = 0; c < 32; ++c) b[0x40 + c] = 255;
    b[0x40] = 0;  // left
    b[0x42] = 8;  // right; channel 1 is off
    b[0x60] = 0;
    b[0x61] = 255;
    put16le(b, 0x62, 0x100 / 16);  // instrument parapointer
    put16le(b, 0x64, 0x180 / 16);  // pattern parapointer
    const std::size_t i = 0x100;
    b[i] = 1;
    put16le(b, i + 0x0E, 0x1C0 / 16);
    put32le(b, i + 0x10, 4);  // 4 frames of 16-bit
    b[i + 0x1C] = 48;
    b[i + 0x1F] = 4;
    put32le(b, i + 0x20, 8363);
    std::memcpy(&b[i + 0x4C], "SCRS", 4);
    // Pattern: row 0, channel 2 (image channel 1) plays C-4 of instrument 1; 63 empty rows.
    Bytes pattern{0x20 | 2, 0x40, 1, 0};
    pattern.resize(pattern.size() + 63, 0);
    put16le(b, 0x180, static_cast<int>(pattern.size()));
    std::copy(pattern.begin(), pattern.end(), b.begin() + 0x182);
    for (int k = 0; k < 4; ++k)
        b[0x1C0 + 2 * k + 1] = static_cast<std::uint8_t>(0x80 + k);  // high bytes
    return b;
}

Bytes mtmFile() {
    constexpr int channels = 2, tracks = 1, samples = 1;
    Bytes b(66 + 37 * samples + 128 + 192 * tracks + 64 + 4, 0);
    std::memcpy(&b[0], "MTM\x10", 4);
    put16le(b, 24, tracks);
    b[26] = 0;  // last pattern
    b[27] = 0;  // last order
    b[30] = samples;
    b[32] = 64;
    b[33] = channels;
    b[34] = 0;
    b[35] = 15;
    const std::size_t s = 66;
    put32le(b, s + 22, 4);
    b[s + 34] = 0xFE;  // finetune -2
    b[s + 35] = 40;
    const std::size_t trackAt = 66 + 37 + 128;
    b[trackAt] = static_cast<std::uint8_t>(12 << 2);  // note 12, instrument 1
    b[trackAt + 1] = 0x10;
    put16le(b, trackAt + 192 + 2, 1);  // pattern 0: channel 0 empty, channel 1 track 1
    for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<std::uint8_t>(10 * k);
    return b;
}

Bytes widenedMod(const Bytes& in, int channels) {
    constexpr std::size_t ordersAt = 952, tagAt = 1080, patternsAt = 1084, rowBytes4 = 16;
    const auto channelBytes = static_cast<std::size_t>(4 * (channels - 4));
    int patterns = 0;
    for (std::size_t i = 0; i < 128; ++i) patterns = std::max(patterns, in[ordersAt + i] + 1);
    Bytes out(in.begin(), in.begin() + patternsAt);
    char tag[5];
    std::snprintf(tag, sizeof tag, channels < 10 ? "%dCHN" : "%dCH", channels);
    std::memcpy(&out[tagAt], tag, 4);
    for (std::size_t row = 0; row < std::size_t(patterns) * 64; ++row) {
        const auto first = in.begin() + static_cast<std::ptrdiff_t>(patternsAt + row * rowBytes4);
        out.insert(out.end(), first, first + rowBytes4);
        out.insert(out.end(), channelBytes, 0);
    }
    out.insert(out.end(),
               in.begin() + static_cast<std::ptrdiff_t>(patternsAt + patterns * 64 * rowBytes4),
               in.end());
    return out;
}

Bytes mtmTune() {
    constexpr int trackBytes = 192, sampleBytes = 256;
    std::vector<std::uint8_t> b(66 + 37 + 128 + trackBytes + 64, 0);
    std::memcpy(b.data(), "MTM\x10", 4);
    b[24] = 1;   // one track
    b[30] = 1;   // one sample
    b[32] = 64;  // rows per track
    b[33] = 1;   // one channel
    b[34] = 7;
    const std::size_t record = 66;
    b[record + 22] = b[record + 30] = sampleBytes & 0xFF;
    b[record + 23] = b[record + 31] = sampleBytes >> 8;
    b[record + 35] = 64;
    struct Row {
        int row, note, command, info;
    };
    const Row tune[] = {{0, 24, 0, 0},  {4, 28, 12, 0x30},  {8, 31, 0, 0},  {12, 36, 10, 0x02},
                        {16, 33, 0, 0}, {20, 29, 12, 0x20}, {24, 26, 0, 0}, {32, 38, 1, 0x01},
                        {40, 24, 0, 0}, {44, 31, 12, 0x10}, {48, 36, 0, 0}, {56, 28, 10, 0x20}};
    const std::size_t track = 66 + 37 + 128;
    for (const Row& r : tune) {
        b[track + 3 * r.row] = static_cast<std::uint8_t>(r.note << 2);
        b[track + 3 * r.row + 1] = static_cast<std::uint8_t>(0x10 | r.command);
        b[track + 3 * r.row + 2] = static_cast<std::uint8_t>(r.info);
    }
    b[track + trackBytes] = 1;  // pattern 0, channel 0: track 1
    for (int i = 0; i < sampleBytes; ++i) {
        b.push_back(
            static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(2 * M_PI * i / 32))));
    }
    return b;
}

}  // namespace music::fixtures
