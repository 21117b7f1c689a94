#pragma once
// The audio output of a headless run: no device. The sound card's output is pulled in step with
// the virtual clock, sample-exactly, and written to a WAV file when one is asked for.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/wav_file.h"
#include "machine/audio_out.h"

namespace frontend {

class WavAudioOut final : public machine::AudioOut {
  public:
    // path empty: the output is pulled and dropped.
    explicit WavAudioOut(std::string path);
    ~WavAudioOut() override;

    bool available() override { return true; }
    bool open(const machine::AudioFormat& format) override;
    void setSource(machine::AudioSource* source) override { source_ = source; }
    void close() override;
    void lock() override {}
    void unlock() override {}
    void clockAdvanced(machine::ClockUnits now) override;

    // Sees every sample frame of the run as it is pulled, silence included, from the run's start.
    std::function<void(const machine::AudioFormat&, const std::uint8_t*, std::int64_t frames)>
        onSamples;

    // Whether a write has failed: the file will not be finished, and the run may as well stop.
    bool failed() const { return error_.has_value(); }
    // Writes the file even when no card ever opened the output (an empty WAV) and puts it in
    // place; the error, if any, and then no file is left.
    std::optional<std::string> finish();

  private:
    void openFile(const machine::AudioFormat& format);
    void writeSilence(std::int64_t frames);
    void writeBuffer(std::int64_t frames);
    std::uint8_t silentByte() const { return format_.bits == 8 ? 0x80 : 0; }

    std::string path_;
    machine::AudioFormat format_{};
    bool isOpen_ = false;
    std::unique_ptr<WavFile> file_;
    std::optional<std::string> error_;
    machine::AudioSource* source_ = nullptr;
    std::int64_t produced_ = 0;    // frames of the run so far: the output is due floor(t x rate)
    std::int64_t fileFrames_ = 0;  // frames handed on (to the file), silence included
    std::vector<std::uint8_t> buffer_;
};

}  // namespace frontend
