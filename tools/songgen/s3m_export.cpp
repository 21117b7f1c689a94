/*
 * Lays a song out as a Scream Tracker 3 module in one byte vector that grows from front to back:
 * header, order list, pointer table, panning, instrument records, patterns, then sample data. The
 * pointers come before the parts they point to, so their places are filled with zeros first and
 * patched once a part has been aligned and its position is known. Positions are kept as offsets,
 * because growing the vector may move its bytes.
 */
#include "s3m_export.h"

#include <algorithm>
#include <cstring>

namespace songgen {
namespace {

// The file's parts are addressed in 16-byte paragraphs.
constexpr std::size_t paragraph = 16;
constexpr std::size_t headerSize = 0x60;
constexpr std::size_t instrumentSize = 0x50;
constexpr std::uint16_t trackerVersion = 0x1320;
constexpr std::uint16_t unsignedSamples = 2;
constexpr std::uint8_t defaultPanningFollows = 252;
constexpr std::uint8_t stereoMasterVolume = 0x80 | 0x30;
constexpr std::uint8_t unusedChannel = 255;
constexpr std::uint8_t orderEnd = 255;

// Low byte first. The two bytes must already exist in out, since this overwrites and doesn't grow
// the vector; bits above the sixteenth are dropped.
void putU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    putU16(out, at, value & 0xFFFF);
    putU16(out, at + 2, value >> 16);
}

// Cuts the text at room and writes no terminator; after a shorter text the bytes already there
// stay as they are.
void putText(std::vector<std::uint8_t>& out, std::size_t at, std::string_view text,
             std::size_t room) {
    std::copy_n(text.begin(), std::min(text.size(), room), out.begin() + at);
}

// Pads with zeros and returns the offset where the next part starts: 97 bytes become 112, while 96
// stay 96.
std::size_t alignToParagraph(std::vector<std::uint8_t>& out) {
    out.resize((out.size() + paragraph - 1) / paragraph * paragraph, 0);
    return out.size();
}

// -64..64 onto the format's 16 panning steps.
std::uint8_t panningNibble(std::int8_t panning) {
    // -64 gives 0, the centre gives 64 * 15 / 128 = 7, and 64 gives 15.
    return static_cast<std::uint8_t>(std::clamp((panning + 64) * 15 / 128, 0, 15));
}

}  // namespace

std::vector<std::uint8_t> exportS3m(const sound::ImageContents& song, std::string_view title) {
    std::vector<std::uint8_t> orders = song.orders;
    if (orders.size() % 2 != 0) orders.push_back(orderEnd);  // the format wants an even count
    const std::size_t numInstruments = song.instruments.size();
    const std::size_t numPatterns = song.patterns.size();

    std::vector<std::uint8_t> out(headerSize, 0);
    putText(out, 0, title, 27);
    out[28] = 0x1A;
    out[29] = 16;  // module type: Scream Tracker 3
    putU16(out, 32, static_cast<std::uint32_t>(orders.size()));
    putU16(out, 34, static_cast<std::uint32_t>(numInstruments));
    putU16(out, 36, static_cast<std::uint32_t>(numPatterns));
    putU16(out, 38, song.flags);
    putU16(out, 40, trackerVersion);
    putU16(out, 42, unsignedSamples);
    putText(out, 44, "SCRM", 4);
    out[48] = 64;  // global volume
    out[49] = song.initialSpeed;
    out[50] = song.initialTempo;
    out[51] = stereoMasterVolume;
    out[53] = defaultPanningFollows;
    // Song channels 0, 1, 2, 3 become 0, 8, 1, 9, because the right-hand channels are numbered
    // from 8. Channels from 16 on are marked unused.
    for (int ch = 0; ch < sound::maxChannels; ++ch) {
        // Alternate left and right hardware channels; the panning table below refines them.
        out[64 + ch] = ch < song.numChannels && ch < 16
                           ? static_cast<std::uint8_t>(ch % 2 == 0 ? ch / 2 : 8 + ch / 2)
                           : unusedChannel;
    }
    out.insert(out.end(), orders.begin(), orders.end());
    const std::size_t instrumentPointers = out.size();
    out.resize(out.size() + 2 * (numInstruments + numPatterns), 0);
    const std::size_t patternPointers = instrumentPointers + 2 * numInstruments;
    for (int ch = 0; ch < sound::maxChannels; ++ch) {
        out.push_back(static_cast<std::uint8_t>(0x20 | panningNibble(song.channelPanning[ch])));
    }

    // Kept because a record's sample pointer can be filled in only after the patterns are written
    // and the sample's position is known.
    std::vector<std::size_t> instrumentAt;
    for (std::size_t i = 0; i < numInstruments; ++i) {
        instrumentAt.push_back(alignToParagraph(out));
        putU16(out, instrumentPointers + 2 * i, static_cast<std::uint32_t>(out.size() / paragraph));
        out.resize(out.size() + instrumentSize, 0);
    }
    for (std::size_t i = 0; i < numPatterns; ++i) {
        putU16(out, patternPointers + 2 * i,
               static_cast<std::uint32_t>(alignToParagraph(out) / paragraph));
        const std::vector<std::uint8_t>& packed = song.patterns[i];
        const std::size_t at = out.size();
        out.resize(at + 2, 0);
        // The stored length counts its own two bytes.
        putU16(out, at, static_cast<std::uint32_t>(packed.size() + 2));
        out.insert(out.end(), packed.begin(), packed.end());
    }
    for (std::size_t i = 0; i < numInstruments; ++i) {
        const sound::ImageInstrument& instrument = song.instruments[i];
        const std::size_t record = instrumentAt[i];
        const std::size_t dataParagraph = alignToParagraph(out) / paragraph;
        out.insert(out.end(), instrument.sample.begin(), instrument.sample.end());
        out[record] = 1;  // a sampled instrument
        // The paragraph number is split into a high byte and a low word: sample data at offset
        // 0x100000 is paragraph 0x10000, stored as 1 and 0.
        out[record + 13] = static_cast<std::uint8_t>(dataParagraph >> 16);
        putU16(out, record + 14, dataParagraph & 0xFFFF);
        putU32(out, record + 16, static_cast<std::uint32_t>(instrument.sample.size()));
        putU32(out, record + 20, instrument.loopStart);
        putU32(out, record + 24, instrument.loopEnd);
        out[record + 28] = instrument.volume;
        // The loop bounds above are written either way; this flag tells a player whether to use
        // them.
        out[record + 31] = instrument.looping ? 1 : 0;
        putU32(out, record + 32, instrument.c2Rate);
        putText(out, record + 76, "SCRS", 4);
    }
    return out;
}

}  // namespace songgen
