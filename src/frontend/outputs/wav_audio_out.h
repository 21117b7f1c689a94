#pragma once
// The audio output of a headless run: the card's output pulled in step with the virtual clock
// and written to a WAV file when one is asked for.

#include <memory>
#include <optional>
#include <string>

#include "frontend/core/clock_stepped_audio_out.h"
#include "frontend/files/wav_file.h"

namespace frontend {

class WavAudioOut final : public ClockSteppedAudioOut {
  public:
    // path empty: the output is pulled and dropped.
    explicit WavAudioOut(std::string path);
    ~WavAudioOut() override;

    bool open(const machine::AudioFormat& format) override;

    // Whether a write has failed: the file will not be finished, and the run may as well stop.
    bool failed() const { return error_.has_value(); }
    // Every frame due by time t, silence where no card plays; the file is made first when no card
    // has opened it yet (in the default format).
    void fillTo(machine::ClockUnits t);
    // Writes the file even when no card ever opened the output (an empty WAV) and puts it in
    // place; the error, if any, and then no file is left.
    std::optional<std::string> finish();

  private:
    void handOn(const machine::AudioFormat& format, const std::uint8_t* bytes,
                std::int64_t frames) override;
    void openFile(const machine::AudioFormat& format);

    std::string path_;
    std::unique_ptr<WavFile> file_;
    std::optional<std::string> error_;
};

}  // namespace frontend
