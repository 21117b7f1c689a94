#include "frontend/web/web_audio_out.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "machine/machine.h"

namespace frontend::web {

namespace {

// The page's side of the output (ntcarn-page.js): Module.page.audio.
EM_JS(int, pageAudioCanStart, (), { return Module.page.audio.canStart() ? 1 : 0; });
EM_JS(int, pageAudioOpen, (int rate), { return Module.page.audio.open(rate) ? 1 : 0; });
EM_JS(void, pageAudioClose, (), { Module.page.audio.close(); });
EM_JS(void, pageAudioSkip, (double frames), { Module.page.audio.skip(frames); });

// Eight-bit samples are unsigned around 128, so 192 gives 0.5; 16-bit ones are signed, low byte
// first, so 0x4000 gives 0.5.
float sampleAsFloat(const std::uint8_t* at, int bits) {
    if (bits == 8) return (static_cast<int>(*at) - 128) / 128.0f;
    const auto word = static_cast<std::int16_t>(at[0] | at[1] << 8);
    return word / 32768.0f;
}

// The product is taken in 128 bits so that a long time multiplied by the rate cannot overflow; a
// partial frame is dropped.
std::int64_t framesAt(machine::ClockUnits t, int rate) {
    return static_cast<std::int64_t>(static_cast<__int128>(t) * rate / machine::unitsPerSecond);
}

}  // namespace

WebAudioOut::~WebAudioOut() {
    close();
}

bool WebAudioOut::available() {
    if (!there_) there_ = pageAudioCanStart() != 0;
    return *there_;
}

bool WebAudioOut::open(const machine::AudioFormat& format) {
    close();
    format_ = format;
    const machine::ClockUnits now = machine::current().clock().now();
    openedAtFrame_ = framesAt(now, format.rate);
    skipped_ = 0;
    clockSeen_ = now;
    if (now < skipUntil_) {
        opened_ = true;  // the page's sound opens when the skip ends
        return true;
    }
    // The clock may have reached the end of the skip before it said so: the skip is over, and
    // the page's sound opens here, once (opened again at the clock's word, a second output
    // replaced the first).
    skipUntil_ = 0;
    pageOpened_ = opened_ = pageAudioOpen(format.rate) != 0;
    return opened_;
}

void WebAudioOut::close() {
    if (pageOpened_) pageAudioClose();
    opened_ = pageOpened_ = false;
    source_ = nullptr;
}

void WebAudioOut::clockAdvanced(machine::ClockUnits now) {
    const machine::ClockUnits seen = std::exchange(clockSeen_, now);
    if (paused_ && pageOpened_ && now > seen)
        pageAudioSkip(
            static_cast<double>(framesAt(now, format_.rate) - framesAt(seen, format_.rate)));
    if (skipUntil_ == 0 || !opened_) return;
    const std::int64_t due =
        framesAt(std::min(now, skipUntil_), format_.rate) - openedAtFrame_ - skipped_;
    if (source_ && due > 0) {
        bytes_.resize(static_cast<std::size_t>(due) * format_.bytesPerFrame());
        source_->render(bytes_.data(), static_cast<std::size_t>(due));
    }
    if (due > 0) skipped_ += due;
    if (now < skipUntil_) return;
    skipUntil_ = 0;
    pageOpened_ = opened_ = pageAudioOpen(format_.rate) != 0;
}

// A negative count is taken as zero, and mono is copied to both sides.
const float* WebAudioOut::render(int frames) {
    const std::size_t count = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    bytes_.resize(count * format_.bytesPerFrame());
    floats_.assign(count * 2, 0.0f);
    if (!source_ || !pageOpened_) return floats_.data();
    source_->render(bytes_.data(), count);
    const int bytesPerSample = format_.bits / 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* frame = &bytes_[i * format_.bytesPerFrame()];
        const float left = sampleAsFloat(frame, format_.bits);
        const float right =
            format_.channels == 2 ? sampleAsFloat(frame + bytesPerSample, format_.bits) : left;
        floats_[2 * i] = left;
        floats_[2 * i + 1] = right;
    }
    return floats_.data();
}

}  // namespace frontend::web
