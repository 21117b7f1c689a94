#pragma once
// Files a run writes (sound, frames, traces, video) either end complete under their own name or
// not at all: each is written under a temporary name beside the final one and moved into place
// only once every write, the flush and the close have succeeded. A run whose output failed ends
// with its own exit code, so a full disk is never mistaken for a finished recording.

#include <cstdio>
#include <string>

namespace frontend {

// The exit code of a run that could not write an output file completely.
inline constexpr int kOutputFailedExitCode = 4;

// "cannot write PATH: REASON", REASON from errno's value.
std::string writeFailure(const std::string& path, int error);

class OutputFile {
  public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // an unfinished file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return path_; }
    // Where the bytes go until commit(): for libraries that open files by name.
    const std::string& temporaryPath() const { return temporary_; }

    // The temporary file opened with stdio, for writers that use a stream.
    bool open(std::string* error);
    std::FILE* stream() const { return stream_; }
    bool write(const void* bytes, std::size_t count, std::string* error);

    // Closes the stream (if open() made one) and moves the file to its name; false and a reason
    // on any failure, and the file is gone.
    bool commit(std::string* error);
    // Drops the file.
    void discard();

  private:
    std::string path_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

}  // namespace frontend
