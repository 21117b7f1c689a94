#include "show/melt.h"

#include "gfx/graphics.h"
#include "machine/machine.h"

namespace show {

namespace {

// One pass lowers every character code above 31 by one and turns a 31 into 0; the attributes
// are never touched. A code c from 32 up reaches 0 in pass c - 31.
void meltPass() {
    auto& text = machine::current().text;
    for (int offset = 0; offset < machine::textPageBytes; offset += 2) {
        std::uint8_t& code = text[offset];
        if (code > 31) --code;
        if (code == 31) code = 0;
    }
}

}  // namespace

void runTextMelt() {
    machine::consoleWrite("This program must be run under Microsoft Windows.");
    gfx::delayMs(2000);
    for (int dot = 0; dot < 3; ++dot) {
        machine::consoleWrite(".");
        gfx::delayMs(500);
    }
    machine::consoleWrite("NOT!\n");
    gfx::delayMs(1000);
    machine::setCursorVisible(false);
    for (int pass = 255; pass >= 33; --pass) {
        meltPass();
        gfx::waitRetrace();
    }
    machine::setCursorVisible(true);
}

void fillTextTestPage() {
    machine::setVideoMode(machine::VideoMode::Text80);
    auto& text = machine::current().text;
    // Every code 0-255 in every colour pair, so a capture shows what each code melts into.
    for (int cell = 0; cell < machine::textColumns * machine::textRows; ++cell) {
        text[cell * 2] = static_cast<std::uint8_t>(cell % 256);
        text[cell * 2 + 1] = static_cast<std::uint8_t>(cell / 256 * 16 + 1 + cell % 15);
    }
    machine::setCursorPosition(0, machine::textRows - 1);
}

}  // namespace show
