#include "targets.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/pulled_audio_out.h"
#include "music/convert.h"
#include "music/session.h"
#include "sound/devices/cards.h"
#include "sound/devices/emulated_card.h"
#include "sound/image_builder.h"
#include "sound/kit.h"
#include "sound/kit_state.h"
#include "sound/module_image.h"

namespace fuzz {

namespace {

constexpr std::size_t blockFrames = 512;

// The type's own player, watched: on an image the loader took, a tick that fails would stop the
// music for the rest of the run, so it is a finding.
class WatchedPlayer final : public sound::ModulePlayer {
  public:
    explicit WatchedPlayer(sound::ModulePlayer& player) : player_(player) {}
    sound::KitError init(sound::SoundDevice& device) override { return player_.init(device); }
    sound::KitError play(const sound::Module& module, int firstChannel, int firstPosition,
                         int lastPosition) override {
        return player_.play(module, firstChannel, firstPosition, lastPosition);
    }
    sound::KitError tick() override {
        const sound::KitError err = player_.tick();
        if (err) {
            std::fprintf(stderr, "the player stopped with kit error %d on an image that loaded\n",
                         err);
            std::abort();
        }
        return err;
    }
    int tempo() const override { return player_.tempo(); }
    sound::KitError stop() override { return player_.stop(); }
    sound::KitError close() override { return player_.close(); }

  private:
    sound::ModulePlayer& player_;
};

// Show control's order of kit calls, on one card, in a run of its own: a fresh machine and fresh
// kit settings, so nothing one input leaves behind reaches the next.
bool playOnCard(std::vector<std::uint8_t> image, int cardType, int rateHz,
                sound::cards::OutputMode mode, double seconds) {
    machine::Machine machine;
    machine::PulledAudioOut out;
    machine.audio = &out;
    machine.onStdout = [](std::string_view) {};
    machine.onStderr = [](std::string_view) {};
    const machine::Bind bind(machine);
    try {
        sound::soundKitDefaults();
        sound::KitSettings& settings = sound::kitSettings();
        settings.cardType = cardType;
        settings.mixingRateHz = rateHz;
        settings.outputMode = mode;
        sound::soundKitInit();
        const std::optional<sound::ModuleType> type = sound::ModuleImageReader(image).type();
        if (!type) sound::kitError(sound::kiterr::invalidModule);
        WatchedPlayer player(*sound::modulePlayers()[static_cast<std::size_t>(*type)]);
        sound::Module* module = sound::loadModuleImage(image.data(), image.size(), &player);
        sound::soundKitPlay(module, 0);
        sound::EmulatedCard& card = *sound::kitDevice();
        std::vector<std::uint8_t> buffer(blockFrames * card.format().bytesPerFrame());
        const auto frames = static_cast<std::size_t>(card.format().rate * seconds);
        for (std::size_t done = 0; done < frames; done += blockFrames)
            card.render(buffer.data(), blockFrames);
        sound::soundKitStop(module);
        sound::freeModuleImage(module);
        sound::soundKitClose();
    } catch (const machine::ProgramExit&) {
        return false;  // a kit error: the run ended the way the show ends on a damaged music.dat
    }
    return true;
}

}  // namespace

// What header bytes 0 and 1 choose: the mixing rate and the output mode, and (for the fuzzer)
// the card type from what of byte 0 the rate leaves.
struct Choices {
    int rateHz;
    sound::cards::OutputMode mode;
    int card;
};

Choices choicesOf(const std::uint8_t* data) {
    const std::size_t rates = sound::cards::rateChoicesHz.size();
    return {sound::cards::rateChoicesHz[data[0] % rates],
            static_cast<sound::cards::OutputMode>(data[1] % sound::cards::outputModeCount),
            static_cast<int>(data[0] / rates) % sound::cards::cardTypeCount};
}

int playImage(const std::uint8_t* data, std::size_t size, double seconds) {
    if (size < sound::image_layout::headerSize) return 0;  // refused before anything is read
    const std::vector<std::uint8_t> image(data, data + size);
    const Choices choices = choicesOf(data);
    int played = 0;
    for (int card = 0; card < sound::cards::cardTypeCount; ++card)
        played += playOnCard(image, card, choices.rateHz, choices.mode, seconds) ? 1 : 0;
    return played;
}

bool playImageOnItsCard(const std::uint8_t* data, std::size_t size, double seconds) {
    if (size < sound::image_layout::headerSize) return false;
    const Choices choices = choicesOf(data);
    return playOnCard(std::vector<std::uint8_t>(data, data + size), choices.card, choices.rateHz,
                      choices.mode, seconds);
}

std::string convertedImageRefusal(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    std::vector<std::uint8_t> image;
    try {
        image = sound::buildModuleImage(music::convertModule(file).contents);
    } catch (const music::ConvertError&) {
        return {};
    }
    return music::loaderRefusal(image);
}

}  // namespace fuzz
