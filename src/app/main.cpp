// ntcarn: the show, in a window with sound by default, in the terminal, or headless in virtual
// time.

#include <cstdio>
#include <exception>
#include <variant>

#include "app/program.h"
#include "frontend/core/options.h"
#include "frontend/headless/headless.h"
#include "frontend/modules/faces.h"

int main(int argc, char** argv) {
    auto parsed = frontend::parseOptions(argc, argv, app::sceneNames());
    if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
    const frontend::Options& options = std::get<frontend::Options>(parsed);
    const bool buildReportOnly = app::printsBuildReportOnly(options.dosArgs, options.scene);
    // Your own music is read and converted before anything opens, so that a file that cannot
    // play is refused in one line rather than after the setup screens.
    app::MusicBytes music;
    if (options.musicPath && !buildReportOnly) {
        try {
            music = app::musicFromFile(*options.musicPath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ntcarn: --music: %s\n", e.what());
            return 2;
        }
    }
    const machine::Program program =
        app::showProgram(options.dosArgs, options.scene, options.interpolation, music);
    int exitCode = 0;
    if (options.tty && !buildReportOnly)
        exitCode = frontend::runTtyModule(options, program);
    else
        exitCode = options.headless || buildReportOnly
                       ? frontend::runHeadless(options, program)
                       : frontend::runWindowModule(options, program);
    // The show's own error line names the file but not why it holds no music; a module that was
    // never converted gets the way to play it.
    if ((exitCode == 1 || exitCode == 2) && !music) {
        if (const std::string hint = app::musicFileHint(); !hint.empty())
            std::fprintf(stderr, "ntcarn: %s\n", hint.c_str());
    }
    return exitCode;
}
