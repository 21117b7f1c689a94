#include "frontend/outputs/wav_audio_out.h"

namespace frontend {

WavAudioOut::WavAudioOut(std::string path) : path_(std::move(path)) {}

WavAudioOut::~WavAudioOut() = default;

void WavAudioOut::openFile(const machine::AudioFormat& format) {
    // Opens at most one file: a later open with another format leaves the first file as it is.
    if (path_.empty() || file_ || error_) return;
    file_ = std::make_unique<WavFile>(path_);
    std::string error;
    if (!file_->open(format, &error)) error_ = error;
}

bool WavAudioOut::open(const machine::AudioFormat& format) {
    // The file takes the first card's format; the silence before the card is written in it.
    openFile(format);
    return ClockSteppedAudioOut::open(format);
}

void WavAudioOut::handOn(const machine::AudioFormat& format, const std::uint8_t* bytes,
                         std::int64_t frames) {
    ClockSteppedAudioOut::handOn(format, bytes, frames);
    if (!file_ || error_) return;
    std::string error;
    const auto size = static_cast<std::size_t>(frames * format.bytesPerFrame());
    if (!file_->write(bytes, size, &error)) error_ = error;
}

void WavAudioOut::fillTo(machine::ClockUnits t) {
    openFile(machine::AudioFormat{});
    ClockSteppedAudioOut::fillTo(t);
}

std::optional<std::string> WavAudioOut::finish() {
    // Does nothing if a file is already open. Call finish once: file_ is reset below, so a second
    // call would open the path again.
    openFile(machine::AudioFormat{});
    std::string error;
    if (file_ && !error_ && !file_->finish(&error)) error_ = error;
    file_.reset();
    return error_;
}

}  // namespace frontend
