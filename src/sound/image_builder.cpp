#include "sound/image_builder.h"

namespace sound {
namespace {

// Overwrites in place, so out must already reach at + 2; appendU16 is the one that grows the
// vector.
void putU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Text in unread bytes, zero-padded, the last byte always a zero.
void putText(std::vector<std::uint8_t>& out, std::size_t at, std::size_t length,
             const std::string& text) {
    for (std::size_t i = 0; i + 1 < length && i < text.size(); ++i)
        out[at + i] = static_cast<std::uint8_t>(text[i]);
}

std::vector<std::uint8_t> header(const ImageContents& contents) {
    namespace at = image_layout;
    std::vector<std::uint8_t> out(at::headerSize, 0);
    putU16(out, at::mpID, static_cast<std::uint16_t>(contents.mpID));
    putU16(out, at::songLength, static_cast<std::uint16_t>(contents.orders.size()));
    putU16(out, at::numInstruments, static_cast<std::uint16_t>(contents.instruments.size()));
    putU16(out, at::numPatterns, static_cast<std::uint16_t>(contents.patterns.size()));
    putU16(out, at::numChannels, contents.numChannels);
    putU16(out, at::flags, contents.flags);
    out[at::initialSpeed] = contents.initialSpeed;
    out[at::initialTempo] = contents.initialTempo;
    out[at::masterMultiplier] = contents.masterMultiplier;
    putText(out, at::title, at::titleBytes, contents.title);
    for (int ch = 0; ch < maxChannels; ++ch) {
        out[at::channelPanning + ch] = static_cast<std::uint8_t>(contents.channelPanning[ch]);
    }
    return out;
}

std::vector<std::uint8_t> instrumentRecord(const ImageInstrument& instrument) {
    namespace at = image_layout;
    std::vector<std::uint8_t> out(at::recordSize, 0);
    putU16(out, at::recordLength, static_cast<std::uint16_t>(instrument.sample.size()));
    putU16(out, at::recordLoopStart, instrument.loopStart);
    putU16(out, at::recordLoopEnd, instrument.loopEnd);
    out[at::recordLooping] = instrument.looping ? 1 : 0;
    out[at::recordVolume] = instrument.volume;
    putU32(out, at::recordC2Rate, instrument.c2Rate);
    out[at::recordFinetune] = instrument.finetune;
    putText(out, at::recordName, at::recordNameBytes, instrument.name);
    return out;
}

// Any flag value other than 1 keeps the sample out of the image, though the flag itself is still
// written as given.
bool isUploaded(const ImageInstrument& instrument) {
    return instrument.usedFlag == 1 && !instrument.sample.empty();
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::uint8_t> deltaEncode(const std::vector<std::uint8_t>& pcm) {
    std::vector<std::uint8_t> out;
    out.reserve(pcm.size());
    std::uint8_t previous = 0;
    for (std::uint8_t value : pcm) {
        // Differences wrap modulo 256: 128, 130, 127 becomes 128, 2, 253, and adding them up again
        // in 8 bits restores the values.
        out.push_back(static_cast<std::uint8_t>(value - previous));
        previous = value;
    }
    return out;
}

std::vector<std::uint8_t> buildModuleImage(const ImageContents& contents) {
    std::vector<std::uint8_t> out = header(contents);
    append(out, contents.orders);
    for (const ImageInstrument& instrument : contents.instruments) {
        append(out, instrumentRecord(instrument));
    }
    for (const std::vector<std::uint8_t>& block : contents.patterns) {
        appendU16(out, static_cast<std::uint16_t>(block.size()));
        append(out, block);
    }
    // Every instrument gets a flag, used or not, so flags and records pair up by index.
    for (const ImageInstrument& instrument : contents.instruments)
        out.push_back(instrument.usedFlag);
    // Skipped samples leave no gap, so a sample's place depends on the flags and lengths of all
    // instruments before it.
    for (const ImageInstrument& instrument : contents.instruments) {
        if (isUploaded(instrument)) append(out, deltaEncode(instrument.sample));
    }
    return out;
}

namespace {

// Rows past the end of the given grid are empty, so every pattern holds its 64 rows.
template <typename Cell>
const Cell* cellAt(const std::vector<std::array<Cell, 32>>& rows, int row, int channel) {
    static const Cell empty{};
    return row < static_cast<int>(rows.size()) ? &rows[row][channel] : &empty;
}

void packS3mEvent(std::vector<std::uint8_t>& out, const S3mCell& cell, int channel) {
    std::uint8_t flag = 0;
    // An instrument alone also counts as a note event; the no-note value is then written as its
    // note byte.
    if (cell.note != s3mNoNote || cell.instrument != 0) flag |= s3mHasNote;
    if (cell.volume != s3mNoVolume) flag |= s3mHasVolume;
    // Info without a command is dropped here, whereas packModEvent keeps it.
    if (cell.command != 0) flag |= s3mHasCommand;
    // An event byte thus always carries a flag, which lets a 0 byte end the row.
    if (flag == 0) return;
    out.push_back(static_cast<std::uint8_t>(flag | channel));
    if (flag & s3mHasNote) {
        out.push_back(cell.note);
        out.push_back(cell.instrument);
    }
    if (flag & s3mHasVolume) out.push_back(cell.volume);
    if (flag & s3mHasCommand) {
        out.push_back(cell.command);
        out.push_back(cell.info);
    }
}

// Returns whether the channel had an event.
bool packModEvent(std::vector<std::uint8_t>& out, const ModCell& cell, int channel) {
    const bool hasNote = cell.note != 0 || cell.instrument != 0;
    // Command 0 with a nonzero info counts as a command, so its info survives.
    const bool hasCommand = cell.command != 0 || cell.info != 0;
    if (!hasNote && !hasCommand) return false;
    out.push_back(static_cast<std::uint8_t>((hasNote ? modHasNote : 0) |
                                            (hasCommand ? modHasCommand : 0) | channel));
    if (hasNote) {
        // The instrument's fifth bit takes the low bit beside the note, so notes must stay below
        // 128 and instruments below 32. Note 53, instrument 17, command 12 gives 107, then 28.
        out.push_back(static_cast<std::uint8_t>(cell.note * 2 + cell.instrument / 16));
        out.push_back(static_cast<std::uint8_t>((cell.instrument % 16) * 16 + cell.command));
        if (hasCommand) out.push_back(cell.info);
    } else {
        // With no note to share a byte with, the command takes a whole one.
        out.push_back(cell.command);
        out.push_back(cell.info);
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> packS3mPattern(const std::vector<std::array<S3mCell, 32>>& rows,
                                         int numChannels) {
    std::vector<std::uint8_t> out;
    for (int row = 0; row < rowsPerPattern; ++row) {
        for (int ch = 0; ch < numChannels; ++ch) packS3mEvent(out, *cellAt(rows, row, ch), ch);
        out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> packModPattern(const std::vector<std::array<ModCell, 32>>& rows,
                                         int numChannels) {
    std::vector<std::uint8_t> out;
    for (int row = 0; row < rowsPerPattern; ++row) {
        // Counted against numChannels below: with 4 channels, 3 events are closed by a 0 and 4 are
        // not, so a reader must know the same channel count.
        int events = 0;
        for (int ch = 0; ch < numChannels; ++ch) {
            events += packModEvent(out, *cellAt(rows, row, ch), ch) ? 1 : 0;
        }
        // A full row is recognised by its event count, so it needs no terminator.
        if (events < numChannels) out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> packMtmTrack(const std::vector<MtmCell>& rows) {
    std::vector<std::uint8_t> out;
    for (int row = 0; row < rowsPerPattern; ++row) {
        // Missing rows become empty cells, so a track always comes to 192 bytes.
        const MtmCell cell = row < static_cast<int>(rows.size()) ? rows[row] : MtmCell{};
        // Two instrument bits fit below the note, so both stay under 64: note 37 with instrument
        // 20 gives 149, and the remaining 4 goes in the next byte's high nibble.
        out.push_back(static_cast<std::uint8_t>(cell.note * 4 + cell.instrument / 16));
        out.push_back(static_cast<std::uint8_t>((cell.instrument % 16) * 16 + cell.command));
        out.push_back(cell.info);
    }
    return out;
}

}  // namespace sound
