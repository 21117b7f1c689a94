#include "frontend/live/sdl_audio_out.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "frontend/live/library_output.h"
#include "machine/machine.h"

namespace frontend {

namespace {

// The host plays one period while the next waits mixed here: about 46 ms from the show's clock
// to the speaker at 44.1 kHz, and 23 ms for the mixing thread to wake and mix a period.
constexpr int kPeriodMs = 20;
constexpr std::size_t kPeriodsAhead = 1;

// ALSA writes its own error lines to standard error whenever a device it is asked for does not
// exist, which is the normal case on a machine without sound. SDL loads it on demand; loading it
// first and giving it a handler that drops the lines keeps the terminal clean. SDL still reports
// every failure through SDL_GetError.
void dropAlsaMessages(const char*, int, const char*, int, const char*, ...) {}

void quietenAudioLibraries() {
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa) return true;  // no ALSA, nothing to quieten
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&dropAlsaMessages);
        return true;
    }();
    (void)done;
}

Uint16 periodFrames(int rate) {
    Uint16 frames = 64;
    while (frames < rate * kPeriodMs / 1000) frames = static_cast<Uint16>(frames * 2);
    return frames;
}

SDL_AudioSpec specFor(const machine::AudioFormat& format) {
    SDL_AudioSpec spec{};
    spec.freq = format.rate;
    spec.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    spec.channels = static_cast<Uint8>(format.channels);
    spec.samples = periodFrames(format.rate);
    return spec;
}

std::uint8_t silentByteOf(const machine::AudioFormat& format) {
    return format.bits == 8 ? 0x80 : 0;
}

}  // namespace

