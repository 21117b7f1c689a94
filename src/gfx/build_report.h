#pragma once
// Every module of the show prints one line of the /ver build report, naming itself and the date
// and time at which that module was compiled. Call it with the module's own __DATE__ and __TIME__.

#include <string_view>

namespace gfx {

void printBuildLine(std::string_view module, std::string_view date, std::string_view time);

}  // namespace gfx
