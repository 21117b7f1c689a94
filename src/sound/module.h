#pragma once
// A module image made playable: a view of the image's parts, all inside the music file's buffer,
// which the players read while the music plays. The loader checks every part against the buffer
// and the rules of the module's type before a Module exists, so players may trust it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sound {

struct ModulePlayer;

enum class ModuleType : std::int16_t { S3m = 0, Mod = 1, Mtm = 2 };

struct InstrumentView {
    const std::uint8_t* sample =
        nullptr;  // decoded 8-bit unsigned PCM in the image; null if not uploaded
    std::uint16_t length = 0;
    std::uint16_t loopStart = 0;
    std::uint16_t loopEnd = 0;
    bool looping = false;
    std::uint8_t volume = 0;    // 0-64
    std::uint32_t c2Rate = 0;   // S3M-type
    std::uint8_t finetune = 0;  // MOD/MTM-type, 0-15
    std::uint16_t handle = 0;   // the device's handle; 0 when not uploaded
};

struct Module {
    std::uint8_t* image = nullptr;
    std::size_t size = 0;
    ModulePlayer* player = nullptr;
    ModuleType type = ModuleType::S3m;
    std::uint16_t numChannels = 0;  // 1-32
    std::uint16_t flags = 0;
    std::uint8_t initialSpeed = 6;
    std::uint8_t initialTempo = 125;
    std::uint8_t masterMultiplier = 0;  // S3M-type level (sound/song_level.h); 0: not given
    std::array<std::int8_t, 32> channelPanning{};
    std::span<const std::uint8_t> orders;
    std::vector<InstrumentView> instruments;  // record order
    std::vector<std::span<const std::uint8_t>>
        patterns;                  // pattern data of each block (S3M, MOD) or track (MTM)
    void* patternTable = nullptr;  // the kit's block backing the pattern table
};

}  // namespace sound
