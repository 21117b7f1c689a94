#pragma once
// What the --record options ask for, and the limits of the codec that must hold before a run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/core/picture.h"

namespace frontend {

// A frame rate as a fraction, so 60000/1001 is exact.
struct FrameRate {
    std::int64_t num = 0;
    std::int64_t den = 1;
};

// The show's own rate, 25,175,000 / (800 x 449) Hz, in lowest terms.
inline constexpr FrameRate kShowFrameRate{125'875, 1'796};

struct RecordSettings {
    std::string path;
    int width = 1440;  // both even
    int height = 1080;
    std::optional<FrameRate> fps;  // a constant rate; the show's own rate when absent
    bool lossless = false;         // RGB H.264 at quantiser 0: the exact pixels, for editing
    // At a constant rate, each output frame a mix of the two show frames it falls between
    // instead of the one visible at its instant.
    bool blend = false;
    std::optional<double> quality;   // x264's constant rate factor, 0 to 51; 18 when absent
    std::string speed = "veryfast";  // an x264 preset
    bool chroma444 = false;          // full-size colour planes instead of half-size ones
    int soundRate = 44'100;
    // The chapter of what comes before the first scene that starts (the whole show's opening,
    // which starts no scene of its own); none when empty.
    std::string openingChapter;
    Look look = Look::Sharp;  // how the picture is drawn in the video
};

// The x264 presets, fastest first.
inline constexpr std::string_view kEncoderSpeeds[] = {
    "ultrafast", "superfast", "veryfast", "faster",   "fast",
    "medium",    "slow",      "slower",   "veryslow", "placebo"};

// The H.264 level 6.2 limits, the highest level there is: beyond them no decoder has to play the
// file, and x264 writes a level that promises what it cannot keep.
inline constexpr std::int64_t kMaxMacroblocksPerFrame = 139'264;
inline constexpr std::int64_t kMaxMacroblocksPerSecond = 16'711'680;

// Why the codec cannot carry the size at the rate asked for; nothing when it can.
std::optional<std::string> recordLimitProblem(const RecordSettings& settings);

// "60", "60000/1001": a whole number or a fraction of two, from min to max frames a second.
// On failure, *problem says what was wrong.
std::optional<FrameRate> parseFrameRate(std::string_view text, std::int64_t min, std::int64_t max,
                                        std::string* problem);

}  // namespace frontend