SdlAudioOut::~SdlAudioOut() {
    close();
    if (subsystemReady_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioOut::startSubsystem() {
    if (!subsystemReady_) {
        quietenAudioLibraries();
        LibraryOutputMuted muted;
        subsystemReady_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    return subsystemReady_;
}

// SDL's audio subsystem starts wherever an audio library is installed, sound card or not; only
// opening a device shows that sound can be heard.
bool SdlAudioOut::available() {
    if (!outputOpens_) {
        bool opens = false;
        if (startSubsystem()) {
            SDL_AudioSpec probe = specFor(machine::AudioFormat{});
            LibraryOutputMuted muted;
            if (const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &probe, nullptr, 0)) {
                SDL_CloseAudioDevice(id);
                opens = true;
            }
        }
        outputOpens_ = opens;
    }
    return *outputOpens_;
}

bool SdlAudioOut::open(const machine::AudioFormat& format) {
    close();
    if (!startSubsystem()) {
        std::fprintf(stderr, "ntcarn: no sound output: %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want = specFor(format);
    want.callback = &SdlAudioOut::fill;
    want.userdata = this;
    format_ = format;
    aheadFrames_ = kPeriodsAhead * want.samples;
    buffer_ = std::make_unique<MixAheadBuffer>(format.bytesPerFrame(), aheadFrames_ + want.samples,
                                               silentByteOf(format));
    mixUpTo(aheadFrames_);
    std::unique_lock device(deviceMutex_);
    {
        LibraryOutputMuted muted;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    }
    if (device_ == 0) {
        std::fprintf(stderr, "ntcarn: the sound output did not open: %s\n", SDL_GetError());
        buffer_.reset();
        return false;
    }
    stopping_ = false;
    mixer_ = std::thread([this] { mixAhead(); });
    // The card's first sample belongs to this moment of the show, as in a run in virtual time.
    clockSeen_ = machine::current().clock().now();
    SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
    return true;
}

void SdlAudioOut::setSource(machine::AudioSource* source) {
    std::lock_guard lock(mixing_);
    source_ = source;
}

void SdlAudioOut::close() {
    std::unique_lock device(deviceMutex_);
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // returns once the callback has finished for good
        device_ = 0;
    }
    device.unlock();
    stopMixing();
    if (buffer_) underrunsOfClosedDevices_ += buffer_->underruns();
    buffer_.reset();
    std::lock_guard lock(mixing_);
    source_ = nullptr;
}

void SdlAudioOut::lock() {
    mixing_.lock();
}

void SdlAudioOut::unlock() {
    mixing_.unlock();
}

std::int64_t SdlAudioOut::underruns() const {
    return underrunsOfClosedDevices_ + (buffer_ ? buffer_->underruns() : 0);
}

void SdlAudioOut::reportUnderruns() const {
    if (const std::int64_t count = underruns())
        std::fprintf(stderr, "ntcarn: the sound output ran dry %lld times (audio underruns)\n",
                     static_cast<long long>(count));
}

void SdlAudioOut::fill(void* self, Uint8* stream, int bytes) {
    auto* out = static_cast<SdlAudioOut*>(self);
    out->buffer_->take(stream, static_cast<std::size_t>(bytes / out->format_.bytesPerFrame()));
    out->callbacks_.fetch_add(1, std::memory_order_release);
    out->callbacks_.notify_one();
}

// The mixing thread: tops the buffer up after each callback took its share.
void SdlAudioOut::mixAhead() {
    // The same standing as SDL's own audio thread, which waits on this one: the mixing costs a
    // few per cent of a core, and a show thread busy building a scene's tables must not delay
    // it. Best effort: a refused priority is no reason to play nothing.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
    std::uint32_t seen = callbacks_.load(std::memory_order_acquire);
    while (!stopping_.load()) {
        mixUpTo(aheadFrames_);
        callbacks_.wait(seen, std::memory_order_acquire);
        seen = callbacks_.load(std::memory_order_acquire);
    }
}

void SdlAudioOut::pause(bool paused) {
    const std::lock_guard device(deviceMutex_);
    paused_ = paused;
    if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlAudioOut::clockAdvanced(machine::ClockUnits now) {
    machine::ClockUnits from = std::exchange(clockSeen_, now);
    if (!buffer_ || now <= from) return;
    // A run catching up to its moment (paused or not): made and dropped in step with the clock.
    if (const machine::ClockUnits until = skipUntil_.load(); until != 0) {
        dropSamples(from, std::min(now, until));
        if (now < until) return;
        skipUntil_ = 0;
        from = until;
    }
    // Paused past it: frames stepped through go through the sound mixed ahead.
    if (paused_) stepSamples(from, now);
}

std::int64_t SdlAudioOut::framesBetween(machine::ClockUnits from, machine::ClockUnits to) const {
    const auto framesAt = [this](machine::ClockUnits t) {
        return static_cast<std::int64_t>(static_cast<__int128>(t) * format_.rate /
                                         machine::unitsPerSecond);
    };
    return framesAt(to) - framesAt(from);
}

// The samples that belong to the show's time from..to, made and not heard.
void SdlAudioOut::dropSamples(machine::ClockUnits from, machine::ClockUnits to) {
    const std::int64_t count = framesBetween(from, to);
    if (count <= 0) return;
    // The card writes every byte it is given: the buffer is only resized, never cleared.
    dropped_.resize(static_cast<std::size_t>(count) *
                    static_cast<std::size_t>(format_.bytesPerFrame()));
    std::lock_guard lock(mixing_);
    if (source_) source_->render(dropped_.data(), static_cast<std::size_t>(count));
}

// Paused, frames stepped through are heard by no one: their time goes through the buffer as if
// the device had played it (the oldest frames mixed let go, as many made behind them), so what
// waits there when the show plays on is the sound that follows the frame shown, not the sound
// from before the steps. A step longer than the buffer makes and drops the rest.
void SdlAudioOut::stepSamples(machine::ClockUnits from, machine::ClockUnits to) {
    const std::int64_t count = framesBetween(from, to);
    if (count <= 0) return;
    std::lock_guard lock(mixing_);
    const std::size_t passed = buffer_->discard(static_cast<std::size_t>(count));
    if (const std::size_t rest = static_cast<std::size_t>(count) - passed; rest > 0 && source_) {
        dropped_.resize(rest * static_cast<std::size_t>(format_.bytesPerFrame()));
        source_->render(dropped_.data(), rest);
    }
    mixLocked(buffer_->mixedFrames() + passed);
}

void SdlAudioOut::mixUpTo(std::size_t frames) {
    std::lock_guard lock(mixing_);
    mixLocked(frames);
}

void SdlAudioOut::mixLocked(std::size_t frames) {
    const std::size_t mixed = buffer_->mixedFrames();
    if (mixed >= frames) return;
    const MixAheadBuffer::Space space = buffer_->space(frames - mixed);
    {
        for (const auto& [bytes, count] :
             {std::pair{space.first, space.firstFrames}, {space.second, space.secondFrames}}) {
            if (count == 0) continue;
            // Until a run that starts later reaches its start, the show's thread makes the samples.
            if (source_ && skipUntil_.load() == 0)
                source_->render(bytes, count);
            else
                std::memset(bytes, silentByteOf(format_),
                            count * static_cast<std::size_t>(format_.bytesPerFrame()));
        }
    }
    buffer_->commit(space.firstFrames + space.secondFrames);
}

void SdlAudioOut::stopMixing() {
    if (!mixer_.joinable()) return;
    stopping_ = true;
    callbacks_.fetch_add(1, std::memory_order_release);
    callbacks_.notify_one();
    mixer_.join();
}

}  // namespace frontend
