// The kit's file and memory operations: plain C library calls behind the kit's error codes.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "sound/kit.h"

namespace sound {

struct KitFile {
    std::FILE* stream = nullptr;
};

namespace {

const char* fopenModeOf(int mode) {
    switch (mode) {
        case kitFileModeRead:
            return "rb";
        case 2:
            return "wb";
        case 3:
            return "r+b";
        default:
            return nullptr;
    }
}

KitError openErrorOf(int error) {
    switch (error) {
        case ENOENT:
            return kiterr::fileNotFound;
        case EACCES:
        case EPERM:
            return kiterr::accessDenied;
        case EMFILE:
        case ENFILE:
            return kiterr::tooManyFiles;
        default:
            return kiterr::fileOpen;
    }
}

}  // namespace

KitError kitFileOpen(const char* name, int mode, KitFile** file) {
    const char* fopenMode = fopenModeOf(mode);
    if (!name || !file || !fopenMode) return kiterr::invalidArguments;
    errno = 0;
    std::FILE* stream = std::fopen(name, fopenMode);
    if (!stream) return openErrorOf(errno);
    *file = new KitFile{stream};
    return kiterr::ok;
}

KitError kitFileSize(KitFile* file, std::int32_t* size) {
    if (!file) return kiterr::invalidFileHandle;
    if (std::fseek(file->stream, 0, SEEK_END) != 0) return kiterr::fileRead;
    const long end = std::ftell(file->stream);
    if (end < 0 || std::fseek(file->stream, 0, SEEK_SET) != 0) return kiterr::fileRead;
    if (end > std::numeric_limits<std::int32_t>::max()) return kiterr::fileRead;
    *size = static_cast<std::int32_t>(end);
    return kiterr::ok;
}

KitError kitFileRead(KitFile* file, void* buffer, std::int32_t count) {
    if (!file) return kiterr::invalidFileHandle;
    if (count < 0) return kiterr::invalidArguments;
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), file->stream);
    if (got == static_cast<std::size_t>(count)) return kiterr::ok;
    return std::ferror(file->stream) ? kiterr::fileRead : kiterr::endOfFile;
}

KitError kitFileClose(KitFile* file) {
    if (!file) return kiterr::invalidFileHandle;
    const bool closed = std::fclose(file->stream) == 0;
    delete file;
    return closed ? kiterr::ok : kiterr::fileWrite;
}

KitError kitMemAlloc(std::uint16_t size, void** block) {
    if (size == 0) return kiterr::invalidBlock;
    *block = std::calloc(size, 1);
    return *block ? kiterr::ok : kiterr::outOfMemory;
}

KitError kitMemFree(void* block) {
    if (!block) return kiterr::invalidBlock;
    std::free(block);
    return kiterr::ok;
}

}  // namespace sound
