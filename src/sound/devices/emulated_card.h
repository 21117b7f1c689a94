#pragma once
// One sound card of the kit, emulated on the host's audio output: a SoundDevice for the players
// and the loader, and an AudioSource that the host pulls. Pulling is what drives the music: the
// card's timer ticks the hooked player between blocks of mixed output, so the players run on the
// audio thread in real time and in step with the virtual clock headless.
//
//   Wavetable card (GF1)  32 voices, linear interpolation, volume ramps, 16-bit stereo
//   Mixing cards          nearest-sample software mixing, mono or stereo, 8 or 16 bits
//   No Sound              channels are kept but never mixed; the output stays silent

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/audio_out.h"
#include "sound/device.h"
#include "sound/devices/cards.h"
#include "sound/devices/output_stage.h"
#include "sound/mixer.h"
#include "sound/player.h"
#include "sound/timer.h"

namespace sound {

struct HardwareConfig {
    std::uint16_t port = 0;
    int irq = 0;
    int dma = 0;
};

// What the card sends to the host when asked for mixingRateHz in mode.
machine::AudioFormat outputFormatOf(int cardType, cards::OutputMode mode, int mixingRateHz);

class EmulatedCard final : public SoundDevice, public machine::AudioSource {
  public:
    // interpolation: none for the card's own.
    EmulatedCard(int cardType, cards::OutputMode mode, int mixingRateHz, HardwareConfig hardware,
                 std::optional<Interpolation> interpolation = std::nullopt);

    int cardType() const { return cardType_; }
    const HardwareConfig& hardware() const { return hardware_; }
    const machine::AudioFormat& format() const { return format_; }
    Interpolation interpolation() const { return mixer_.interpolation(); }
    // The output's peak and the samples its limiter changed, since the card was made.
    const OutputStage& output() const { return output_; }
    // How loud the song plays (sound/song_level.h); set when a song starts.
    void setChannelShare(double share) { output_.setChannelShare(share); }

    KitError addInstrument(const std::uint8_t* sample, int sampleType, std::uint16_t length,
                           std::uint16_t loopStart, std::uint16_t loopEnd, std::uint8_t volume,
                           std::uint8_t looping, std::uint16_t copy,
                           std::uint16_t* handle) override;
    KitError removeInstrument(std::uint16_t handle) override;
    KitError openChannels(int count) override;
    KitError closeChannels() override;
    KitError setInstrument(int channel, std::uint16_t handle) override;
    KitError queueInstrument(int channel, std::uint16_t handle) override;
    KitError playSound(int channel, std::uint32_t rate) override;
    KitError setPosition(int channel, std::uint32_t position) override;
    KitError setRate(int channel, std::uint32_t rate) override;
    KitError setVolume(int channel, int volume) override;
    KitError setPanning(int channel, int panning) override;
    KitError stopSound(int channel) override;

    // Called with the output locked. From now on the player ticks from the output stream, the
    // first tick at once; an error from a tick unhooks it for good, so the music stops advancing.
    void hookPlayer(ModulePlayer* player);
    void unhookPlayer();
    // Ticks rounded down to whole output frames instead of kept exact (see TickTimer).
    void setWholeFrameTicks(bool on) { timer_.setWholeFrameTicks(on); }

    void render(std::uint8_t* out, std::size_t frames) override;

  private:
    void tickPlayer();
    void produce(std::uint8_t* out, std::size_t frames);

    int cardType_;
    cards::Mixing mixing_;
    HardwareConfig hardware_;
    machine::AudioFormat format_;
    Mixer mixer_;
    TickTimer timer_;
    ModulePlayer* player_ = nullptr;
    OutputStage output_;
    std::vector<std::int32_t> sums_;
    std::vector<std::unique_ptr<std::uint8_t[]>> copiedSamples_;  // by handle - 1, for copy 1
};

}  // namespace sound
