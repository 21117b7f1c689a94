// The kit's file and memory operations: plain C library calls behind the kit's error codes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "sound/kit.h"

namespace sound {

struct KitFile {
    std::FILE* stream = nullptr;
};

namespace {

struct OpenMode {
    int flags;
    const char* stdio;
};

std::optional<OpenMode> openModeOf(int mode) {
    switch (mode) {
        case kitFileModeRead:
            return OpenMode{O_RDONLY, "rb"};
        case 2:
            return OpenMode{O_WRONLY | O_CREAT | O_TRUNC, "wb"};
        case 3:
            return OpenMode{O_RDWR, "r+b"};
        default:
            return std::nullopt;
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

// Only regular files are files to the kit, as they were to DOS: a folder, a pipe or a device is
// refused as DOS refused a folder. The open does not wait for a pipe's other end, and the check
// looks at what was opened, not at the name, which may have changed hands in between.
KitError kitFileOpen(const char* name, int mode, KitFile** file) {
    const std::optional<OpenMode> openMode = openModeOf(mode);
    if (!name || !file || !openMode) return kiterr::invalidArguments;
    const int fd = ::open(name, openMode->flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return openErrorOf(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kiterr::accessDenied;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* stream = flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1
                            ? ::fdopen(fd, openMode->stdio)
                            : nullptr;
    if (!stream) {
        const int error = errno;
        ::close(fd);
        return openErrorOf(error);
    }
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
