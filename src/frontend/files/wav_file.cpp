#include "frontend/files/wav_file.h"

#include <array>
#include <cerrno>

namespace frontend {

namespace {

constexpr std::size_t headerBytes = 44;
constexpr std::uint16_t formatPcm = 1;

void putU16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    putU16(at, value & 0xFFFF);
    putU16(at + 2, value >> 16);
}

void putTag(std::uint8_t* at, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(tag[i]);
}

// RIFF chunks start on even offsets, so an odd number of sound bytes is followed by a pad byte.
std::uint32_t padBytes(std::uint64_t dataBytes) {
    return dataBytes % 2;
}

std::array<std::uint8_t, headerBytes> header(const machine::AudioFormat& format,
                                             std::uint32_t dataBytes) {
    const auto frameBytes = static_cast<std::uint32_t>(format.bytesPerFrame());
    std::array<std::uint8_t, headerBytes> h{};
    putTag(&h[0], "RIFF");
    putU32(&h[4], 36 + dataBytes + padBytes(dataBytes));  // everything after this field
    putTag(&h[8], "WAVE");
    putTag(&h[12], "fmt ");
    putU32(&h[16], 16);  // the format chunk's size
    putU16(&h[20], formatPcm);
    putU16(&h[22], static_cast<std::uint32_t>(format.channels));
    putU32(&h[24], static_cast<std::uint32_t>(format.rate));
    putU32(&h[28], static_cast<std::uint32_t>(format.rate) * frameBytes);  // bytes a second
    putU16(&h[32], frameBytes);
    putU16(&h[34], static_cast<std::uint32_t>(format.bits));
    putTag(&h[36], "data");
    putU32(&h[40], dataBytes);
    return h;
}

}  // namespace

bool WavFile::refuse(const char* reason, std::string* error) const {
    *error = "cannot write " + path() + ": " + reason;
    return false;
}

bool WavFile::writeHeader(std::string* error) {
    // A file written as it goes (a pipe, a device) cannot have its header filled in at the end:
    // it says "as long as the stream", the largest sizes the fields hold, as streaming writers do.
    const auto h = file_.rewritable() ? header(format_, static_cast<std::uint32_t>(dataBytes_))
                                      : header(format_, static_cast<std::uint32_t>(maxDataBytes));
    return file_.write(h.data(), h.size(), error);
}

bool WavFile::open(const machine::AudioFormat& format, std::string* error) {
    format_ = format;
    dataBytes_ = 0;
    // The header is written again with the sizes once the last frame is in.
    open_ = file_.open(error) && writeHeader(error);
    return open_;
}

bool WavFile::write(const void* frames, std::size_t bytes, std::string* error) {
    if (!open_) return refuse("the file was never opened", error);
    if (bytes > maxDataBytes - dataBytes_)
        return refuse("a WAV file holds at most 4 GiB of sound", error);
    if (!file_.write(frames, bytes, error)) return false;
    dataBytes_ += bytes;
    return true;
}

bool WavFile::finish(std::string* error) {
    if (!open_) return refuse("the file was never opened", error);
    open_ = false;
    const std::uint8_t pad = 0;
    if (padBytes(dataBytes_) != 0 && !file_.write(&pad, 1, error)) return false;
    if (!file_.rewritable()) return file_.commit(error);
    if (std::fseek(file_.stream(), 0, SEEK_SET) != 0) {
        *error = writeFailure(path(), errno);
        return false;
    }
    return writeHeader(error) && file_.commit(error);
}

}  // namespace frontend
