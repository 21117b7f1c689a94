#pragma once
// The sound kit as show control uses it: settings and setup screens, the device and its timer,
// module playback, file and memory operations, and the kit's own fatal error path.
//
// Life cycle, each state entered only from the one before:
//   soundKitDefaults -> soundKitSetup -> soundKitInit -> loadModuleImage -> soundKitPlay
//   -> soundKitStop -> freeModuleImage -> soundKitClose (safe at any stage).

#include <array>
#include <cstddef>
#include <cstdint>

namespace sound {

// 0 is success; 1 to 37 index kitErrorMessages.
using KitError = std::uint16_t;
namespace kiterr {
inline constexpr KitError ok = 0;
inline constexpr KitError undefined = 1;
inline constexpr KitError outOfMemory = 2;
inline constexpr KitError heapCorrupted = 3;
inline constexpr KitError invalidBlock = 4;
inline constexpr KitError outOfHandles = 12;
inline constexpr KitError fileOpen = 13;
inline constexpr KitError fileRead = 14;
inline constexpr KitError invalidModule = 15;
inline constexpr KitError invalidInstrument = 16;
inline constexpr KitError invalidPatterns = 17;
inline constexpr KitError invalidChannel = 18;
inline constexpr KitError invalidHandle = 19;
inline constexpr KitError channelsNotOpen = 20;
inline constexpr KitError hardwareFailure = 21;
inline constexpr KitError invalidArguments = 22;
inline constexpr KitError fileNotFound = 23;
inline constexpr KitError invalidFileHandle = 24;
inline constexpr KitError accessDenied = 25;
inline constexpr KitError fileExists = 26;
inline constexpr KitError tooManyFiles = 27;
inline constexpr KitError diskFull = 28;
inline constexpr KitError endOfFile = 29;
inline constexpr KitError invalidPath = 30;
inline constexpr KitError fileWrite = 31;
inline constexpr KitError outOfResources = 37;
}  // namespace kiterr

extern const std::array<const char*, 38> kitErrorMessages;

struct ModulePlayer;  // one of the three players (S3M-, MOD-, MTM-type)
struct Module;        // a module image made playable by loadModuleImage

// The players of the run bound to this thread, indexed by the image's mpID: 0 S3M-type,
// 1 MOD-type, 2 MTM-type.
const std::array<ModulePlayer*, 3>& modulePlayers();

void soundKitDefaults();
// The interactive setup screens; 1 when the last question was confirmed, 0 when cancelled.
int soundKitSetup();
void soundKitInit();
void soundKitPlay(Module* module, std::uint16_t effectChannels);
void soundKitStop(Module* module);
void soundKitClose();

// Makes the image in `image` (size bytes, as read from music.dat) playable in place: samples are
// decoded inside the buffer and handed to the device without a copy. A damaged image ends the
// program through kitError. The buffer must outlive the module.
Module* loadModuleImage(std::uint8_t* image, std::size_t size, ModulePlayer* player);
void freeModuleImage(Module* module);

struct KitFile;
inline constexpr int kitFileModeRead = 1;
KitError kitFileOpen(const char* name, int mode, KitFile** file);
KitError kitFileSize(KitFile* file, std::int32_t* size);
// 0 only when exactly count bytes were read; endOfFile when the file ended first.
KitError kitFileRead(KitFile* file, void* buffer, std::int32_t count);
KitError kitFileClose(KitFile* file);
KitError kitMemAlloc(std::uint16_t size, void** block);
KitError kitMemFree(void* block);

// Shuts the kit down, returns to text mode 3, writes the kit's error line with the message to
// standard error and ends the program with exit code 1.
[[noreturn]] void kitError(KitError code);
[[noreturn]] void kitFatalClose(KitError code);

}  // namespace sound
