#pragma once
// The last step of every mixing card: the channel sums scaled to the output's full scale, then a
// peak limiter, then the card's sample format.
//
// Level: one full-volume centred channel reaches the song's share of full scale (song_level.h),
// which leaves headroom for the song's voices to add up.
//
// Limiter: it only acts where a sample would reach full scale. Its gain drops at that very frame
// to exactly what keeps the frame at the ceiling (both sides together, so the stereo image stays),
// holds there for a few milliseconds so that a low note's cycle is not reshaped, then returns to
// unity smoothly. At unity it changes nothing: below full scale the output is the scaled mix, bit
// for bit. All of it is integer arithmetic carried frame by frame, so the output does not depend
// on how the stream is cut into blocks.

#include <array>
#include <cstddef>
#include <cstdint>

namespace sound {

class OutputStage {
  public:
    OutputStage(int rateHz, int channelsPerFrame, int bits);

    // The share of full scale one full-volume centred channel reaches, above 0 and at most 0.5.
    void setChannelShare(double share);
    // Turns frames frames of mixer sums into the output format (8-bit unsigned or 16-bit
    // little-endian signed).
    void write(const std::int32_t* sums, std::size_t frames, std::uint8_t* out);

    // What the stage has put out since it was made: the largest magnitude (16-bit units) and the
    // number of samples the limiter changed.
    int peak() const { return peak_; }
    std::uint64_t limitedSamples() const { return limitedSamples_; }

    static constexpr int fullScale = 32767;
    // The largest magnitude the limiter lets out: one 8-bit step below full scale, so that no
    // sample of any output mode sits at full scale.
    static constexpr int ceiling = fullScale - 256;

  private:
    static constexpr std::size_t chunkFrames = 256;

    // Scales and packs a chunk when the limiter has nothing to do in it; false otherwise, and
    // what it wrote is to be written again by writeLimited.
    bool writeUnlimited(const std::int32_t* sums, std::size_t frames, std::uint8_t* out);
    void writeLimited(const std::int32_t* sums, std::size_t frames, std::uint8_t* out);
    void pack(const std::int32_t* samples, std::size_t count, std::uint8_t* out) const;
    // The limiter's gain for this frame, from the frame's largest magnitude.
    std::int64_t gainFor(std::int64_t framePeak);

    int channelsPerFrame_;
    int bits_;
    std::int64_t levelGain_ = 0;  // 16.16 fixed point
    std::int64_t holdFrames_;
    std::int64_t releaseStep_;  // 2.30 fixed point: the share of the distance to unity per frame
    std::int64_t gain_;         // the limiter's, 2.30 fixed point
    std::int64_t holdLeft_ = 0;
    int peak_ = 0;
    std::uint64_t limitedSamples_ = 0;
    std::array<std::int32_t, chunkFrames * 2> scaled_{};  // a chunk's samples before packing
    std::array<std::int16_t, chunkFrames * 2> packed16_{};
};

}  // namespace sound
