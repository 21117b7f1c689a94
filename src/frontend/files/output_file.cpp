#include "frontend/files/output_file.h"

#include <cerrno>
#include <cstring>

namespace frontend {

std::string writeFailure(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".part") {}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

bool OutputFile::open(std::string* error) {
    stream_ = std::fopen(temporary_.c_str(), "wb");
    if (!stream_) {
        *error = writeFailure(path_, errno);
        return false;
    }
    return true;
}

bool OutputFile::write(const void* bytes, std::size_t count, std::string* error) {
    // Nothing to write may come with no buffer at all, which fwrite must not be given.
    if (count == 0 && stream_) return true;
    errno = 0;
    if (stream_ && std::fwrite(bytes, 1, count, stream_) == count) return true;
    *error = writeFailure(path_, errno != 0 ? errno : EIO);
    return false;
}

bool OutputFile::commit(std::string* error) {
    errno = 0;
    // A flush that fails leaves the stream's error flag; the close reports it too.
    const bool flushed = !stream_ || (std::fflush(stream_) == 0 && !std::ferror(stream_));
    const int flushError = errno;
    const bool closed = !stream_ || std::fclose(stream_) == 0;
    const int closeError = errno;
    stream_ = nullptr;
    if (!flushed || !closed) {
        *error = writeFailure(path_, flushError ? flushError : closeError ? closeError : EIO);
        discard();
        return false;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = writeFailure(path_, errno);
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

void OutputFile::discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    std::remove(temporary_.c_str());
}

}  // namespace frontend
