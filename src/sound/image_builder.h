// Writes module images in the layout the show loads from music.dat (sound/module_image.h). The
// song generator and the converter use it, and so can any test that needs an image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/module_image.h"
#include "sound/sound_limits.h"

namespace sound {

struct ImageInstrument {
    std::vector<std::uint8_t> sample;  // decoded 8-bit unsigned PCM (128 = silence)
    std::uint16_t loopStart = 0;       // first looped byte
    std::uint16_t loopEnd = 0;         // one past the last looped byte
    bool looping = false;
    std::uint8_t volume = 64;     // default volume, 0-64
    std::uint32_t c2Rate = 8363;  // S3M-type: rate in Hz of C in octave 4
    std::uint8_t finetune = 0;    // MOD/MTM-type: 0-7 up, 8-15 down in eighths of a semitone
    std::uint8_t usedFlag = 1;    // 1 = uploaded when the sample is not empty
    std::string name;             // kept in the record's unread bytes, cut to fit
};

struct ImageContents {
    std::int16_t mpID = 0;  // 0 S3M-type, 1 MOD-type, 2 MTM-type
    std::uint16_t numChannels = 4;
    std::uint16_t flags = 0;
    std::uint8_t initialSpeed = 6, initialTempo = 125;  // read by the S3M-type only
    std::uint8_t masterMultiplier = 0;                  // S3M-type level; 0: the default
    std::array<std::int8_t, 32> channelPanning{};       // -64 left .. +64 right
    std::vector<std::uint8_t> orders;
    std::vector<ImageInstrument> instruments;
    std::vector<std::vector<std::uint8_t>> patterns;  // raw pattern block bytes, one block each
    std::string title;  // kept in the header's unread bytes, cut to fit
};

// The caller keeps the counts and lengths within their 16-bit fields.
std::vector<std::uint8_t> buildModuleImage(const ImageContents& contents);

// Stored sample bytes: each the difference to the previous value, mod 256, starting from 0.
std::vector<std::uint8_t> deltaEncode(const std::vector<std::uint8_t>& pcm);

// S3M-type cell. Note byte: octave in the high nibble, semitone in the low one, 254 cut, 255 none.
struct S3mCell {
    std::uint8_t note = 255;
    std::uint8_t instrument = 0;
    std::uint8_t volume = 255;  // 255 = no volume byte
    std::uint8_t command = 0;   // 1-26 = A-Z, 0 = none
    std::uint8_t info = 0;
};

// Packs 64 rows of numChannels cells; a channel gets an event only when its cell holds something.
std::vector<std::uint8_t> packS3mPattern(const std::vector<std::array<S3mCell, 32>>& rows,
                                         int numChannels);

// MOD-type cell: note = octave * 16 + semitone (0 none), instrument 1-31 (0 unchanged),
// command 0-15 with its info.
struct ModCell {
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
    std::uint8_t command = 0;
    std::uint8_t info = 0;
};

// Packs 64 rows; a row where every channel has an event carries no closing 0 byte.
std::vector<std::uint8_t> packModPattern(const std::vector<std::array<ModCell, 32>>& rows,
                                         int numChannels);

// MTM-type cell: note = 12 * octave + semitone (0 none), instrument 0-63, command 0-15.
struct MtmCell {
    std::uint8_t note = 0;
    std::uint8_t instrument = 0;
    std::uint8_t command = 0;
    std::uint8_t info = 0;
};

// One track: 64 rows of three bytes.
std::vector<std::uint8_t> packMtmTrack(const std::vector<MtmCell>& rows);

}  // namespace sound
