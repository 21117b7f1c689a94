#pragma once
// What each fuzzer does with one input. The fuzzer programs call these from libFuzzer's entry
// point; the findings test calls them on every kept input in an ordinary build.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// How long an image plays on each card: the findings' replay plays two seconds, the fuzzer a short
// slice: the first row (five of its six ticks at speed 6, tempo 125; several rows at
// the fast speeds mutated headers have), so that it runs about three times as many inputs.
inline constexpr double kReplaySeconds = 2.0;
inline constexpr double kFuzzSliceSeconds = 0.1;

// The input as music.dat: loaded by the kit's loader and, when it loads, played and mixed for
// `seconds` on every card type, in a fresh run each time. Header bytes 0 and 1, which the loader
// never reads, pick the mixing rate and the output mode. Returns the number of card types it
// played on; the others ended in a kit error.
int playImage(const std::uint8_t* data, std::size_t size, double seconds = kReplaySeconds);
// The fuzzer's form of it: the input played on one card type, which header byte 0 picks beside
// the mixing rate, so that each input costs one card's setup instead of eleven and the fuzzer
// reaches every card by mutating that byte. Whether it played.
bool playImageOnItsCard(const std::uint8_t* data, std::size_t size, double seconds);

// The input as a tracker file, converted: the loader's refusal of the image it converts into, or
// empty when it loads or the converter refused the file with a message. The fuzzer aborts on a
// refusal, so that it reports the input.
std::string convertedImageRefusal(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
