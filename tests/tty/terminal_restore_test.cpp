// The terminal is given back as it was however the run ends: the program runs on a
// pseudo-terminal, is sent a signal or a control key, and the terminal's bytes and settings are
// read back.

#include "program_on_terminal.h"

namespace {

using ntcarn_test::kAlternateScreen;
using ntcarn_test::kMainScreen;
using ntcarn_test::ProgramOnTerminal;

// The picture is up: the alternate screen and then a frame with half blocks.
bool pictureUp(ProgramOnTerminal& program) {
    return program.waitFor(kAlternateScreen) && program.waitFor("▀");
}

TEST(TerminalRestore, EveryWayOutGivesTheTerminalBack) {
    struct Case {
        const char* what;
        int signal;         // sent to the program, or 0
        const char* typed;  // typed on the terminal, or nullptr
        int exitCode;
    } cases[] = {
        {"SIGTERM", SIGTERM, nullptr, 128 + SIGTERM}, {"Ctrl+C", 0, "\x03", 130},
        {"a hang-up", SIGHUP, nullptr, 128 + SIGHUP}, {"SIGQUIT", SIGQUIT, nullptr, 128 + SIGQUIT},
        {"Ctrl+\\", 0, "\x1c", 128 + SIGQUIT},        {"Esc, the show's own way out", 0, "\x1b", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramOnTerminal program;
        ASSERT_TRUE(pictureUp(program)) << program.output();
        ASSERT_FALSE(program.settingsRestored());  // raw mode while the picture is up
        if (c.signal) kill(program.pid(), c.signal);
        if (c.typed) program.type(c.typed);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        EXPECT_TRUE(program.screenGivenBack());
        EXPECT_TRUE(program.settingsRestored());
    }
}

TEST(TerminalRestore, CtrlZGivesTheTerminalBackAndFgRedrawsTheWholePicture) {
    ProgramOnTerminal program;
    ASSERT_TRUE(pictureUp(program));
    // This program's group has no shell to stop it for (it is orphaned), so the kernel lets it
    // go on at once: exactly what fg does after a real stop.
    program.type("\x1a");
    ASSERT_TRUE(program.waitFor(kMainScreen));
    const std::size_t back = program.output().find(kMainScreen);
    ASSERT_TRUE(program.waitFor(kAlternateScreen, back));
    const std::size_t again = program.output().find(kAlternateScreen, back);
    // The whole picture again: the top-left cell is written, and so is the bottom-right.
    EXPECT_TRUE(program.waitFor("\x1b[1H", again));
    EXPECT_TRUE(program.waitFor("\x1b[25H", again));
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(program.screenGivenBack());
    EXPECT_TRUE(program.settingsRestored());
}

TEST(TerminalRestore, ResizeRedrawsAtTheNewSize) {
    ProgramOnTerminal program;
    ASSERT_TRUE(pictureUp(program));
    const std::size_t before = program.output().size();
    program.resize(100, 30);
    // Row 30 exists only in the new size, and a whole redraw writes it.
    EXPECT_TRUE(program.waitFor("\x1b[30H", before));
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM);
}

TEST(TerminalRestore, NoTerminalIsAClearError) {
    const std::string command = std::string(NTCARN_BINARY_DIR) +
                                "/ntcarn --tty --scene part3 2>&1 >/dev/null </dev/null; echo $?";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char bytes[256];
    for (std::size_t got; (got = std::fread(bytes, 1, sizeof bytes, pipe)) > 0;)
        output.append(bytes, got);
    pclose(pipe);
    EXPECT_EQ(output, "ntcarn: --tty needs a terminal on standard output\n3\n");
}

}  // namespace
