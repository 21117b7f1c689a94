#include "sound/devices/output_stage.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "sound/mixer.h"
#include "sound/wide_vectors.h"

namespace sound {

namespace {

constexpr int gainShift = 30;
constexpr std::int64_t unity = std::int64_t{1} << gainShift;
constexpr int holdMilliseconds = 20;     // longer than one cycle of a 50 Hz bass note
constexpr int releaseMilliseconds = 50;  // time constant of the return to unity
// Within this of unity the gain goes to unity at once: the step is 0.002 dB, below hearing, and
// the tail of an exponential return would otherwise keep touching samples for seconds.
constexpr std::int64_t snapToUnity = unity >> 12;

// The level gain (16.16 fixed point) is 4096 times a share of at most 0.5, so at most 2048;
// scaleExactly needs it below 2^15 to keep its low product inside 32 bits.
[[maybe_unused]] constexpr std::int64_t levelGainBound = 1 << 15;
constexpr double largestShare = 0.5;
// Before a song sets its own, the share of an S3M-type song at the usual master multiplier.
constexpr double startingShare = 0.18;

// (sum * level) >> 16 exactly as in 64 bits, in 32-bit pieces the compiler can vectorize: the sum
// splits into a high part and an unsigned low 16 bits, and the floor of the shift distributes
// over the two because the high part's product is a whole multiple of 2^16.
NTCARN_INLINE_IN_COPIES std::int32_t scaleExactly(std::int32_t sum, std::int32_t level) {
    return (sum >> 16) * level + (((sum & 0xFFFF) * level) >> 16);
}

// 16-bit samples to little-endian bytes.
void storeLittleEndian(const std::int16_t* samples, std::size_t count, std::uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, count * sizeof(std::int16_t));
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            out[2 * i] = static_cast<std::uint8_t>(samples[i] & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>((samples[i] >> 8) & 0xFF);
        }
    }
}

std::int64_t levelGainFor(double share) {
    return std::llround(32768.0 * 65536.0 / fullScaleSum * std::clamp(share, 0.0, largestShare));
}

}  // namespace

OutputStage::OutputStage(int rateHz, int channelsPerFrame, int bits)
    : channelsPerFrame_(channelsPerFrame),
      bits_(bits),
      levelGain_(levelGainFor(startingShare)),
      holdFrames_(std::int64_t{rateHz} * holdMilliseconds / 1000),
      releaseStep_(
          std::max<std::int64_t>(1, unity * 1000 / (std::int64_t{rateHz} * releaseMilliseconds))),
      gain_(unity) {}

void OutputStage::setChannelShare(double share) {
    levelGain_ = levelGainFor(share);
    assert(levelGain_ > 0 && levelGain_ < levelGainBound);
}

std::int64_t OutputStage::gainFor(std::int64_t framePeak) {
    if (holdLeft_ > 0) {
        --holdLeft_;
    } else if (gain_ < unity) {
        gain_ += ((unity - gain_) * releaseStep_) >> gainShift;
        if (unity - gain_ < snapToUnity) gain_ = unity;
    }
    // Checked after the release step, so that no frame passes the ceiling while the gain rises.
    if (framePeak * gain_ > (std::int64_t{ceiling} << gainShift)) {
        gain_ = (std::int64_t{ceiling} << gainShift) / framePeak;
        holdLeft_ = holdFrames_;
    }
    return gain_;
}

void OutputStage::write(const std::int32_t* sums, std::size_t frames, std::uint8_t* out) {
    const auto width = static_cast<std::size_t>(channelsPerFrame_);
    const std::size_t frameBytes = width * static_cast<std::size_t>(bits_ / 8);
    while (frames > 0) {
        const std::size_t n = std::min(frames, chunkFrames);
        if (!writeUnlimited(sums, n, out)) writeLimited(sums, n, out);
        sums += n * width;
        out += n * frameBytes;
        frames -= n;
    }
}

NTCARN_WIDE_VECTORS bool OutputStage::writeUnlimited(const std::int32_t* sums, std::size_t frames,
                                                     std::uint8_t* out) {
    // Most of the time the limiter is at rest and nothing comes near the ceiling: then the chunk
    // is scaled and packed in one plain loop, exactly as the frame-by-frame path would have done.
    if (gain_ != unity || holdLeft_ != 0) return false;
    const std::size_t samples = frames * static_cast<std::size_t>(channelsPerFrame_);
    const auto level = static_cast<std::int32_t>(levelGain_);
    std::int32_t largest = 0;
    if (bits_ == 8) {
        for (std::size_t i = 0; i < samples; ++i) {
            const std::int32_t value = scaleExactly(sums[i], level);
            largest = std::max(largest, value < 0 ? -value : value);
            out[i] = static_cast<std::uint8_t>((value >> 8) + 128);
        }
    } else {
        for (std::size_t i = 0; i < samples; ++i) {
            const std::int32_t value = scaleExactly(sums[i], level);
            largest = std::max(largest, value < 0 ? -value : value);
            packed16_[i] = static_cast<std::int16_t>(value);
        }
        storeLittleEndian(packed16_.data(), samples, out);
    }
    if (largest > ceiling) return false;
    peak_ = std::max(peak_, largest);
    return true;
}

void OutputStage::writeLimited(const std::int32_t* sums, std::size_t frames, std::uint8_t* out) {
    constexpr int maxChannelsPerFrame = 2;
    std::int64_t scaled[maxChannelsPerFrame];
    std::size_t at = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        std::int64_t framePeak = 0;
        for (int c = 0; c < channelsPerFrame_; ++c) {
            scaled[c] = (sums[c] * levelGain_) >> 16;
            framePeak = std::max(framePeak, scaled[c] < 0 ? -scaled[c] : scaled[c]);
        }
        const std::int64_t gain = gainFor(framePeak);
        for (int c = 0; c < channelsPerFrame_; ++c) {
            std::int64_t value = scaled[c];
            if (gain != unity) {
                // Magnitude and sign apart, so both halves of a wave are limited alike.
                const std::int64_t magnitude = ((value < 0 ? -value : value) * gain) >> gainShift;
                const std::int64_t limited = value < 0 ? -magnitude : magnitude;
                if (limited != value) ++limitedSamples_;
                value = limited;
            }
            const auto sample = static_cast<std::int32_t>(value);
            peak_ = std::max(peak_, sample < 0 ? -sample : sample);
            scaled_[at++] = sample;
        }
        sums += channelsPerFrame_;
    }
    pack(scaled_.data(), at, out);
}

void OutputStage::pack(const std::int32_t* samples, std::size_t count, std::uint8_t* out) const {
    if (bits_ == 8) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint8_t>((samples[i] >> 8) + 128);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            out[2 * i] = static_cast<std::uint8_t>(samples[i] & 0xFF);
            out[2 * i + 1] = static_cast<std::uint8_t>((samples[i] >> 8) & 0xFF);
        }
    }
}

}  // namespace sound
