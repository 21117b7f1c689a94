#pragma once
// --record: the run as one MP4 file, H.264 video and AAC sound, written while the run goes.
//
// Time: by default one video frame per retrace at the show's exact rate (25,175,000 / 359,200 Hz
// as a rational number), so no frame is dropped or repeated; with a constant rate instead, each
// output frame shows the retrace frame visible at its instant, or with blending a mix of the two
// retrace frames its instant falls between, weighted by how near it is to each (to 1/256). The
// sound is the card's output as the headless run pulls it, from the run's first instant, so picture
// and sound start together. The video ends with the screen the run leaves (the closing screen of a
// whole show), held for two seconds in silence, and the sound is cut or padded to the video's
// length.
//
// Failures: the first error stops the recording and is kept; an unfinished file is removed (it
// is an OutputFile: a regular file takes its own name only when complete). A pipe or a device is
// written as a fragmented MP4, which needs no index at the end; a file gets its index before the
// media data (fast start), so it plays while it downloads. The file's chapters are the scenes; a
// fragmented file has them only when the run's scenes are known before it starts (its index
// comes first).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/core/monitor.h"
#include "frontend/core/record_settings.h"
#include "frontend/core/video_recorder.h"
#include "machine/audio_out.h"
#include "machine/clock.h"
#include "machine/machine.h"

namespace frontend {

class Recorder final : public VideoRecorder {
  public:
    Recorder();
    ~Recorder() override;  // removes a file that was not finished
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool open(const RecordSettings& settings, std::string* error,
              const std::optional<KnownRun>& run = std::nullopt) override;
    void addFrames(std::int64_t first, std::int64_t last, const machine::Frame& frame) override;
    void markScene(std::int64_t retraceFrame, const std::string& name) override;
    void addSound(const machine::AudioFormat& format, const std::uint8_t* bytes,
                  std::int64_t frames) override;
    bool finish(machine::ClockUnits runEnd, const machine::Frame& endFrame, std::string* error,
                machine::ClockUnits hold = kRecordEndHold) override;

    // The number of video frames a run ending at runEnd gives.
    static std::int64_t frameCount(const RecordSettings& settings, machine::ClockUnits runEnd,
                                   machine::ClockUnits hold = kRecordEndHold) {
        return recordedFrameCount(settings, runEnd, hold);
    }
    std::int64_t framesWritten() const override;
    const std::optional<std::string>& error() const override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace frontend
