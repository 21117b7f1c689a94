#include "frontend/core/video_recorder.h"

namespace frontend {

// Out of line, so that the interface's type information lives in the program and the recorder
// module uses the program's.
VideoRecorder::~VideoRecorder() = default;

std::int64_t recordedFrameCount(const RecordSettings& settings, machine::ClockUnits runEnd,
                                machine::ClockUnits hold) {
    const std::int64_t end = runEnd + hold;
    if (!settings.fps) return (end + machine::unitsPerRetrace - 1) / machine::unitsPerRetrace;
    const std::int64_t scaled = end * settings.fps->num;
    const std::int64_t step = machine::unitsPerSecond * settings.fps->den;
    return (scaled + step - 1) / step;
}

}  // namespace frontend
