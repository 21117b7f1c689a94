#include "frontend/outputs/trace_file.h"

#include <cerrno>
#include <cstdio>

namespace frontend {

std::string traceLine(const machine::TraceEvent& e) {
    const double ms = static_cast<double>(e.time) / machine::unitsPerMs;
    char head[96];
    std::snprintf(head, sizeof head, "{\"frame\": %lld, \"ms\": %.3f, \"event\": \"",
                  static_cast<long long>(e.frame), ms);
    std::string line = head + e.event + "\"";
    if (!e.name.empty()) line += ", \"name\": \"" + e.name + "\"";
    if (e.event == "exit" || e.event == "interrupted")
        line += ", \"code\": " + std::to_string(e.code);
    // A line that counts something says how many even when none: a second with no frame drawn,
    // a run that showed no picture.
    const bool counts = e.event == "underrun" || e.event == "pictures" ||
                        e.event == "frames-per-second" || e.event == "bytes-per-second";
    if (counts || e.count != 0) line += ", \"count\": " + std::to_string(e.count);
    return line + "}";
}

bool TraceFile::open(const std::string& path, std::string* error) {
    file_ = std::make_unique<OutputFile>(path);
    return file_->open(error);
}

void TraceFile::write(const machine::TraceEvent& event) {
    // Without an opened file, events are dropped silently.
    if (!file_ || error_) return;
    const std::string line = traceLine(event) + "\n";
    std::string error;
    if (!file_->write(line.data(), line.size(), &error))
        error_ = error;
    else if (std::fflush(file_->stream()) != 0)
        error_ = writeFailure(file_->path(), errno);
}

bool TraceFile::finish(std::string* error) {
    // No trace was opened, so there is nothing to commit and that is a success.
    if (!file_) return true;
    if (error_) {
        *error = *error_;
        file_->discard();
        return false;
    }
    return file_->commit(error);
}

}  // namespace frontend
