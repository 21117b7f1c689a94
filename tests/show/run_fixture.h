#pragma once
// Whole runs of the program in a scratch folder: the music file the case needs, standard output
// captured, and the events the run traced.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/program.h"

namespace show_test {

// A scratch folder that is the current directory while the object lives.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    void writeMusic(const std::vector<std::uint8_t>& bytes) const;

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

struct Outcome {
    int exitCode = 0;
    std::string out;
    std::vector<std::string> events;  // "event name" for each traced event
    machine::VideoMode mode = machine::VideoMode::Text80;
    std::vector<std::uint8_t> text;  // the 4000 visible bytes of text memory at the end
    machine::TextCursor cursor;
    machine::TerminalCells leftOnTerminal;
};

// Runs the program as `ntcarn --headless <args>` would, in the current directory.
Outcome runInHere(const std::vector<std::string>& dosArgs);

// The smallest image the show plays: one empty S3M-type pattern, one short sample.
std::vector<std::uint8_t> tinyModuleImage();

}  // namespace show_test
