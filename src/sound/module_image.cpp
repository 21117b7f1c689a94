/*
 * Turns an image's raw bytes into plain values, putting multi-byte fields together low byte first.
 * Each read checks its whole range with fits() before using the unchecked accessors, so a short
 * image gives none, not a half-filled result. Values come back as stored; judging counts and loop
 * points is left to the caller.
 */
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

std::optional<ImageRecord> ModuleImageReader::record(std::size_t offset) const {
    namespace place = image_layout;
    // With 10 orders the first record starts at 115, so the image needs at least 179 bytes.
    if (!fits(offset, place::recordSize)) return std::nullopt;
    ImageRecord record;
    record.length = u16(offset + place::recordLength);
    record.loopStart = u16(offset + place::recordLoopStart);
    record.loopEnd = u16(offset + place::recordLoopEnd);
    record.looping = u8(offset + place::recordLooping);
    record.volume = u8(offset + place::recordVolume);
    record.c2Rate = u32(offset + place::recordC2Rate);
    record.finetune = u8(offset + place::recordFinetune);
    return record;
}

}  // namespace sound
