#include "show/show.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gfx/build_report.h"
#include "gfx/graphics.h"
#include "machine/machine.h"
#include "scenes/ending/ending.h"
#include "scenes/intro/intro.h"
#include "scenes/part1/part1.h"
#include "scenes/part2/part2.h"
#include "scenes/part3/part3.h"
#include "show/ending_screen.h"
#include "show/melt.h"
#include "show/version_report.h"
#include "sound/kit.h"
#include "sound/module_image.h"

namespace show {

namespace {

struct Scene {
    std::string_view name;
    void (*run)();
};

// The scenes after the intro, in the order the show plays them.
constexpr Scene kScenesWithMusic[] = {
    {"titles", scenes::runOpeningTitles}, {"part2", scenes::runPartTwo},
    {"part3", scenes::runPartThree},      {"credits", scenes::runCredits},
    {"ending", scenes::runEnding},
};

void runTraced(const Scene& scene) {
    machine::current().trace("scene", scene.name);
    scene.run();
}

// The music file, read whole into one block that lives until after the kit is closed.
struct MusicImage {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// fatalError unwinds the show's thread instead of ending the process, so a music file still open
// when it is called is closed on the way out, as DOS closed it at exit.
struct OpenMusicFile {
    sound::KitFile* handle = nullptr;
    OpenMusicFile() = default;
    OpenMusicFile(const OpenMusicFile&) = delete;
    OpenMusicFile& operator=(const OpenMusicFile&) = delete;
    ~OpenMusicFile() {
        if (handle) sound::kitFileClose(handle);
    }
    // Hands the handle over for the reported close.
    sound::KitFile* release() { return std::exchange(handle, nullptr); }
};

// music.dat in the current directory comes first. An installed show falls back on the copy
// installed with it; when that is missing too, the error is the current directory's.
sound::KitError openMusicFile(sound::KitFile** handle) {
    const sound::KitError err = sound::kitFileOpen("music.dat", sound::kitFileModeRead, handle);
#ifdef NTCARN_INSTALLED_MUSIC
    if (err == sound::kiterr::fileNotFound &&
        sound::kitFileOpen(NTCARN_INSTALLED_MUSIC, sound::kitFileModeRead, handle) == 0)
        return sound::kiterr::ok;
#endif
    return err;
}

MusicImage readMusicFile() {
    OpenMusicFile file;
    if (const auto err = openMusicFile(&file.handle))
        fatalError("Unable to open music file (music.dat)", err);
    std::int32_t size = 0;
    if (const auto err = sound::kitFileSize(file.handle, &size))
        fatalError("Unable to get file size (music.dat)", err);
    MusicImage image;
    if (size > 0)
        image.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!image.bytes) fatalError("Unable to farmalloc() " + std::to_string(size) + " bytes", 0);
    image.size = static_cast<std::size_t>(size);
    if (const auto err = sound::kitFileRead(file.handle, image.bytes.get(), size))
        fatalError("Unable to read file (music.dat)", err);
    if (const auto err = sound::kitFileClose(file.release()))
        fatalError("Unable to close file (music.dat)", err);
    return image;
}

// An image handed over by the front end (already read and checked there) in a block of its own,
// as the show's own read would have made it.
MusicImage givenMusic(std::span<const std::uint8_t> music) {
    MusicImage image;
    image.bytes.reset(new (std::nothrow) std::uint8_t[music.size()]);
    if (!image.bytes)
        fatalError("Unable to farmalloc() " + std::to_string(music.size()) + " bytes", 0);
    std::copy(music.begin(), music.end(), image.bytes.get());
    image.size = music.size();
    return image;
}

// The image's mpID chooses the player, before the loader has looked at the rest of the image. A
// file too short to hold the word has no player at all; it reads as -1 and ends like any other
// invalid number instead of reading past the block.
sound::ModulePlayer* choosePlayer(const MusicImage& image) {
    const std::int16_t mpID =
        sound::ModuleImageReader({image.bytes.get(), image.size}).mpID().value_or(-1);
    const std::optional<sound::ModuleType> type = sound::moduleTypeOf(mpID);
    if (!type) fatalError("[MIDAS] Invalid music device (mpID)", mpID);
    return sound::modulePlayers()[static_cast<std::size_t>(*type)];
}

// Only the letters a-z fold: the comparison knows no locale, as DOS's did not.
char foldAsciiCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isVersionSwitch(std::string_view arg) {
    constexpr std::string_view versionSwitch = "/ver";
    return arg.size() == versionSwitch.size() &&
           std::equal(arg.begin(), arg.end(), versionSwitch.begin(),
                      [](char a, char b) { return foldAsciiCase(a) == b; });
}

// The show needs its off-screen block; without it there is nothing to draw on.
void enterGraphics() {
    if (!gfx::initGraphics())
        fatalError("Unable to allocate the virtual screen (" +
                       std::to_string(gfx::virtualScreenBytes) + " bytes)",
                   0);
}

void showClosingScreen() {
    gfx::setVideoMode(2);
    copyEndScreenToText();
    machine::setCursorPosition(0, 9);
}

machine::TerminalCells closingPanelCells() {
    return {endScreenRows, endScreenColumns, {endScreen.begin(), endScreen.end()}};
}

}  // namespace

bool hasVersionSwitch(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), isVersionSwitch);
}

