// The kit's life cycle: defaults, device detection and initialisation, starting and stopping a
// module's player on the device's channels, and shutting everything down once.
//
// The "timer interrupt" of the kit is the card's output stream (see EmulatedCard): the host pulls
// samples, on its audio thread or in step with the virtual clock, and the card ticks the player
// between blocks. Everything the show's thread changes that the stream reads (the hooked player,
// the channels) is changed with the output locked.

#include "sound/kit.h"

#include <memory>

#include "machine/machine.h"
#include "sound/devices/emulated_card.h"
#include "sound/kit_state.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/song_level.h"

namespace sound {

namespace {

constexpr int songPositionFirst = 0;
constexpr int songPositionLast = 32767;  // the whole song, repeating

// What has been started, so that shutting down undoes exactly that, once. Each run has its own:
// a run that follows another, or runs inside it, starts with nothing started.
struct KitState {
    KitSettings settings;
    machine::AudioOut* audio = nullptr;
    std::unique_ptr<EmulatedCard> device;
    ModulePlayer* player = nullptr;
    bool deviceOpen = false;
    bool serviceStarted = false;
    bool channelsOpen = false;
    bool playerInitialised = false;
    bool playing = false;
    bool tickHooked = false;
};

KitState& kitState() {
    return machine::current().runLocal<KitState>();
}

class AudioLock {
  public:
    explicit AudioLock(machine::AudioOut* audio) : audio_(audio) {
        if (audio_) audio_->lock();
    }
    ~AudioLock() {
        if (audio_) audio_->unlock();
    }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

  private:
    machine::AudioOut* audio_;
};

const cards::CardType& cardAt(int cardType) {
    return cards::cardTypes[static_cast<std::size_t>(cardType)];
}

cards::OutputMode outputModeFor(int cardType) {
    const cards::CardType& card = cardAt(cardType);
    const auto& chosen = kitState().settings.outputMode;
    return chosen && cards::supports(card, *chosen) ? *chosen : cards::bestMode(card);
}

machine::AudioFormat formatFor(int cardType) {
    return outputFormatOf(cardType, outputModeFor(cardType), kitState().settings.mixingRateHz);
}

bool isSilent(int cardType) {
    return cardAt(cardType).device == cards::DeviceId::NoSound;
}

// A card answers when the host output opens in its format. The silent device needs no output
// (it only borrows one, when there is one, to keep its player's timer running).
bool cardAnswers(int cardType) {
    machine::AudioOut& audio = *kitState().audio;
    const bool opened = audio.available() && audio.open(formatFor(cardType));
    return opened || isSilent(cardType);
}

// The port, IRQ and DMA channel the device finds, replaced by whatever setup set.
HardwareConfig hardwareFor(int cardType) {
    const KitSettings& settings = kitState().settings;
    const cards::Device& device = cards::deviceOf(cardAt(cardType));
    return {settings.port.value_or(device.detectedPort), settings.irq.value_or(device.detectedIrq),
            settings.dma.value_or(device.detectedDma)};
}

std::optional<int> pickCard() {
    const std::optional<int> chosen = kitState().settings.cardType;
    if (chosen) {
        if (!cardAnswers(*chosen)) return std::nullopt;
        return chosen;
    }
    for (int d = 0; d < cards::deviceCount; ++d) {
        const int cardType = cards::firstCardOf(static_cast<cards::DeviceId>(d));
        if (cardAnswers(cardType)) return cardType;
    }
    return std::nullopt;
}

KitError startPlayer(Module& module, std::uint16_t effectChannels) {
    KitState& kit = kitState();
    AudioLock lock(kit.audio);
    kit.player = module.player;
    if (const KitError err = kit.player->init(*kit.device)) return err;
    kit.playerInitialised = true;
    if (const KitError err = kit.device->openChannels(module.numChannels + effectChannels))
        return err;
    kit.channelsOpen = true;
    kit.device->setChannelShare(
        songLevel(module.type, module.numChannels, module.masterMultiplier).channelShare);
    if (const KitError err =
            kit.player->play(module, effectChannels, songPositionFirst, songPositionLast))
        return err;
    kit.playing = true;
    kit.device->hookPlayer(kit.player);
    kit.tickHooked = true;
    return kiterr::ok;
}

KitError stopPlayer() {
    KitState& kit = kitState();
    AudioLock lock(kit.audio);
    kit.device->unhookPlayer();
    kit.tickHooked = false;
    kit.playing = false;
    if (const KitError err = kit.player->stop()) return err;
    kit.playerInitialised = false;
    if (const KitError err = kit.player->close()) return err;
    kit.channelsOpen = false;
    return kit.device->closeChannels();
}

// One shutdown step: run only when its part was started, and never twice, even when it fails.
template <typename Step>
void shutDown(bool& started, Step step) {
    if (!started) return;
    started = false;
    if (const KitError err = step()) kitFatalClose(err);
}

}  // namespace

KitSettings& kitSettings() {
    return kitState().settings;
}

std::optional<Interpolation>& chosenInterpolation() {
    struct Choice {
        std::optional<Interpolation> interpolation;
    };
    return machine::current().runLocal<Choice>().interpolation;
}

EmulatedCard* kitDevice() {
    return kitState().device.get();
}

int detectCardType(machine::AudioOut& audio) {
    return audio.available() ? cards::firstCardOf(cards::DeviceId::Gus)
                             : cards::firstCardOf(cards::DeviceId::NoSound);
}

// Called once, first: nothing has been started yet, so the whole state starts afresh.
void soundKitDefaults() {
    kitState() = KitState{};
}

void soundKitInit() {
    KitState& kit = kitState();
    kit.audio = machine::current().audio;
    const std::optional<int> cardType = pickCard();
    if (!cardType) kitError(kiterr::hardwareFailure);
    kit.deviceOpen = true;
    kit.device = std::make_unique<EmulatedCard>(*cardType, outputModeFor(*cardType),
                                                kit.settings.mixingRateHz, hardwareFor(*cardType),
                                                chosenInterpolation());
    kit.audio->setSource(kit.device.get());
    kit.serviceStarted = true;
}

void soundKitPlay(Module* module, std::uint16_t effectChannels) {
    machine::current().trace("music-start");
    if (!module || !kitDevice()) kitError(kiterr::invalidArguments);
    if (const KitError err = startPlayer(*module, effectChannels)) kitError(err);
}

void soundKitStop(Module* module) {
    machine::current().trace("music-stop");
    if (!kitState().tickHooked) return;
    if (const KitError err = stopPlayer()) kitError(err);
}

void soundKitClose() {
    KitState& kit = kitState();
    {
        // The player and the channels are what the output stream reads while it plays.
        AudioLock lock(kit.serviceStarted ? kit.audio : nullptr);
        shutDown(kit.tickHooked, [&kit] {
            kit.device->unhookPlayer();
            return kiterr::ok;
        });
        shutDown(kit.playing, [&kit] { return kit.player->stop(); });
        shutDown(kit.playerInitialised, [&kit] { return kit.player->close(); });
        shutDown(kit.channelsOpen, [&kit] { return kit.device->closeChannels(); });
    }
    shutDown(kit.serviceStarted, [&kit] {
        kit.audio->setSource(nullptr);
        return kiterr::ok;
    });
    shutDown(kit.deviceOpen, [&kit] {
        kit.audio->close();
        kit.device.reset();
        return kiterr::ok;
    });
}

}  // namespace sound
