#pragma once

#include "frontend/core/options.h"
#include "machine/program.h"

namespace frontend {

// A run in virtual time with no window and no audio device: as fast as the host computes,
// exactly reproducible, writing the frames, sound and trace that the options ask for. Returns the
// program's exit code, or 2 when an output cannot be written.
int runHeadless(const Options& options, const machine::Program& program);

}  // namespace frontend
