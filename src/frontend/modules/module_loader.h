#pragma once
// The program's own modules: the parts that need large host libraries (the window and the
// terminal with the window, sound and terminal libraries; the recorder with the video libraries)
// are shared objects the program opens only when a run asks for them, so that a headless run or
// --version starts without loading the hundred and more libraries those bring along.
//
// A module is looked for beside the program (the build folder) and then in the folder the
// package installs modules in, found from the program's own place, never from the environment
// or the current directory. It uses the program's own copy of everything it shares with it: the
// program exports its symbols, and a module links only its own code and libraries.

#include <string>

namespace frontend {

// The address of `symbol` in the module file `fileName` (opened once, and kept open until the
// program ends); nullptr, with *error saying why in words, when the module or the symbol is not
// there.
void* moduleSymbol(const char* fileName, const char* symbol, std::string* error);

}  // namespace frontend
