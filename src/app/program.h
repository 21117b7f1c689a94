#pragma once
// The composition point: the show (or one of its scenes) as a program a front end runs on its
// machine. Front ends know only machine::Program; this is where show control meets them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/program.h"

namespace app {

// The whole show with the DOS arguments dosArgs, or the scene named scene alone. Publishes frame
// 0 (the state before the program has run), runs it, and turns its way of ending into the exit
// code: the show's own, a fatal exit's, or 0 when the user quit.
// interpolation names how the cards read samples between their bytes (nearest, linear, cubic);
// none keeps each card's own. music, when given, is the module image to play instead of
// music.dat (musicFromFile makes it).
using MusicBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
machine::Program showProgram(std::vector<std::string> dosArgs, std::optional<std::string> scene,
                             std::optional<std::string> interpolation = std::nullopt,
                             MusicBytes music = nullptr);

// --music FILE: the image to play, a module converted as ntcarn-music converts it; a refusal
// (a file that cannot be read, XM, IT, a picture, a damaged module) throws std::runtime_error
// with one sentence that says what the file is and what would play.
MusicBytes musicFromFile(const std::string& path);

// After a run that ended on an error: when music.dat in the current directory is a module that
// was never converted, or some other kind of file, the line that says so and what to do; empty
// otherwise.
std::string musicFileHint();

// The names --scene accepts, in show order.
const std::vector<std::string_view>& sceneNames();

// Only the build report is printed (/ver without --scene): no window is needed for it.
bool printsBuildReportOnly(const std::vector<std::string>& dosArgs,
                           const std::optional<std::string>& scene);

}  // namespace app
