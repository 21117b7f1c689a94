/*
 * Plays a module through an emulated card by producing its output bytes on request. Instrument and
 * channel calls go to the mixer, while render cuts the requested frames into runs that end where
 * the player's next tick falls, so the player's changes start on the right frame. Each run is
 * mixed into sums_ and then written in the card's format. One actual rate, fixed at construction,
 * drives mixer, timer and output alike.
 */
#include "sound/devices/emulated_card.h"

#include <algorithm>
#include <cstring>

namespace sound {

namespace {

constexpr std::size_t blockFrames = 512;

const cards::Device& deviceOfCard(int cardType) {
    return cards::deviceOf(cards::cardTypes[static_cast<std::size_t>(cardType)]);
}

// Silent gets Nearest as well, which has no effect because produce returns before mixing.
MixQuality qualityOf(cards::Mixing mixing) {
    return mixing == cards::Mixing::Wavetable ? MixQuality::Interpolated : MixQuality::Nearest;
}

}  // namespace

// The format carries the rate the card reaches, not the one asked for: card type 8 in Stereo8 at
// 44100 gives 22727 Hz, 2 channels, 8 bits.
machine::AudioFormat outputFormatOf(int cardType, cards::OutputMode mode, int mixingRateHz) {
    const cards::CardType& card = cards::cardTypes[static_cast<std::size_t>(cardType)];
    const cards::OutputModeInfo& info = cards::outputModes[static_cast<std::size_t>(mode)];
    return machine::AudioFormat{cards::actualRateHz(card, mode, mixingRateHz), info.channels,
                                info.bits};
}

// Members are initialised in the order the class declares them, so mixing_ and format_ must be
// declared before the mixer, timer and output that read them. sums_ has two entries per frame,
// enough for stereo.
EmulatedCard::EmulatedCard(int cardType, cards::OutputMode mode, int mixingRateHz,
                           HardwareConfig hardware, std::optional<Interpolation> interpolation)
    : cardType_(cardType),
      mixing_(deviceOfCard(cardType).mixing),
      hardware_(hardware),
      format_(outputFormatOf(cardType, mode, mixingRateHz)),
      mixer_(format_.rate, format_.channels == 2, qualityOf(mixing_),
             deviceOfCard(cardType).handleLimit, interpolation),
      timer_(format_.rate),
      output_(format_.rate, format_.channels, format_.bits),
      sums_(blockFrames * 2),
      copiedSamples_(static_cast<std::size_t>(deviceOfCard(cardType).handleLimit)) {}

KitError EmulatedCard::addInstrument(const std::uint8_t* sample, int sampleType,
                                     std::uint16_t length, std::uint16_t loopStart,
                                     std::uint16_t loopEnd, std::uint8_t volume,
                                     std::uint8_t looping, std::uint16_t copy,
                                     std::uint16_t* handle) {
    if (sampleType != sampleType8BitUnsigned || !handle) return kiterr::invalidArguments;
    std::unique_ptr<std::uint8_t[]> owned;
    // The mixer is handed the private copy, so the caller may free its own memory afterwards. With
    // copy 0 it gets the caller's pointer and owned stays empty.
    if (copy != 0 && sample) {
        owned = std::make_unique<std::uint8_t[]>(length);
        std::copy_n(sample, length, owned.get());
        sample = owned.get();
    }
    if (const KitError err =
            mixer_.addInstrument(sample, length, loopStart, loopEnd, looping != 0, handle))
        return err;
    // Handles start at 1, slots at 0. Moving the pointer leaves the sample's address unchanged, so
    // the mixer's pointer stays valid; had the mixer refused, the copy would have been freed on
    // return.
    copiedSamples_[*handle - 1u] = std::move(owned);
    return kiterr::ok;
}

KitError EmulatedCard::removeInstrument(std::uint16_t handle) {
    // The mixer lets go first, so the sample is not freed while still in use, and a refused handle
    // never reaches the index below.
    if (const KitError err = mixer_.removeInstrument(handle)) return err;
    copiedSamples_[handle - 1u].reset();
    return kiterr::ok;
}

KitError EmulatedCard::openChannels(int count) {
    return mixer_.openChannels(count);
}

KitError EmulatedCard::closeChannels() {
    return mixer_.closeChannels();
}
KitError EmulatedCard::setInstrument(int channel, std::uint16_t handle) {
    return mixer_.setInstrument(channel, handle);
}
KitError EmulatedCard::queueInstrument(int channel, std::uint16_t handle) {
    return mixer_.queueInstrument(channel, handle);
}
KitError EmulatedCard::playSound(int channel, std::uint32_t rate) {
    return mixer_.playSound(channel, rate);
}
KitError EmulatedCard::setPosition(int channel, std::uint32_t position) {
    return mixer_.setPosition(channel, position);
}
KitError EmulatedCard::setRate(int channel, std::uint32_t rate) {
    return mixer_.setRate(channel, rate);
}
KitError EmulatedCard::setVolume(int channel, int volume) {
    return mixer_.setVolume(channel, volume);
}
KitError EmulatedCard::setPanning(int channel, int panning) {
    return mixer_.setPanning(channel, panning);
}
KitError EmulatedCard::stopSound(int channel) {
    return mixer_.stopSound(channel);
}

// Keeps only the pointer: the player must live until it is unhooked or one of its ticks fails.
void EmulatedCard::hookPlayer(ModulePlayer* player) {
    player_ = player;
    timer_.reset();
}

// Only the ticks stop; the mixer's channels are left as they are.
void EmulatedCard::unhookPlayer() {
    player_ = nullptr;
}

void EmulatedCard::tickPlayer() {
    // A failed tick drops the player for good, and rendering goes on without it.
    if (player_->tick() != kiterr::ok) {
        player_ = nullptr;
        return;
    }
    // The tempo is read after the tick, so a change made by that tick already sets the wait for
    // the next one.
    timer_.scheduleNext(player_->tempo());
}

void EmulatedCard::render(std::uint8_t* out, std::size_t frames) {
    const auto bytesPerFrame = static_cast<std::size_t>(format_.bytesPerFrame());
    while (frames > 0) {
        if (player_ && timer_.tickDue()) tickPlayer();
        // sums_ holds no more than blockFrames. For 1000 frames with ticks due after 300 and then
        // 882 more, the runs are 300, 512 and 188.
        std::size_t run = std::min(frames, blockFrames);
        // Checked again because the tick above may have dropped the player. The run must be above
        // 0 here, or the loop would not end.
        if (player_) run = std::min<std::size_t>(run, timer_.framesToTick());
        produce(out, run);
        timer_.advance(static_cast<std::uint32_t>(run));
        out += run * bytesPerFrame;
        frames -= run;
    }
}

void EmulatedCard::produce(std::uint8_t* out, std::size_t frames) {
    if (mixing_ == cards::Mixing::Silent) {
        // Silence is the middle of the sample range: 0x80 for unsigned 8-bit, 0 for 16-bit.
        std::memset(out, format_.bits == 8 ? 0x80 : 0,
                    frames * static_cast<std::size_t>(format_.bytesPerFrame()));
        return;
    }
    mixer_.mix(sums_.data(), frames);
    output_.write(sums_.data(), frames, out);
}

}  // namespace sound
