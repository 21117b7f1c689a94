#pragma once
// How a run of ntcarn ends, the same in every front end (and in the README's table).

namespace frontend {

inline constexpr int kShowExitCode = 0;          // the show ended; or the show's own exit code
inline constexpr int kKitErrorExitCode = 1;      // the sound kit stopped the show
inline constexpr int kBadOptionExitCode = 2;     // a bad option, or a fatal error of the show
inline constexpr int kNoScreenExitCode = 3;      // no display, no terminal, or it went away
inline constexpr int kOutputFailedExitCode = 4;  // a file the run writes could not be written
inline constexpr int kSignalExitCodeBase = 128;  // ended by a signal: 128 + its number

inline constexpr int signalExitCode(int signal) {
    return kSignalExitCodeBase + signal;
}

// What each code means, as the programs' help and manual pages list them.
struct ExitCodeMeaning {
    const char* code;
    const char* meaning;
};
inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {"0", "the show ended (or the show's own exit code, such as after /ver)"},
    {"1", "the sound kit stopped the show with an error"},
    {"2",
     "a bad option or argument, refused before anything runs (an output that names a "
     "folder too), or a fatal error of the show"},
    {"3", "no display and no terminal, or it went away"},
    {"4", "a file the run writes could not be written"},
    {"128+N", "ended by signal N (130 after Ctrl+C)"},
};

}  // namespace frontend
