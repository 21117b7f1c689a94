#include "frontend/core/record_settings.h"

#include <cstdio>
#include <numeric>

#include "frontend/cli/numbers.h"

namespace frontend {

namespace {

std::string rateText(FrameRate rate) {
    if (rate.den == 1) return std::to_string(rate.num);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(rate.num) / rate.den);
    return text;
}

}  // namespace

std::optional<std::string> recordLimitProblem(const RecordSettings& settings) {
    // H.264 codes pictures in macroblocks of 16 x 16 pixels; a partial one counts whole.
    const std::int64_t across = (settings.width + 15) / 16;
    const std::int64_t down = (settings.height + 15) / 16;
    const std::int64_t perFrame = across * down;
    const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
    if (perFrame > kMaxMacroblocksPerFrame)
        return size + " is " + std::to_string(perFrame) +
               " macroblocks a frame; H.264 allows at most " +
               std::to_string(kMaxMacroblocksPerFrame) + " (level 6.2), such as 7680x4320";
    const FrameRate rate = settings.fps.value_or(kShowFrameRate);
    // perFrame x rate > limit, in whole numbers: no rounding lets a rate just over it through.
    if (perFrame * rate.num > kMaxMacroblocksPerSecond * rate.den) {
        const std::int64_t fastest = kMaxMacroblocksPerSecond / perFrame;
        return size + " at " + rateText(rate) + " frames a second is " +
               std::to_string(perFrame * rate.num / rate.den) +
               " macroblocks a second; H.264 allows at most " +
               std::to_string(kMaxMacroblocksPerSecond) + " (level 6.2): " +
               (fastest >= 1 ? "at this size at most " + std::to_string(fastest) +
                                   " frames a second, or a smaller size"
                             : std::string("a smaller size"));
    }
    return std::nullopt;
}

std::optional<FrameRate> parseFrameRate(std::string_view text, std::int64_t min, std::int64_t max,
                                        std::string* problem) {
    const auto slash = text.find('/');
    const std::string_view top = text.substr(0, slash);
    const std::string_view bottom =
        slash == std::string_view::npos ? std::string_view("1") : text.substr(slash + 1);
    // The parts are bounded so that the frame timing's products of a rate and a time or a frame
    // count stay far inside 64 bits.
    const auto num = parseWholeNumber(top, 1, 10'000'000);
    const auto den = parseWholeNumber(bottom, 1, 10'000);
    if (!num || !den) {
        *problem = std::string(text.empty() ? "an empty value" : text) +
                   " is not a rate; give a whole number or a fraction, such as 60 or 60000/1001";
        return std::nullopt;
    }
    // Outside the range when num / den < min or num / den > max, compared in whole numbers.
    if (*num < min * *den || *num > max * *den) {
        *problem = std::string(text) + " is not from " + std::to_string(min) + " to " +
                   std::to_string(max) + " frames a second";
        return std::nullopt;
    }
    const std::int64_t common = std::gcd(*num, *den);
    return FrameRate{*num / common, *den / common};
}

}  // namespace frontend
