#include "show/melt.h"

#include <array>
#include <string_view>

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

namespace {

// The DOS screen the show was started from: the user changed to its folder, looked at it and
// typed its name. A fixed page, so that every run melts the same text.
constexpr std::array<std::string_view, 15> dosSession = {
    "",
    "C:\\>CD NTCARN",
    "",
    "C:\\NTCARN>DIR",
    "",
    " Volume in drive C has no label",
    " Directory of C:\\NTCARN",
    "",
    ".            <DIR>        06-29-96   7:18p",
    "..           <DIR>        06-29-96   7:18p",
    "NTCARN   EXE       271,360 06-29-96   7:18p",
    "MUSIC    DAT     1,262,813 06-29-96   7:02p",
    "        4 file(s)      1,534,173 bytes",
    "                      31,227,904 bytes free",
    "",
};
constexpr std::string_view commandLine = "C:\\NTCARN>NTCARN";

void writeTextRow(int row, std::string_view line) {
    auto& text = machine::current().text;
    for (std::size_t column = 0; column < line.size(); ++column)
        text[(row * machine::textColumns + column) * 2] = static_cast<std::uint8_t>(line[column]);
}

}  // namespace

void fillDosSession() {
    for (std::size_t row = 0; row < dosSession.size(); ++row)
        writeTextRow(static_cast<int>(row), dosSession[row]);
    const int commandRow = static_cast<int>(dosSession.size());
    writeTextRow(commandRow, commandLine);
    machine::setCursorPosition(0, commandRow + 1);
}

void fillTextTestPage() {
    machine::setVideoMode(machine::VideoMode::Text80);
    auto& text = machine::current().text;
    // Every code 0-255, nearly eight times over, in changing colours on the eight backgrounds, so a
    // capture shows what each code melts into and that the colours stay.
    for (int cell = 0; cell < machine::textColumns * machine::textRows; ++cell) {
        text[cell * 2] = static_cast<std::uint8_t>(cell % 256);
        text[cell * 2 + 1] = static_cast<std::uint8_t>(cell / 256 * 16 + 1 + cell % 15);
    }
    machine::setCursorPosition(0, machine::textRows - 1);
}

}  // namespace show
