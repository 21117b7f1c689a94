#include "frontend/outputs/capture.h"

#include <cstdio>
#include <filesystem>

#include "frontend/core/png_layout.h"
#include "frontend/files/output_file.h"
#include "frontend/outputs/png_file.h"

namespace frontend {

namespace {

// Six digits at least, so names sort in frame order up to 999999: frame 7 becomes "frame-000007".
std::string frameStem(const std::string& dir, std::int64_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld", static_cast<long long>(frame));
    return dir + "/" + name;
}

}  // namespace

bool writeFrameFiles(const std::string& stem, const machine::Frame& frame, std::int64_t frameIndex,
                     std::string* error, Durability durability) {
    if (!writeIndexedPng(stem + ".png", drawFrame(frame, frameIndex), kPixelAspectX, kPixelAspectY,
                         error, durability))
        return false;
    if (!machine::isTextMode(frame.mode)) return true;
    // Reached only when the PNG was written; commit runs only if open and write both succeeded.
    OutputFile cells(stem + ".cells", durability);
    return cells.open(error) && cells.write(frame.text.data(), frame.text.size(), error) &&
           cells.commit(error);
}

bool Capture::open(const std::string& dir, const FrameList& frames, std::string* error) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(dir, code);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        *error = "cannot create the capture folder " + dir + ": a file of that name is in the way";
        return false;
    }
    std::filesystem::create_directories(dir, code);
    if (code || !std::filesystem::is_directory(dir, code)) {
        *error = "cannot create the capture folder " + dir + ": " +
                 (code ? code.message() : "it is not a folder");
        return false;
    }
    dir_ = dir;
    frames_ = frames;
    return true;
}

bool Capture::writeFrames(std::int64_t first, std::int64_t last, const machine::Machine& state,
                          std::string* error) {
    // Both ends count. The selected frames of one range share the same state and differ only in
    // index.
    for (std::int64_t k = first; k <= last; ++k)
        if (frames_.contains(k) && !writeFrame(frameStem(dir_, k), k, state, error)) return false;
    return true;
}

bool Capture::writeEnd(const machine::Machine& state, std::string* error) {
    return writeFrame(dir_ + "/end", state.framesPublished(), state, error);
}

bool Capture::writeFrame(const std::string& stem, std::int64_t frameIndex,
                         const machine::Machine& state, std::string* error) {
    return writeFrameFiles(stem, state.snapshot(), frameIndex, error, Durability::SyncedByCaller);
}

bool Capture::sync(std::string* error) {
    // An empty dir_ means open has not succeeded, so there is no folder to sync.
    return dir_.empty() || syncFolder(dir_, error);
}

}  // namespace frontend
