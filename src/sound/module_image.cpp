#include "sound/module_image.h"

#include <cstring>

namespace sound {

// A stray number, such as 3 or -1, gives none instead of being cast to a ModuleType no switch has
// a case for.
std::optional<ModuleType> moduleTypeOf(std::int16_t mpID) {
    switch (mpID) {
        case static_cast<std::int16_t>(ModuleType::S3m):
            return ModuleType::S3m;
        case static_cast<std::int16_t>(ModuleType::Mod):
            return ModuleType::Mod;
        case static_cast<std::int16_t>(ModuleType::Mtm):
            return ModuleType::Mtm;
        default:
            return std::nullopt;
    }
}

std::optional<std::int16_t> ModuleImageReader::mpID() const {
    // Six bytes are enough here, where header() needs 105.
    if (!fits(image_layout::mpID, 2)) return std::nullopt;
    return static_cast<std::int16_t>(u16(image_layout::mpID));
}

std::optional<ModuleType> ModuleImageReader::type() const {
    const std::optional<std::int16_t> word = mpID();
    return word ? moduleTypeOf(*word) : std::nullopt;
}

std::optional<ImageHeader> ModuleImageReader::header() const {
    namespace place = image_layout;
    if (!fits(0, place::headerSize)) return std::nullopt;
    ImageHeader header;
    header.mpID = static_cast<std::int16_t>(u16(place::mpID));
    header.songLength = u16(place::songLength);
    header.numInstruments = u16(place::numInstruments);
    header.numPatterns = u16(place::numPatterns);
    header.numChannels = u16(place::numChannels);
    header.flags = u16(place::flags);
    header.initialSpeed = u8(place::initialSpeed);
    header.initialTempo = u8(place::initialTempo);
    header.masterMultiplier = u8(place::masterMultiplier);
    // Copied bit for bit, so a stored 0xC0 reads as -64.
    std::memcpy(header.channelPanning.data(), at(place::channelPanning), maxChannels);
    return header;
}

namespace {

// Printable ASCII up to the first zero; none of an image's other bytes ever reach a terminal.
std::string textAt(const ModuleImageReader& image, std::size_t at, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length && image.fits(at + i, 1); ++i) {
        const std::uint8_t c = image.u8(at + i);
        if (c == 0) break;
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::string ModuleImageReader::title() const {
    return textAt(*this, image_layout::title, image_layout::titleBytes);
}

std::optional<ImageRecord> ModuleImageReader::record(std::size_t offset) const {
    namespace place = image_layout;
    if (!fits(offset, place::recordSize)) return std::nullopt;
    ImageRecord record;
    record.length = u16(offset + place::recordLength);
    record.loopStart = u16(offset + place::recordLoopStart);
    record.loopEnd = u16(offset + place::recordLoopEnd);
    record.looping = u8(offset + place::recordLooping);
    record.volume = u8(offset + place::recordVolume);
    record.c2Rate = u32(offset + place::recordC2Rate);
    record.finetune = u8(offset + place::recordFinetune);
    record.name = textAt(*this, offset + place::recordName, place::recordNameBytes);
    return record;
}

}  // namespace sound
