#pragma once
// Small tracker files of each format, built byte by byte, for the converter's tests and the
// fuzzing seeds.

#include <cstdint>
#include <vector>

namespace music::fixtures {

using Bytes = std::vector<std::uint8_t>;

// A 31-instrument MOD with the given signature: one pattern whose channel 0 row 0 plays
// instrument 1 (finetune -1, sampleWords words, no loop) at period 428 with command C 20.
Bytes modFile(const char* tag, int channels, int sampleWords = 2);

// An S3M of channels 0 and 2 (1 is off), stereo, one 16-bit unsigned instrument of 4 frames and
// one pattern whose row 0 plays C-4 of it on channel 2; orders 0, 255.
Bytes s3mFile();

// A two-channel MTM of one 4-byte sample: pattern 0 leaves channel 0 empty and plays note 12 of
// instrument 1 on channel 1.
Bytes mtmFile();

// An MTM tune, as no package ships one: a looped 32-byte sine wave playing notes with volume
// commands and a portamento, so that pitch and loudness both move.
Bytes mtmTune();

// A four-channel MOD (M.K.) made into one of `channels` (6 or more, at most 32): the same
// patterns with silent channels beside them. Players of other channel counts play it at their
// level for that count, which is what a busier song's level rules are measured by.
Bytes widenedMod(const Bytes& fourChannelMod, int channels);

}  // namespace music::fixtures
