#include "targets.h"

#include <string>
#include <vector>

#include "convert.h"
#include "machine/machine.h"
#include "session.h"
#include "sound/devices/cards.h"
#include "sound/devices/emulated_card.h"
#include "sound/image_builder.h"
#include "sound/kit.h"
#include "sound/kit_state.h"

namespace fuzz {

namespace {

constexpr int playSeconds = 2;
constexpr std::size_t blockFrames = 512;

// Stands in for the host's output: always there, never pulls; the target pulls the card itself.
class PulledOut final : public machine::AudioOut {
  public:
    bool available() override { return true; }
    bool open(const machine::AudioFormat&) override { return true; }
    void setSource(machine::AudioSource*) override {}
    void close() override {}
    void lock() override {}
    void unlock() override {}
};

// Show control's order of kit calls, on one card, in a run of its own: a fresh machine and fresh
// kit settings, so nothing one input leaves behind reaches the next.
void playOnCard(std::vector<std::uint8_t> image, int cardType, int rateHz,
                sound::cards::OutputMode mode) {
    machine::Machine machine;
    PulledOut out;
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
        const int mpID = static_cast<std::int16_t>(image[4] | image[5] << 8);
        if (mpID < 0 || mpID > 2) sound::kitError(sound::kiterr::invalidModule);
        sound::Module* module =
            sound::loadModuleImage(image.data(), image.size(), sound::modulePlayers[mpID]);
        sound::soundKitPlay(module, 0);
        sound::EmulatedCard& card = *sound::kitDevice();
        std::vector<std::uint8_t> buffer(blockFrames * card.format().bytesPerFrame());
        const std::size_t frames = static_cast<std::size_t>(card.format().rate) * playSeconds;
        for (std::size_t done = 0; done < frames; done += blockFrames)
            card.render(buffer.data(), blockFrames);
        sound::soundKitStop(module);
        sound::freeModuleImage(module);
        sound::soundKitClose();
    } catch (const machine::ProgramExit&) {
        // A kit error: the run ended the way the show ends on a damaged music.dat.
    }
}

}  // namespace

void playImage(const std::uint8_t* data, std::size_t size) {
    if (size < sound::image_layout::headerSize) return;  // refused before anything is read
    const std::vector<std::uint8_t> image(data, data + size);
    const int rateHz = sound::cards::rateChoicesHz[data[0] % sound::cards::rateChoicesHz.size()];
    const auto mode =
        static_cast<sound::cards::OutputMode>(data[1] % sound::cards::outputModeCount);
    for (int card = 0; card < sound::cards::cardTypeCount; ++card)
        playOnCard(image, card, rateHz, mode);
}

std::string convertedImageRefusal(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    std::vector<std::uint8_t> image;
    try {
        image = sound::buildModuleImage(music::convertModule(file).spec);
    } catch (const music::ConvertError&) {
        return {};
    }
    return music::loaderRefusal(image);
}

}  // namespace fuzz
