// The terminal front end as a user meets it on a pseudo-terminal: the colours its TERM and
// COLORTERM allow, a terminal it cannot draw on, keys with standard input redirected, and the
// setup screens on a terminal too small for them.

#include <chrono>
#include <thread>

#include "program_on_terminal.h"
#include "terminal_screen.h"

namespace {

using ntcarn_test::Codes;
using ntcarn_test::kAlternateScreen;
using ntcarn_test::ProgramOnTerminal;
using ntcarn_test::Start;

TEST(TerminalSession, OutputUsesOnlyTheColourCodesTheTerminalTakes) {
    struct Case {
        const char* term;
        const char* colorTerm;  // or nullptr
        std::vector<std::string> extra;
        Codes codes;
    } cases[] = {
        {"xterm-256color", "truecolor", {}, Codes::TrueColour},
        {"xterm-256color", nullptr, {}, Codes::Palette256},
        {"xterm-256color", nullptr, {"--tty-colors", "16"}, Codes::Sixteen},
        {"linux", nullptr, {}, Codes::Eight},
        {"xterm-256color", "truecolor", {"--tty-colors", "none"}, Codes::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.extra.empty() ? "" : " " + c.extra[1]));
        Start start;
        start.environment = {{"TERM", c.term}};
        if (c.colorTerm) start.environment.push_back({"COLORTERM", c.colorTerm});
        start.args.insert(start.args.end(), c.extra.begin(), c.extra.end());
        ProgramOnTerminal program(start);
        // Half a second of pictures after the terminal's answers were waited for.
        ASSERT_TRUE(program.waitFor(kAlternateScreen));
        const std::size_t from = program.output().find(kAlternateScreen);
        ASSERT_TRUE(program.waitFor("\x1b[2J", from + kAlternateScreen.size()));
        ASSERT_TRUE(program.waitFor("\x1b[25H", program.output().size()));
        program.type("q");
        EXPECT_EQ(program.exitCode(), 0);
        ntcarn_test::TerminalScreen screen(80, 25, c.codes);
        const std::string& output = program.output();
        const std::size_t end = output.rfind(ntcarn_test::kMainScreen);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(screen.feed(std::string_view(output).substr(from, end - from)))
            << screen.problem();
    }
}

TEST(TerminalSession, ATerminalThatCannotPlaceItsCursorIsRefusedWithOneLine) {
    Start start;
    start.environment = {{"TERM", "dumb"}};
    ProgramOnTerminal program(start);
    EXPECT_EQ(program.exitCode(), 3);
    EXPECT_EQ(program.output(),
              "ntcarn: --tty needs a terminal that can place its cursor, and TERM=dumb cannot\r\n");
    EXPECT_TRUE(program.settingsRestored());
}

TEST(TerminalSession, KeysComeFromTheTerminalWhenStandardInputIsRedirected) {
    Start start;
    start.stdinRedirected = true;
    // Part two lasts longer than the wait for the exit: only a key that was read ends it in time.
    start.args = {"--tty", "--scene", "part2"};
    ProgramOnTerminal program(start);
    ASSERT_TRUE(program.waitFor("\x1b[25H"));
    program.type("q");  // the way out outside the setup screens, as Esc
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.screenGivenBack());
    EXPECT_TRUE(program.settingsRestored());
}

TEST(TerminalSession, SetupScreensAskForALargerTerminalUntilTheyFit) {
    Start start;
    start.args = {"--tty"};  // the whole program: the melt, then the setup screens
    start.columns = 40;
    start.rows = 12;
    ProgramOnTerminal program(start);
    ASSERT_TRUE(program.waitFor("enlarge"));
    const std::size_t before = program.output().size();
    ntcarn_test::TerminalScreen screen(40, 12, Codes::Palette256);
    ASSERT_TRUE(screen.feed(program.output())) << screen.problem();
    EXPECT_EQ(screen.rowText(6), U"    enlarge the terminal to 80 \u00d7 25     ");
    // The setup under the notice is not seen, so it takes no key: Enter a dozen times would have
    // answered every screen and let the show go on.
    for (int i = 0; i < 12; ++i) program.type("\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ntcarn_test::TerminalScreen still(40, 12, Codes::Palette256);
    ASSERT_TRUE(still.feed(program.output())) << still.problem();
    EXPECT_EQ(still.rowText(6), U"    enlarge the terminal to 80 \u00d7 25     ");
    program.resize(80, 25);
    EXPECT_TRUE(program.waitFor("configuration", before));
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(program.settingsRestored());
}

}  // namespace
