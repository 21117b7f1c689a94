#pragma once

#include "frontend/options.h"

namespace frontend {

// A run in virtual time with no window and no audio device: as fast as the host computes,
// exactly reproducible, writing the frames, sound and trace that the options ask for.
int runHeadless(const Options& options);

}  // namespace frontend
