#pragma once
// The command line: DOS arguments for the show (such as /ver) and this port's own "--" options.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "frontend/core/frame_list.h"
#include "frontend/core/picture.h"
#include "frontend/core/record_settings.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

namespace frontend {

// --start-at: a scene by name, or a frame (given as a frame number or a time of the show).
struct StartAt {
    std::string scene;  // empty: the frame
    std::int64_t frame = 0;
};

// --start-at's WHEN: a scene's name, a time of the show as m:ss[.fff] (the first frame at or after
// it) or a frame number; empty when it is none of them.
std::optional<StartAt> parseStartAt(const std::string& text,
                                    const std::vector<std::string_view>& sceneNames);

// How many colours the terminal front end draws with (--tty-colors); detected when not given.
enum class TerminalColours { None, Eight, Sixteen, Palette256, TrueColour };

// --motion: how a live run's pictures follow the show's 70.086 frames a second on a display of
// another refresh rate. Exact: each show frame as it comes, held until the next. Smooth: a
// picture at every refresh, the mix of the two show frames around its moment.
enum class Motion { Exact, Smooth };
inline constexpr std::string_view kMotionNames = "exact or smooth";
std::optional<Motion> motionNamed(std::string_view name);

// --tty-rate: the bytes a second the terminal front end may send; kUnlimitedRate for no limit.
inline constexpr std::int64_t kUnlimitedRate = 0;

struct Options {
    std::vector<std::string> dosArgs;  // passed to the show unchanged
    // --music FILE, or a module file named alone (as a desktop opens one): played instead of
    // music.dat.
    std::optional<std::string> musicPath;
    bool headless = false;
    bool tty = false;                   // real time in the terminal instead of a window
    std::optional<std::uint32_t> seed;  // as given, or the host's time() when parsed
    std::deque<machine::Key> keys;
    bool noAudioDevice = false;  // headless: the setup finds no sound device, as a live run may
    std::optional<std::string> scene;
    std::optional<StartAt> startAt;
    std::optional<std::string> captureDir;
    FrameList frames;  // all frames when empty
    std::optional<std::string> wavPath;
    std::optional<std::string> tracePath;
    std::optional<RecordSettings> record;
    std::optional<std::string> interpolation;  // nearest, linear or cubic; none: the card's own
    std::optional<TerminalColours> ttyColours;
    std::optional<std::int64_t> ttyRate;  // bytes a second; the terminal's default when absent
    bool status = false;  // a status line: the window's title, the terminal's last row
    std::optional<std::string> picturesDir;  // where snapshots go; the desktop's pictures folder
    Look look = Look::Sharp;  // how the pictures are drawn (the window, sixels, the video)
    Motion motion = Motion::Exact;
    bool fullscreen = false;
    std::optional<int> scale;  // none: the largest whole multiple that fits the display
    std::optional<std::pair<int, int>> windowSize;  // in pixels, instead of the scale
};

// The faces a run can be watched in. A face takes an option or refuses it: an option a face
// cannot honour is never accepted and ignored.
enum Face : unsigned {
    kWindow = 1,
    kTerminal = 2,
    kHeadless = 4,
    kPage = 8,  // the browser page, which passes its address's settings as options
};
inline constexpr unsigned kNativeFaces = kWindow | kTerminal | kHeadless;
inline constexpr unsigned kEveryFace = kNativeFaces | kPage;

// Which program reads the command line: the native one (its face chosen by --tty and
// --headless) or the page.
enum class Host { Native, Page };

// What an option's value is read into until the checks between options are done.
struct OptionReading;

// One option of ntcarn: everything the parser, the help and the face checks know about it.
struct OptionRow {
    std::string_view name;
    std::string_view value;  // what the help shows for the value; empty for a flag
    std::string_view group;  // the heading of the help it is listed under
    unsigned faces;          // the faces that take it
    // A value every face that takes the option accepts (for the tests that go over the table).
    std::string_view example;
    std::string_view needs;  // another option it only goes with; empty for none
    std::string_view help;   // "{scenes}" stands for the list of scenes
    // Reads the value (empty for a flag); what is wrong with it otherwise, without the name.
    std::optional<std::string> (*read)(OptionReading&, const std::string& value);
};

// Every option, in the order the help lists them.
const std::vector<OptionRow>& optionTable();

// Either options to run with, or an exit code to end with at once (0 after --help, 2 after a
// bad option, with its message already on standard error). sceneNames are the names --scene
// accepts, which the program being run knows, in the show's order: the first opens every run at
// its first frame (--start-at takes it as frame 0).
std::variant<Options, int> parseOptions(int argc, const char* const* argv,
                                        const std::vector<std::string_view>& sceneNames,
                                        Host host = Host::Native);

// The machine a run of these options needs: virtual time headless, and everywhere else the same
// time kept to the host's pace, so that a run watched live shows the headless run's frames; the
// seed (the host's time() now when none is given) and the scripted keys.
machine::MachineConfig machineConfig(const Options& options);

}  // namespace frontend
