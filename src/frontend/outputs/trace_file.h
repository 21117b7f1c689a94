#pragma once
// --trace: one JSON object a line, {"frame": k, "ms": t, "event": "scene", "name": "part3"}.

#include <memory>
#include <optional>
#include <string>

#include "frontend/files/output_file.h"
#include "machine/machine.h"

namespace frontend {

class TraceFile {
  public:
    bool open(const std::string& path, std::string* error);
    // Each line reaches the file at once; the first line that cannot be written is remembered and
    // nothing more is written.
    void write(const machine::TraceEvent& event);
    bool failed() const { return error_.has_value(); }
    // Puts the file in place; false and the reason when any line or the close failed.
    bool finish(std::string* error);

  private:
    std::unique_ptr<OutputFile> file_;
    std::optional<std::string> error_;
};

std::string traceLine(const machine::TraceEvent& event);

}  // namespace frontend
