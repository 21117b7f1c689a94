// The command line: the port's options, their errors, and the arguments that go to the show.

#include "frontend/core/options.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

std::variant<frontend::Options, int> parse(std::vector<const char*> args,
                                           frontend::Host host = frontend::Host::Native) {
    args.insert(args.begin(), "ntcarn");
    testing::internal::CaptureStderr();
    const std::vector<std::string_view> sceneNames = {"melt", "part3"};
    auto result =
        frontend::parseOptions(static_cast<int>(args.size()), args.data(), sceneNames, host);
    testing::internal::GetCapturedStderr();
    return result;
}

TEST(Options, ShowArgumentsPassThroughAndOptionsAreRead) {
    auto parsed = parse({"/VER", "--headless", "--seed", "42", "--keys", "down,enter,7,b",
                         "--scene", "part3", "--capture", "out", "--frames", "0-10:5", "x"});
    ASSERT_TRUE(std::holds_alternative<frontend::Options>(parsed));
    const auto& o = std::get<frontend::Options>(parsed);
    // Arguments that are no option keep their order, wherever they stand: "/VER" comes first and
    // "x" after the value of --frames.
    EXPECT_EQ(o.dosArgs, (std::vector<std::string>{"/VER", "x"}));
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.seed, 42u);
    // Named keys have their own values, while a single character stands for itself by its
    // character code.
    EXPECT_EQ(o.keys, (std::deque<machine::Key>{machine::Key::Down, machine::Key::Enter,
                                                static_cast<machine::Key>('7'),
                                                static_cast<machine::Key>('b')}));
    EXPECT_EQ(o.scene, "part3");
    // 0-10:5 selects 0, 5 and 10, so 5 is in and 6 falls between the steps.
    EXPECT_TRUE(o.frames.contains(5));
    EXPECT_FALSE(o.frames.contains(6));
}

TEST(Options, BadValuesEndWithExitCodeTwo) {
    const std::vector<std::vector<const char*>> bad = {
        {"--headless", "--seed", "-1"},
        {"--headless", "--seed", "4294967296"},
        {"--headless", "--seed", "12x"},
        {"--headless", "--keys", "up,left"},
        {"--headless", "--keys", "G"},
        {"--scene", "finale"},
        {"--headless", "--capture", "d", "--frames", "5-2"},
        {"--headless", "--capture", "d", "--frames", "1,,2"},
        {"--headless", "--capture", "d", "--frames", "3:2"},
        {"--headless", "--frames", "1"},  // nothing to capture
        {"--wav", "w.wav"},               // the card's whole sound needs virtual time
        {"--headless", "--scale", "2"},
        {"--scale", "0"},
        {"--window-size", "1280"},
        {"--window-size", "1280x800", "--scale", "2"},
        {"--tty", "--headless"},
        {"--tty", "--scale", "2"},
        {"--tty", "--tty-colors", "65536"},
        {"--tty", "--tty-colors", ""},
        {"--tty", "--tty-rate", "fast"},
        {"--tty", "--tty-rate", "999"},  // below a kilobyte a second
        {"--tty", "--tty-rate", "2G"},
        {"--seed"},
        {"--headless", "--seed", ""},
        {"--headless", "--capture", "d", "--frames", ""},
        {"--scene", ""},
        {"--headless", "--wav", ""},
        {"--frobnicate"},
        {"--start-at", "finale"},
        {"--start-at", "1:2"},
        {"--start-at", "1:60"},
        {"--start-at", "-5"},
        {"--headless", "--start-at", "1:00", "--wav", "w.wav"},
        {"--interpolation", "sinc"},
        {"--interpolation", ""},
        {"--look", "crt"},
        {"--look", ""},
        {"--motion", "blend"},
    };
    for (const auto& args : bad) {
        auto parsed = parse(args);
        ASSERT_TRUE(std::holds_alternative<int>(parsed))
            << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(std::get<int>(parsed), 2);
    }
}

