#pragma once
// Frame captures: DIR/frame-NNNNNN.png for each selected frame (mode 13h: an indexed 320 x 200
// PNG of display memory and the DAC; text modes: the screen at 640 x 400 and
// DIR/frame-NNNNNN.cells, the 4000 bytes of visible cells), and DIR/end.png (and end.cells) for
// the state the program ends with: the closing screen, or the state a scene run alone returns
// with.

#include <string>

#include "frontend/core/frame_list.h"
#include "frontend/files/output_file.h"
#include "machine/machine.h"

namespace frontend {

class Capture {
  public:
    bool open(const std::string& dir, const FrameList& frames, std::string* error);
    bool writeFrames(std::int64_t first, std::int64_t last, const machine::Machine& state,
                     std::string* error);
    bool writeEnd(const machine::Machine& state, std::string* error);
    // Puts the frames written so far on the disk: they are synced together, not one by one.
    bool sync(std::string* error);

  private:
    bool writeFrame(const std::string& stem, std::int64_t frameIndex, const machine::Machine& state,
                    std::string* error);
    std::string dir_;
    FrameList frames_;
};

// Writes one frame as above to stem.png (and stem.cells in a text mode).
bool writeFrameFiles(const std::string& stem, const machine::Frame& frame, std::int64_t frameIndex,
                     std::string* error, Durability durability = Durability::SyncBeforeRename);

}  // namespace frontend
