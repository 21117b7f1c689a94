#pragma once
// The channel mixer behind every card: up to 32 channels play 8-bit unsigned samples straight
// from the caller's memory, at any rate, volume and panning, into a block of 32-bit sums. The
// card turns the sums into its output format.
//
// A channel's sound is sample * volume * side gain, where the side gains are 64 - panning and
// 64 + panning (so the centre gives 64 to each side and full left 128 to the left only), and
// surround gives 64 to the left and -64 to the right. Mono mixes take the centre gain whatever the
// panning, so surround channels stay audible there. One full-volume centred channel sums to
// 128 * 64 * 64 = 2^19 at most.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sound/kit.h"
#include "sound/sound_limits.h"

namespace sound {

// How a card plays its channels: as the mixing routines of the day did, or as the wavetable
// chip did.
enum class MixQuality : std::uint8_t {
    Nearest,       // each output sample takes the sample byte under the position
    Interpolated,  // linear interpolation between bytes; volume and panning changes ramp
};

// How samples are read between their bytes, which a listener may choose over the card's own;
// the card's volume handling stays its own either way.
enum class Interpolation : std::uint8_t {
    Nearest,  // the byte under the position
    Linear,   // a straight line between the two bytes around it
    Cubic,    // a Catmull-Rom curve through the four bytes around it: far less of the images
              // a straight line leaves above the note (the listening mode)
};
// The names options give them, in the enum's order.
inline constexpr std::array<const char*, 3> interpolationNames{"nearest", "linear", "cubic"};
std::optional<Interpolation> interpolationNamed(std::string_view name);

inline constexpr std::int32_t fullScaleSum = 128 * 64 * 64;

class Mixer {
  public:
    // interpolation: none for the card's own (MixQuality).
    Mixer(int outputRateHz, bool stereo, MixQuality quality, int handleLimit,
          std::optional<Interpolation> interpolation = std::nullopt);

    KitError addInstrument(const std::uint8_t* sample, std::uint16_t length,
                           std::uint16_t loopStart, std::uint16_t loopEnd, bool looping,
                           std::uint16_t* handle);
    KitError removeInstrument(std::uint16_t handle);

    KitError openChannels(int count);
    KitError closeChannels();
    int channelsOpen() const { return channelsOpen_; }
    KitError setInstrument(int channel, std::uint16_t handle);
    KitError queueInstrument(int channel, std::uint16_t handle);
    KitError playSound(int channel, std::uint32_t rateHz);
    KitError setPosition(int channel, std::uint32_t position);
    KitError setRate(int channel, std::uint32_t rateHz);
    KitError setVolume(int channel, int volume);
    KitError setPanning(int channel, int panning);
    KitError stopSound(int channel);

    // Overwrites frames frames of out (two sums a frame in stereo, one in mono) with the mix and
    // moves every playing channel on.
    void mix(std::int32_t* out, std::size_t frames);

    bool stereo() const { return stereo_; }
    Interpolation interpolation() const { return interpolation_; }
    int outputRateHz() const { return outputRateHz_; }

  private:
    struct Instrument {
        const std::uint8_t* data = nullptr;  // null: the handle is free
        std::uint32_t length = 0;
        std::uint32_t loopStart = 0;
        std::uint32_t loopEnd = 0;
        bool looping = false;
        // Where playing stops or wraps: the loop end of a looping sample, else its length.
        std::uint32_t end() const { return looping ? loopEnd : length; }
    };

    struct Channel {
        std::uint16_t handle = 0;        // the instrument a playSound starts; 0 none
        std::uint16_t queuedHandle = 0;  // taken at the sample's end; 0 none
        bool playing = false;
        bool stopping = false;       // ramping down to silence, then stops
        bool unheard = false;        // started by playSound and not mixed yet
        std::uint64_t position = 0;  // 32.32 fixed point, in sample bytes
        std::uint64_t step = 0;      // 32.32 fixed point, sample bytes per output frame
        int volume = 64;             // 0-64
        int panning = 0;             // -64..64 or panSurround
        std::int32_t gainLeft = 0;   // 16.16 fixed point; mono mixes use the left one only
        std::int32_t gainRight = 0;
        std::int32_t targetLeft = 0;
        std::int32_t targetRight = 0;
        int rampFramesLeft = 0;
    };

    // channelsNotOpen or invalidChannel when the channel cannot be used.
    KitError channelAt(int channel, Channel** ch);
    const Instrument* instrumentAt(std::uint16_t handle) const;
    void applyGains(Channel& ch, bool ramp);
    // Adds the channel's next frames to the sums of each side (right: none in mono).
    void mixChannel(Channel& ch, std::int32_t* left, std::int32_t* right, std::size_t frames);
    // Reaching the sample's end: wrap into the loop, take the queued instrument, or stop.
    void passEnd(Channel& ch);
    // Moves the channel on by frames, writing its sound at the output rate: for the nearest
    // reading the sample bytes (in std::uint16_t), else 8.8 fixed point (std::int16_t).
    template <Interpolation Method, typename Sound>
    static void resample(Channel& ch, const Instrument& inst, Sound* sound, std::size_t frames);
    // Adds the sound to out at the channel's gains, steady or ramping towards its targets.
    template <typename Sound>
    static void add(Channel& ch, const Sound* sound, std::size_t frames, std::int32_t* left,
                    std::int32_t* right, bool ramp);
    template <bool Stereo, typename Sound>
    static void addSteady(const Channel& ch, const Sound* sound, std::size_t frames,
                          std::int32_t* left, std::int32_t* right);
    template <bool Stereo, typename Sound>
    static void addRamped(Channel& ch, const Sound* sound, std::size_t frames, std::int32_t* left,
                          std::int32_t* right);

    int outputRateHz_;
    bool stereo_;
    MixQuality quality_;
    Interpolation interpolation_;
    int rampFrames_;
    std::vector<Instrument> instruments_;  // handle h at index h - 1
    std::array<Channel, maxChannels> channels_{};
    int channelsOpen_ = 0;
    // A stereo mix's sums, one row a side, before they are interleaved.
    std::vector<std::int32_t> left_, right_;
};

}  // namespace sound
