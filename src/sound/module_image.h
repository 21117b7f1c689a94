#pragma once
// The layout of a module image, as music.dat holds it, and the one reader of it: a 105-byte
// header, the order list, 64-byte instrument records, length-prefixed pattern blocks, the used
// flags and the delta-coded samples. Show control, the loader and the tools all read an image
// through ModuleImageReader, so that a field's place and width are written down once; the image
// builder writes the same places.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sound/module.h"
#include "sound/sound_limits.h"

namespace sound {

// Where the parts of an image start; offsets of the header fields and record fields are below.
namespace image_layout {
constexpr std::size_t headerSize = 105;
constexpr std::size_t mpID = 4;
constexpr std::size_t songLength = 42;
constexpr std::size_t numInstruments = 44;
constexpr std::size_t numPatterns = 46;
constexpr std::size_t numChannels = 48;
constexpr std::size_t flags = 50;
constexpr std::size_t initialSpeed = 53;
constexpr std::size_t initialTempo = 54;
// S3M-type: the S3M header's master multiplier, 1-127; 0 in images written before it was kept
// (the byte was reserved and written as 0), which play at the default.
constexpr std::size_t masterMultiplier = 55;
constexpr std::size_t channelPanning = 57;
// Bytes no player reads, where an image made by the converter keeps the song's name and each
// instrument's (zero-padded printable ASCII), for the tools to show; older images hold zeros.
constexpr std::size_t title = 10, titleBytes = 32;
constexpr std::size_t recordName = 0, recordNameBytes = 45;

constexpr std::size_t recordSize = 64;
constexpr std::size_t recordLength = 49;
constexpr std::size_t recordLoopStart = 51;
constexpr std::size_t recordLoopEnd = 53;
constexpr std::size_t recordLooping = 55;
constexpr std::size_t recordVolume = 56;
constexpr std::size_t recordC2Rate = 57;
constexpr std::size_t recordFinetune = 61;
constexpr std::size_t recordHandle = 62;  // the loader writes the device's handle here
}  // namespace image_layout

constexpr int rowsPerPattern = 64;

// The flag byte that opens an event in a packed pattern: the channel in the low five bits, and
// which parts follow. The S3M-type's packing is the S3M file's own; the MOD-type's has no volume
// column and leaves out the closing 0 of a row where every channel has an event.
constexpr std::uint8_t eventChannelMask = 31;
constexpr std::uint8_t s3mHasNote = 32;  // note and instrument bytes
constexpr std::uint8_t s3mHasVolume = 64;
constexpr std::uint8_t s3mHasCommand = 128;  // command and info bytes
constexpr std::uint8_t modHasNote = 32;
constexpr std::uint8_t modHasCommand = 64;
// S3M-type note byte: octave in the high nibble, semitone in the low one, or one of these.
constexpr std::uint8_t s3mNoNote = 255;
constexpr std::uint8_t s3mNoteCut = 254;
constexpr std::uint8_t s3mNoVolume = 255;  // a volume byte of 255: none

// S3M-type order list entries that name no pattern.
constexpr std::uint8_t s3mSkipOrder = 254;
constexpr std::uint8_t s3mEndOrder = 255;

struct ImageHeader {
    std::int16_t mpID = 0;  // 0 S3M-type, 1 MOD-type, 2 MTM-type; anything else names no player
    std::uint16_t songLength = 0;
    std::uint16_t numInstruments = 0;
    std::uint16_t numPatterns = 0;
    std::uint16_t numChannels = 0;
    std::uint16_t flags = 0;
    std::uint8_t initialSpeed = 0;
    std::uint8_t initialTempo = 0;
    std::uint8_t masterMultiplier = 0;  // S3M-type; 0: not given
    std::array<std::int8_t, maxChannels> channelPanning{};
};

struct ImageRecord {
    std::uint16_t length = 0;
    std::uint16_t loopStart = 0;
    std::uint16_t loopEnd = 0;
    std::uint8_t looping = 0;  // the byte as stored: the device is handed it as it is
    std::uint8_t volume = 0;
    std::uint32_t c2Rate = 0;
    std::uint8_t finetune = 0;
    std::string name;  // from the record's unread bytes; empty in older images
};

// The player type an mpID names, or none.
std::optional<ModuleType> moduleTypeOf(std::int16_t mpID);

// Reads an image's fields where they lie; it never reads outside the bytes it is given. The
// parts after the instrument records have no fixed place: the loader finds them by walking the
// pattern blocks' length words.
class ModuleImageReader {
  public:
    explicit ModuleImageReader(std::span<const std::uint8_t> image) : image_(image) {}

    std::size_t size() const { return image_.size(); }
    bool fits(std::size_t offset, std::size_t count) const {
        return offset <= image_.size() && count <= image_.size() - offset;
    }
    // Unchecked: the caller has made sure with fits().
    const std::uint8_t* at(std::size_t offset) const { return image_.data() + offset; }
    std::uint8_t u8(std::size_t offset) const { return image_[offset]; }
    std::uint16_t u16(std::size_t offset) const {
        return static_cast<std::uint16_t>(image_[offset] | image_[offset + 1] << 8);
    }
    std::uint32_t u32(std::size_t offset) const {
        return u16(offset) | static_cast<std::uint32_t>(u16(offset + 2)) << 16;
    }

    // The mpID word alone, none when the image ends before it. Show control chooses the player
    // by it before anything else of the image is looked at, so it is read even when the rest of
    // the header is missing or damaged.
    std::optional<std::int16_t> mpID() const;
    // The player type of the image's mpID; none when it names no player or is missing.
    std::optional<ModuleType> type() const;
    // None when the image is shorter than a header.
    std::optional<ImageHeader> header() const;
    // The song's name kept in the header's unread bytes; empty when there is none.
    std::string title() const;

    // The order list follows the header, and the instrument records follow the order list.
    static constexpr std::size_t ordersOffset() { return image_layout::headerSize; }
    static std::size_t recordsOffset(const ImageHeader& header) {
        return ordersOffset() + header.songLength;
    }
    static std::size_t recordOffset(const ImageHeader& header, std::size_t instrument) {
        return recordsOffset(header) + image_layout::recordSize * instrument;
    }
    // The instrument record at `offset`; none when it does not fit.
    std::optional<ImageRecord> record(std::size_t offset) const;

  private:
    std::span<const std::uint8_t> image_;
};

}  // namespace sound
