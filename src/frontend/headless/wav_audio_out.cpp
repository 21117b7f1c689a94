/*
 * Pulls the card's output at the pace of the virtual clock: clockAdvanced renders the frames that
 * have come due, and writeBuffer hands each chunk to onSamples and to the WAV file. Time spent
 * closed becomes silence at the next open. The first error is kept and ends writing to the file,
 * and finish returns it.
 */
#include "frontend/headless/wav_audio_out.h"

#include <algorithm>

#include "machine/machine.h"

namespace frontend {

namespace {

constexpr std::int64_t kChunkFrames = 4096;

// Rounds down from the total time, not from each step, so no error builds up over many small
// advances.
std::int64_t framesAt(machine::ClockUnits t, int rate) {
    return t * rate / machine::unitsPerSecond;
}

}  // namespace

WavAudioOut::WavAudioOut(std::string path) : path_(std::move(path)) {}

WavAudioOut::~WavAudioOut() = default;

void WavAudioOut::openFile(const machine::AudioFormat& format) {
    if (path_.empty() || file_ || error_) return;
    file_ = std::make_unique<WavFile>(path_);
    std::string error;
    if (!file_->open(format, &error)) error_ = error;
}

bool WavAudioOut::open(const machine::AudioFormat& format) {
    format_ = format;
    isOpen_ = true;
    openFile(format);
    // The file runs with the show, not with the card: silence up to now keeps the sound in step
    // with the captured frames.
    produced_ = framesAt(machine::current().clock().now(), format_.rate);
    // After a reopening, fileFrames_ lags produced_ by the time spent closed, and just that gap is
    // filled.
    writeSilence(produced_ - fileFrames_);
    return true;
}

void WavAudioOut::close() {
    // Must come before the source is dropped: the frames due up to now are still rendered from it.
    clockAdvanced(machine::current().clock().now());
    isOpen_ = false;
    source_ = nullptr;
}

void WavAudioOut::clockAdvanced(machine::ClockUnits now) {
    if (!isOpen_) return;
    const std::int64_t due = framesAt(now, format_.rate);
    while (produced_ < due) {
        // With 10000 frames due, the chunks are 4096, 4096 and 1808.
        const std::int64_t frames = std::min(due - produced_, kChunkFrames);
        buffer_.resize(static_cast<std::size_t>(frames * format_.bytesPerFrame()));
        if (source_)
            source_->render(buffer_.data(), static_cast<std::size_t>(frames));
        else
            std::fill(buffer_.begin(), buffer_.end(), silentByte());
        writeBuffer(frames);
        produced_ += frames;
    }
}

void WavAudioOut::writeSilence(std::int64_t frames) {
    while (frames > 0) {
        const std::int64_t chunk = std::min(frames, kChunkFrames);
        buffer_.assign(static_cast<std::size_t>(chunk * format_.bytesPerFrame()), silentByte());
        writeBuffer(chunk);
        frames -= chunk;
    }
}

void WavAudioOut::writeBuffer(std::int64_t frames) {
    // Counted even without a file or after an error, since open works out its padding from it.
    fileFrames_ += frames;
    if (onSamples) onSamples(format_, buffer_.data(), frames);
    if (!file_ || error_) return;
    std::string error;
    if (!file_->write(buffer_.data(), buffer_.size(), &error)) error_ = error;
}

std::optional<std::string> WavAudioOut::finish() {
    openFile(machine::AudioFormat{});
    std::string error;
    if (file_ && !error_ && !file_->finish(&error)) error_ = error;
    file_.reset();
    return error_;
}

}  // namespace frontend