// Every option either works in a front end or is refused there at once: never taken and ignored.
TEST(Options, EachFrontEndTakesOrRefusesEachOptionAsItsTableSays) {
    struct Case {
        std::vector<const char*> args;
        bool window, tty, headless;
    };
    const Case cases[] = {
        {{"--seed", "1"}, true, true, true},
        {{"--keys", "down,enter"}, true, true, true},
        {{"--scene", "part3"}, true, true, true},
        {{"--capture", "frames"}, true, true, true},
        {{"--capture", "frames", "--frames", "1-9"}, true, true, true},
        {{"--wav", "sound.wav"}, false, false, true},
        {{"--trace", "run.trace"}, true, true, true},
        {{"--start-at", "part3"}, true, true, true},
        {{"--start-at", "1:05.5"}, true, true, true},
        {{"--record", "run.mp4"}, false, false, true},
        {{"--record", "run.mp4", "--record-fps", "30", "--record-size", "640x480"},
         false,
         false,
         true},
        {{"--record", "run.mp4", "--record-lossless"}, false, false, true},
        {{"--fullscreen"}, true, false, false},
        {{"--scale", "2"}, true, false, false},
        {{"--window-size", "1280x800"}, true, false, false},
        {{"--interpolation", "cubic"}, true, true, true},
        {{"--look", "vga"}, true, true, true},
        {{"--motion", "smooth"}, true, false, false},
        {{"--tty-colors", "256"}, false, true, false},
        {{"--tty-rate", "250k"}, false, true, false},
    };
    const std::pair<const char*, const char*> faces[] = {
        {"window", nullptr}, {"tty", "--tty"}, {"headless", "--headless"}};
    for (const Case& c : cases) {
        const bool taken[] = {c.window, c.tty, c.headless};
        for (std::size_t f = 0; f < 3; ++f) {
            std::vector<const char*> args = c.args;
            if (faces[f].second) args.insert(args.begin(), faces[f].second);
            const auto parsed = parse(args);
            EXPECT_EQ(std::holds_alternative<frontend::Options>(parsed), taken[f])
                << faces[f].first << " " << c.args[0];
            if (!taken[f]) {
                EXPECT_EQ(std::get<int>(parsed), 2);
            }
        }
    }
}

// Every row of the option table is in the help, and each face (the page included) takes the
// option or refuses it as the row's column says; an option that goes with another one is refused
// alone.
TEST(Options, EveryOptionRowIsInTheHelpAndEachFaceTakesItAsItsColumnSays) {
    testing::internal::CaptureStdout();
    parse({"--help"});
    const std::string help = testing::internal::GetCapturedStdout();
    const struct {
        frontend::Face face;
        const char* name;
        std::vector<const char*> args;
        frontend::Host host;
    } faces[] = {
        {frontend::kWindow, "window", {}, frontend::Host::Native},
        {frontend::kTerminal, "terminal", {"--tty"}, frontend::Host::Native},
        {frontend::kHeadless, "headless", {"--headless"}, frontend::Host::Native},
        {frontend::kPage, "page", {}, frontend::Host::Page},
    };
    auto rowNamed = [](std::string_view name) -> const frontend::OptionRow* {
        for (const frontend::OptionRow& row : frontend::optionTable())
            if (row.name == name) return &row;
        return nullptr;
    };
    // The option as arguments: its name, and its example value when it takes one.
    auto given = [](const frontend::OptionRow& row, std::vector<const char*>& args) {
        args.push_back(row.name.data());
        if (!row.value.empty()) args.push_back(row.example.data());
    };
    ASSERT_GT(frontend::optionTable().size(), 20u);
    for (const frontend::OptionRow& row : frontend::optionTable()) {
        SCOPED_TRACE(std::string(row.name));
        const std::string shown =
            std::string(row.name) + (row.value.empty() ? "" : "=" + std::string(row.value));
        const bool listed = help.find("      " + shown + " ") != std::string::npos ||
                            help.find("      " + shown + "\n") != std::string::npos;
        EXPECT_TRUE(listed) << shown;
        const frontend::OptionRow* needed = row.needs.empty() ? nullptr : rowNamed(row.needs);
        EXPECT_EQ(row.needs.empty(), needed == nullptr);
        for (const auto& face : faces) {
            // --tty and --headless choose the native face they are; only the page has a column
            // of its own for them.
            const bool choosesFace = row.name == "--tty" || row.name == "--headless";
            if (choosesFace && face.host == frontend::Host::Native) continue;
            std::vector<const char*> args = face.args;
            given(row, args);
            if (needed) given(*needed, args);
            const auto parsed = parse(args, face.host);
            const bool taken = (row.faces & face.face) != 0;
            EXPECT_EQ(std::holds_alternative<frontend::Options>(parsed), taken) << face.name;
            if (!taken) {
                EXPECT_EQ(std::get<int>(parsed), 2) << face.name;
            } else if (needed) {
                std::vector<const char*> alone = face.args;
                given(row, alone);
                EXPECT_TRUE(std::holds_alternative<int>(parse(alone, face.host))) << face.name;
            }
        }
    }
}

