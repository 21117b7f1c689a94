#pragma once
// The kit set up for the tool, the way show control sets it up for the show: defaults, a card,
// the image loaded by the kit's own loader, and the image's player started on it.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "sound/devices/emulated_card.h"
#include "sound/kit_state.h"
#include "sound/players/tracker_player.h"

namespace music {

struct CardChoice {
    int cardType = 0;  // index into the kit's card types
    int rateHz = 44100;
    std::optional<sound::cards::OutputMode> mode;       // none: the card's best
    std::optional<sound::Interpolation> interpolation;  // none: the card's own
};

// An output file that could not be written completely; it is not left behind.
struct OutputFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest files worth reading: the kit reads an image's size as a signed 32-bit count, and
// no tracker module of the kinds the converter takes comes near 256 MiB (31 to 99 samples of at
// most a few MB each, and at most 256 patterns).
inline constexpr std::uint64_t kLargestImageBytes = 0x7FFFFFFF;
inline constexpr std::uint64_t kLargestModuleBytes = 256u << 20;

// Reads a whole regular file; anything else (a pipe, a folder, a device) and a file larger than
// maxBytes are refused at once, before anything is read.
std::vector<std::uint8_t> readFile(const std::string& path,
                                   std::uint64_t maxBytes = kLargestImageBytes,
                                   const char* kind = "module image");
// A module image from its file: no more of it than its header can describe (its orders, records,
// used flags, and every pattern and sample at the largest length its fields hold), which is all
// the loader reads; a file of gigabytes behind a small header is not read whole.
std::vector<std::uint8_t> readImageFile(const std::string& path);
// Writes a whole file, or throws OutputFailure and leaves none.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Loads the image with the kit's own loader on the silent card and frees it again, in a run of
// its own; the kit's error line when the loader refuses the image, empty when it loads.
std::string loaderRefusal(std::vector<std::uint8_t> image);

// The two rules the kit keeps on purpose where other players differ: ticks at exactly
// tempo * 2 / 5 Hz (others round each tick down to whole output frames) and the MOD-type's
// other clock past four channels (others keep the four-channel one). A test that measures the
// kit against those players sets them aside to see what else differs; the tool never does.
struct OtherPlayersRules {
    bool wholeFrameTicks = false;
    bool fourChannelClockAlways = false;
};

// Loads the image on the chosen card through the kit and starts its player; the trace sink
// sees every tick. Kit errors end through the kit's own path (machine::ProgramExit).
class KitSession {
  public:
    KitSession(machine::AudioOut& audio, const CardChoice& card, std::vector<std::uint8_t> image,
               std::function<void(const sound::TickTrace&)> traceSink,
               OtherPlayersRules otherRules = {});
    ~KitSession();
    sound::EmulatedCard& card() { return *sound::kitDevice(); }
    const sound::Module& module() const { return *module_; }

  private:
    void forgetPlayer();

    machine::Machine machine_;
    machine::Bind bind_;
    std::vector<std::uint8_t> image_;
    sound::Module* module_ = nullptr;
    sound::TrackerPlayer* tracker_ = nullptr;
};

// Whether a row comes round again: true at the first tick of a row the song has played before,
// other than by a pattern loop. Every row a loop repeats (nested loops included) and every
// tick of a pattern delay is part of the pass; the pass ends when the song comes back to a row
// by a jump, a break or its end.
class PassWatch {
  public:
    bool seenAgain(const sound::TickTrace& t);

  private:
    std::vector<bool> seen_;
};

}  // namespace music
