#pragma once
// The composition point: the show (or one of its scenes) as a program a front end runs on its
// machine. Front ends know only machine::Program; this is where show control meets them.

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
// none keeps each card's own.
machine::Program showProgram(std::vector<std::string> dosArgs, std::optional<std::string> scene,
                             std::optional<std::string> interpolation = std::nullopt);

// The names --scene accepts, in show order.
const std::vector<std::string_view>& sceneNames();

// Only the build report is printed (/ver without --scene): no window is needed for it.
bool printsBuildReportOnly(const std::vector<std::string>& dosArgs,
                           const std::optional<std::string>& scene);

}  // namespace app