TEST(Options, TerminalColoursAndRateAreRead) {
    // Each row sets one option and leaves the other's expected value empty, so the test also shows
    // that neither option changes the other. The suffixes are decimal: 250k is 250,000 and 1.2M is
    // 1,200,000.
    struct Case {
        const char* option;
        const char* value;
        std::optional<frontend::TerminalColours> colours;
        std::optional<std::int64_t> rate;
    } cases[] = {
        {"--tty-colors", "true", frontend::TerminalColours::TrueColour, {}},
        {"--tty-colors", "256", frontend::TerminalColours::Palette256, {}},
        {"--tty-colors", "16", frontend::TerminalColours::Sixteen, {}},
        {"--tty-colors", "8", frontend::TerminalColours::Eight, {}},
        {"--tty-colors", "none", frontend::TerminalColours::None, {}},
        {"--tty-rate", "250k", {}, 250'000},
        {"--tty-rate", "1.2M", {}, 1'200'000},
        {"--tty-rate", "5000", {}, 5'000},
        {"--tty-rate", "unlimited", {}, frontend::kUnlimitedRate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        // --tty has to be there, as the other front ends refuse both options.
        const auto parsed = parse({"--tty", c.option, c.value});
        ASSERT_TRUE(std::holds_alternative<frontend::Options>(parsed));
        const frontend::Options& o = std::get<frontend::Options>(parsed);
        // Both sides are optionals: an empty expectation matches only a setting that was never
        // given.
        EXPECT_EQ(o.ttyColours, c.colours);
        EXPECT_EQ(o.ttyRate, c.rate);
    }
}

TEST(Options, HelpEndsWithExitCodeZero) {
    // The usage text goes to standard output. This capture can surround the one in parse because
    // that one is for stderr, a separate stream.
    testing::internal::CaptureStdout();
    auto parsed = parse({"--help"});
    const std::string usage = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(std::holds_alternative<int>(parsed));
    // Help also yields an exit code instead of options, so nothing is run, but the code is the one
    // for success.
    EXPECT_EQ(std::get<int>(parsed), 0);
    EXPECT_NE(usage.find("--headless"), std::string::npos);
}

TEST(FrameList, SelectsSinglesRangesAndSteps) {
    // A single frame, a range that includes both ends, and a range with a step counted from its
    // start: 100, 110, 120.
    const auto list = frontend::FrameList::parse("3,10-12,100-120:10");
    ASSERT_TRUE(list);
    std::vector<std::int64_t> picked;
    // Goes well past 120, so frames selected after the end of the list would be noticed too.
    for (std::int64_t k = 0; k < 200; ++k)
        if (list->contains(k)) picked.push_back(k);
    EXPECT_EQ(picked, (std::vector<std::int64_t>{3, 10, 11, 12, 100, 110, 120}));
    EXPECT_EQ(list->last(), 120);
    // A list made without parsing selects every frame, which is how a capture without --frames can
    // take them all. Empty text on the command line is something else and is refused.
    EXPECT_TRUE(frontend::FrameList{}.contains(123456));
}

}  // namespace
