// The kit's error texts and its two fatal paths.

#include <string>

#include "machine/machine.h"
#include "sound/kit.h"

namespace sound {

// Turns a kit error code into a line of text and ends the program with it. Both fatal paths look
// the text up through messageOf and finish in reportAndExit; they differ in their wording and in
// whether the kit is closed first. A code is its text's position here, so the order must match the
// kiterr constants.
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

// Total over the 16-bit range: 15 gives "Invalid module file", while 38 and above fall back to
// entry 1, "Undefined error", instead of reading past the table.
const char* messageOf(KitError code) {
    return code < kitErrorMessages.size() ? kitErrorMessages[code]
                                          : kitErrorMessages[kiterr::undefined];
}

// The last steps of both fatal paths: back to the text screen, the line on standard error, exit 1.
[[noreturn]] void reportAndExit(const std::string& line) {
    machine::setVideoMode(machine::VideoMode::Text80);
    machine::consoleWriteError(line + "\n");
    machine::programExit(1);
}

}  // namespace

void kitError(KitError code) {
    soundKitClose();
    reportAndExit(std::string("MIDAS Error: ") + messageOf(code));
}

// Leaves out the soundKitClose call that kitError makes, so a failure met while closing can be
// reported without entering the close again.
void kitFatalClose(KitError code) {
    reportAndExit(std::string("FATAL MIDAS uninitialization failure: ") + messageOf(code));
}

}  // namespace sound
