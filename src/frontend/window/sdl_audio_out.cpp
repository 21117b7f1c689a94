/*
 * Opens an SDL device in the card's format and lets SDL's audio thread pull samples through
 * fill(). The device lock guards source_ against that thread. Since open() closes any earlier
 * device, which clears the source, setSource() has to come after it.
 */
#include "frontend/window/sdl_audio_out.h"

#include <cstring>

namespace frontend {

SdlAudioOut::~SdlAudioOut() {
    close();
    if (subsystemReady_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A failed start is tried again on the next call; a successful one is kept until destruction.
bool SdlAudioOut::available() {
    if (!subsystemReady_) subsystemReady_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return subsystemReady_;
}

bool SdlAudioOut::open(const machine::AudioFormat& format) {
    if (!available()) return false;
    close();
    format_ = format;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    // About 10 ms a buffer keeps the total latency well under 40 ms at every rate.
    want.samples = 64;
    while (want.samples < format.rate / 100) want.samples *= 2;
    want.callback = &SdlAudioOut::fill;
    want.userdata = this;
    // With no changes allowed, SDL converts for the hardware itself, so fill() can rely on
    // format_.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) return false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudioOut::setSource(machine::AudioSource* source) {
    lock();
    source_ = source;
    unlock();
}

void SdlAudioOut::close() {
    if (device_ == 0) return;
    // Closing waits for a running callback to end, so source_ can then be cleared without the
    // lock.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    source_ = nullptr;
}

void SdlAudioOut::lock() {
    if (device_ != 0) SDL_LockAudioDevice(device_);
}

void SdlAudioOut::unlock() {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void SdlAudioOut::fill(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<SdlAudioOut*>(self);
    // Silence is the midpoint, 0x80, for unsigned 8-bit samples.
    if (out->source_)
        out->source_->render(stream,
                             static_cast<std::size_t>(bytes / out->format_.bytesPerFrame()));
    else
        std::memset(stream, out->format_.bits == 8 ? 0x80 : 0, static_cast<std::size_t>(bytes));
}

}  // namespace frontend
