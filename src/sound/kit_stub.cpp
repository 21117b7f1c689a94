// Placeholder sound kit: real file and memory operations, a silent device. Replaced by the full
// kit.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/machine.h"
#include "sound/kit.h"
#include "sound/module.h"
#include "sound/player.h"

namespace sound {

// Stands in for the sound kit with working file and memory calls but no sound: play and stop only
// leave a trace mark, and the other device steps do nothing. It defines the same names as the full
// kit, so a program can link only one of the two. File handles pass from kitFileOpen through size
// and read to kitFileClose, which frees them.
const std::array<const char*, 38> kitErrorMessages{
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Out of EMS memory",
    "EMS memory heap corrupted",
    "Invalid EMS memory block",
    "Expanded Memory Manager failure",
    "Out of soundcard memory",
    "Soundcard memory heap corrupted",
    "Invalid soundcard memory block",
    "Out of instrument handles",
    "Unable to open file",
    "Unable to read file",
    "Invalid module file",
    "Invalid instrument in module",
    "Invalid pattern data in module",
    "Invalid channel number",
    "Invalid instrument handle",
    "Sound Device channels not open",
    "Sound Device hardware failure",
    "Invalid function arguments",
    "File does not exist",
    "Invalid file handle",
    "Access denied",
    "File exists",
    "Too many open files",
    "Disk full",
    "Unexpected end of file",
    "Invalid path",
    "Unable to write file",
    "Unable to lock Virtual DMA buffer",
    "Unable to use Virtual DMA Services",
    "Invalid Virtual DMA Service version",
    "DPMI failure",
    "Invalid segment descriptor",
    "Out of system resources",
};

namespace {
// Shared by every load: callers get a non-null module that owns nothing, so freeModuleImage has
// nothing to release.
Module placeholderModule;
}  // namespace

void soundKitDefaults() {}
// Reports the setup as confirmed without showing a screen, so the caller carries on.
int soundKitSetup() {
    return 1;
}
void soundKitInit() {}
void soundKitPlay(Module*, std::uint16_t) {
    machine::current().trace("music-start");
}
void soundKitStop(Module*) {
    machine::current().trace("music-stop");
}
void soundKitClose() {}
Module* loadModuleImage(std::uint8_t*, std::size_t, ModulePlayer*) {
    return &placeholderModule;
}
void freeModuleImage(Module*) {}

struct KitFile {
    std::FILE* stream = nullptr;
};

// Opens for binary reading whatever the mode, and any failure becomes fileNotFound with *file left
// untouched.
KitError kitFileOpen(const char* name, int mode, KitFile** file) {
    std::FILE* stream = std::fopen(name, "rb");
    if (!stream) return kiterr::fileNotFound;
    *file = new KitFile{stream};
    return kiterr::ok;
}

// Measures by seeking to the end, then rewinds, so a call between reads sends the next read back
// to the first byte.
KitError kitFileSize(KitFile* file, std::int32_t* size) {
    if (std::fseek(file->stream, 0, SEEK_END) != 0) return kiterr::fileRead;
    const long end = std::ftell(file->stream);
    if (end < 0 || std::fseek(file->stream, 0, SEEK_SET) != 0) return kiterr::fileRead;
    *size = static_cast<std::int32_t>(end);
    return kiterr::ok;
}

KitError kitFileRead(KitFile* file, void* buffer, std::int32_t count) {
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), file->stream);
    // A short read is sorted by the stream's error flag: asking for 100 bytes with 60 left gives
    // endOfFile, with those 60 already in the buffer.
    if (got == static_cast<std::size_t>(count)) return kiterr::ok;
    return std::ferror(file->stream) ? kiterr::fileRead : kiterr::endOfFile;
}

KitError kitFileClose(KitFile* file) {
    // fclose ends the stream even when it fails, so the handle is deleted either way and must not
    // be used again.
    const bool closed = std::fclose(file->stream) == 0;
    delete file;
    return closed ? kiterr::ok : kiterr::undefined;
}

KitError kitMemAlloc(std::uint16_t size, void** block) {
    // calloc may answer a zero size with null or with a pointer, so zero is refused before the
    // call. Other blocks, up to 65535 bytes, come zero-filled.
    if (size == 0) return kiterr::invalidBlock;
    *block = std::calloc(size, 1);
    return *block ? kiterr::ok : kiterr::outOfMemory;
}

KitError kitMemFree(void* block) {
    if (!block) return kiterr::invalidBlock;
    std::free(block);
    return kiterr::ok;
}

void kitError(KitError code) {
    soundKitClose();
    machine::setVideoMode(machine::VideoMode::Text80);
    // The code must be 0 to 37, as at() throws beyond the table.
    machine::consoleWriteError(std::string("MIDAS Error: ") + kitErrorMessages.at(code) + "\n");
    machine::programExit(1);
}

void kitFatalClose(KitError code) {
    machine::setVideoMode(machine::VideoMode::Text80);
    machine::consoleWriteError(std::string("FATAL MIDAS uninitialization failure: ") +
                               kitErrorMessages.at(code) + "\n");
    machine::programExit(1);
}

}  // namespace sound
