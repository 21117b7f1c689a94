#pragma once
// --trace: one JSON object a line, {"frame": k, "ms": t, "event": "scene", "name": "part3"}.

#include <fstream>
#include <string>

#include "machine/machine.h"

namespace frontend {

class TraceFile {
  public:
    bool open(const std::string& path);
    void write(const machine::TraceEvent& event);

  private:
    std::ofstream out_;
};

std::string traceLine(const machine::TraceEvent& event);

}  // namespace frontend