machine::ProgramResult runShow(const std::vector<std::string>& args,
                               std::span<const std::uint8_t> music) {
    machine::ProgramResult result;
    if (hasVersionSwitch(args)) {
        printVersionReport();
        return result;
    }
    fillDosSession();
    runTextMelt();
    sound::soundKitDefaults();
    sound::soundKitSetup();
    MusicImage image = music.empty() ? readMusicFile() : givenMusic(music);
    sound::ModulePlayer* player = choosePlayer(image);
    enterGraphics();
    runTraced({"intro", scenes::runIntro});
    sound::soundKitInit();
    sound::Module* module = sound::loadModuleImage(image.bytes.get(), image.size, player);
    sound::soundKitPlay(module, 0);
    try {
        for (const Scene& scene : kScenesWithMusic) runTraced(scene);
        showClosingScreen();
        result.leftOnTerminal = closingPanelCells();
    } catch (const machine::QuitRequested&) {
        // The user closed the window: the music still stops and the kit still shuts down.
    }
    sound::soundKitStop(module);
    sound::freeModuleImage(module);
    sound::soundKitClose();
    return result;
}

const std::vector<std::string_view>& sceneNames() {
    static const std::vector<std::string_view> names{"melt",  "intro",   "titles", "part2",
                                                     "part3", "credits", "ending"};
    return names;
}

namespace {

// A scene alone plays in silence when there is no music.dat; one that is there but unusable (a
// folder, a FIFO, a link loop, unreadable, damaged) ends the run as it ends the whole show.
std::optional<MusicImage> readMusicFileIfPresent() {
    sound::KitFile* file = nullptr;
    const sound::KitError err = openMusicFile(&file);
    if (err == sound::kiterr::fileNotFound) return std::nullopt;
    if (err == sound::kiterr::ok) sound::kitFileClose(file);
    return readMusicFile();
}

}  // namespace

void runSceneAlone(std::string_view name, std::span<const std::uint8_t> music) {
    if (name == "melt") {
        fillTextTestPage();
        runTextMelt();
        return;
    }
    sound::soundKitDefaults();
    std::optional<MusicImage> image =
        music.empty() ? readMusicFileIfPresent() : std::optional(givenMusic(music));
    enterGraphics();
    sound::Module* module = nullptr;
    if (image) {
        sound::ModulePlayer* player = choosePlayer(*image);
        sound::soundKitInit();
        module = sound::loadModuleImage(image->bytes.get(), image->size, player);
        sound::soundKitPlay(module, 0);
    }
    try {
        if (name == "intro") runTraced({"intro", scenes::runIntro});
        for (const Scene& scene : kScenesWithMusic)
            if (scene.name == name) runTraced(scene);
    } catch (const machine::QuitRequested&) {
    }
    if (module) {
        sound::soundKitStop(module);
        sound::freeModuleImage(module);
    }
    sound::soundKitClose();
}

void fatalError(const std::string& message, int code) {
    gfx::setVideoMode(2);
    machine::consoleWrite("Fatal Error [" + std::to_string(code) + "]: " + message + "\n");
    machine::programExit(2);
}

}  // namespace show
