/*
 * Streams raw PCM through libsndfile into a temporary file; finish closes the sound file first and
 * only then commits it under its real name.
 */
#include "frontend/wav_file.h"

namespace frontend {

WavFile::~WavFile() {
    // Still open here only if finish never ran, so nothing is committed.
    if (sound_) sf_close(sound_);
}

bool WavFile::open(const machine::AudioFormat& format, std::string* error) {
    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | (format.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    sound_ = sf_open(file_.temporaryPath().c_str(), SFM_WRITE, &info);
    if (!sound_) {
        *error = "cannot write " + path() + ": " + sf_strerror(nullptr);
        return false;
    }
    return true;
}

bool WavFile::write(const void* frames, std::size_t bytes, std::string* error) {
    const auto count = static_cast<sf_count_t>(bytes);
    // sf_write_raw counts bytes, not frames; a short write is a failure too.
    if (sound_ && sf_write_raw(sound_, frames, count) == count) return true;
    *error = "cannot write " + path() + ": " + sf_strerror(sound_);
    return false;
}

bool WavFile::finish(std::string* error) {
    if (!sound_) {
        *error = "cannot write " + path() + ": the file was never opened";
        return false;
    }
    const int closed = sf_close(sound_);
    // Cleared even when closing failed, so the destructor cannot close the handle twice.
    sound_ = nullptr;
    if (closed != 0) {
        *error = "cannot write " + path() + ": " + sf_error_number(closed);
        return false;
    }
    return file_.commit(error);
}

}  // namespace frontend
