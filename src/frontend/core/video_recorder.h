#pragma once
// What a run's outputs ask of the video recorder. The recorder itself needs the video libraries,
// which a run that does not record should not have to load, so it lives in a module of its own
// that the program opens only for --record; this is all the rest of the program sees of it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/core/record_settings.h"
#include "machine/audio_out.h"
#include "machine/clock.h"
#include "machine/machine.h"

namespace frontend {

inline constexpr machine::ClockUnits kRecordEndHold = 2 * machine::unitsPerSecond;

class VideoRecorder {
  public:
    virtual ~VideoRecorder();

    // Where each scene starts (retrace frame, name) and when the run ends, known beforehand.
    struct KnownRun {
        std::vector<std::pair<std::int64_t, std::string>> scenes;
        machine::ClockUnits end = 0;
    };
    // Creates the file and opens the encoders. A pipe or a device gets its index, chapters
    // included, before any picture: run, when given, names them (markScene then changes nothing).
    virtual bool open(const RecordSettings& settings, std::string* error,
                      const std::optional<KnownRun>& run = std::nullopt) = 0;
    // The retrace frames first..last all show `frame`.
    virtual void addFrames(std::int64_t first, std::int64_t last, const machine::Frame& frame) = 0;
    // A scene starts at retrace frame `retraceFrame`: a chapter of that name from the first
    // video frame at or after it.
    virtual void markScene(std::int64_t retraceFrame, const std::string& name) = 0;
    // The next `frames` sample frames of the run's sound, in the card's format.
    virtual void addSound(const machine::AudioFormat& format, const std::uint8_t* bytes,
                          std::int64_t frames) = 0;
    // The run ended at `runEnd` showing `endFrame`: holds it for `hold` (none for a run that was
    // interrupted), finishes both streams and the file.
    virtual bool finish(machine::ClockUnits runEnd, const machine::Frame& endFrame,
                        std::string* error, machine::ClockUnits hold = kRecordEndHold) = 0;

    virtual std::int64_t framesWritten() const = 0;
    // The first error, once one has happened.
    virtual const std::optional<std::string>& error() const = 0;
};

// The number of video frames a run ending at runEnd gives: every output frame that starts before
// the end of the hold, so the video ends within one frame after the sound.
std::int64_t recordedFrameCount(const RecordSettings& settings, machine::ClockUnits runEnd,
                                machine::ClockUnits hold = kRecordEndHold);

}  // namespace frontend
