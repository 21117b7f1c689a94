/*
 * Turns trace events into lines of JSON and writes them to a file, flushing after each one so that
 * finished lines do not wait in the stream's buffer.
 */
#include "frontend/trace_file.h"

#include <cstdio>

namespace frontend {

std::string traceLine(const machine::TraceEvent& e) {
    const double ms = static_cast<double>(e.time) / machine::unitsPerMs;
    char head[96];
    std::snprintf(head, sizeof head, "{\"frame\": %lld, \"ms\": %.3f, \"event\": \"",
                  static_cast<long long>(e.frame), ms);
    std::string line = head + e.event + "\"";
    if (!e.name.empty()) line += ", \"name\": \"" + e.name + "\"";
    // An exit event carries its code even when that is 0; other events never do.
    if (e.event == "exit") line += ", \"code\": " + std::to_string(e.code);
    return line + "}";
}

bool TraceFile::open(const std::string& path) {
    out_.open(path, std::ios::trunc);
    return static_cast<bool>(out_);
}

void TraceFile::write(const machine::TraceEvent& event) {
    out_ << traceLine(event) << '\n' << std::flush;
}

}  // namespace frontend
