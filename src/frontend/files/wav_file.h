#pragma once
// A WAV file of raw PCM frames, written as an OutputFile: it appears under its name only when
// every frame and the final header reached the disk.
//
// The file is the plain 44-byte PCM header followed by the frames, which is all a recording of a
// card needs. It is written here rather than through a sound file library: such a library brings
// its codecs with it, and loading and relocating them cost a short render a fifth of its time.

#include <cstdint>
#include <string>

#include "frontend/files/output_file.h"
#include "machine/audio_out.h"

namespace frontend {

class WavFile {
  public:
    explicit WavFile(std::string path) : file_(std::move(path)) {}
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    const std::string& path() const { return file_.path(); }
    // 8-bit frames are unsigned, 16-bit signed little-endian, as the cards make them.
    bool open(const machine::AudioFormat& format, std::string* error);
    bool write(const void* frames, std::size_t bytes, std::string* error);
    bool finish(std::string* error);

    // The sizes in the header are 32-bit: the most sound bytes one file can hold.
    static constexpr std::uint64_t maxDataBytes = 0xFFFFFFFFu - 36 - 1;

  private:
    bool writeHeader(std::string* error);
    // "cannot write PATH: REASON" into error; false.
    bool refuse(const char* reason, std::string* error) const;

    OutputFile file_;
    machine::AudioFormat format_;
    bool open_ = false;
    std::uint64_t dataBytes_ = 0;
};

}  // namespace frontend
