#pragma once
// A WAV file of raw PCM frames, written as an OutputFile: it appears under its name only when
// every frame and the final header reached the disk.

#include <sndfile.h>

#include <string>

#include "frontend/output_file.h"
#include "machine/audio_out.h"

namespace frontend {

class WavFile {
  public:
    explicit WavFile(std::string path) : file_(std::move(path)) {}
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    const std::string& path() const { return file_.path(); }
    // 8-bit frames are unsigned, 16-bit signed little-endian, as the cards make them.
    bool open(const machine::AudioFormat& format, std::string* error);
    bool write(const void* frames, std::size_t bytes, std::string* error);
    bool finish(std::string* error);

  private:
    OutputFile file_;
    SNDFILE* sound_ = nullptr;
};

}  // namespace frontend
