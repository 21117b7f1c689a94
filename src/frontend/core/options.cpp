#include "frontend/core/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <regex>

#include "frontend/cli/command_line.h"
#include "frontend/cli/numbers.h"
#include "frontend/core/controls.h"
#include "frontend/files/exit_codes.h"
#include "frontend/files/output_file.h"
#include "ntcarn_version.h"

namespace frontend {

// What the options' values are read into: the options themselves, and what the record options
// ask for, which is put together once all of them are read (the preset first, whatever the order).
struct OptionReading {
    Options options;
    const std::vector<std::string_view>* sceneNames = nullptr;
    struct {
        std::optional<FrameRate> fps;
        std::optional<std::pair<int, int>> size;
        bool lossless = false, web = false;
        std::optional<double> quality;
        std::optional<std::string> speed;
        std::optional<bool> chroma444, blend;
    } record;
};

namespace {

using Problem = std::optional<std::string>;

std::string listed(const std::vector<std::string_view>& names, const char* last = ", ") {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + std::string(names[i]);
    return list;
}

// A comma-separated list with no empty item: "enter," is a slip, not the list "enter".
std::optional<std::vector<std::string>> commaList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        items.push_back(text.substr(from, comma - from));
        if (items.back().empty()) return std::nullopt;
        if (comma == std::string::npos) return items;
        from = comma + 1;
    }
}

// A size WxH from a postage stamp to 8K, both sides even where video needs it (4:2:0 video has
// one colour sample for each 2 x 2 pixels).
std::variant<std::pair<int, int>, std::string> parseSize(const std::string& text, bool even) {
    const auto x = text.find('x');
    if (x == std::string::npos) return "'" + text + "' is not WxH, such as 1440x1080";
    const std::string_view sides[2] = {std::string_view(text).substr(0, x),
                                       std::string_view(text).substr(x + 1)};
    int values[2] = {};
    for (int i = 0; i < 2; ++i) {
        const auto value = parseWholeNumber(sides[i], 16, 8192);
        const std::string side = i == 0 ? "the width " : "the height ";
        if (!value) return side + wholeNumberProblem(sides[i], 16, 8192);
        if (even && *value % 2 != 0)
            return side + std::string(sides[i]) + " is odd; both sides must be even";
        values[i] = static_cast<int>(*value);
    }
    return std::pair{values[0], values[1]};
}

// One of a few names; what is wrong otherwise, naming them.
template <typename Value, std::size_t N>
std::variant<Value, std::string> named(const std::string& text,
                                       const std::pair<std::string_view, Value> (&names)[N]) {
    std::vector<std::string_view> all;
    for (const auto& [name, value] : names) {
        if (name == text) return value;
        all.push_back(name);
    }
    return "'" + text + "' is not " + listed(all, " or ");
}

constexpr std::pair<std::string_view, TerminalColours> kColourNames[] = {
    {"true", TerminalColours::TrueColour}, {"256", TerminalColours::Palette256},
    {"16", TerminalColours::Sixteen},      {"8", TerminalColours::Eight},
    {"none", TerminalColours::None},
};
constexpr std::pair<std::string_view, bool> kOnOff[] = {{"on", true}, {"off", false}};
constexpr std::pair<std::string_view, bool> kChromaNames[] = {{"420", false}, {"444", true}};
// The sound kit's names for its ways of reading samples (sound::interpolationNames).
constexpr std::pair<std::string_view, int> kInterpolationNames[] = {
    {"nearest", 0}, {"linear", 1}, {"cubic", 2}};
// The sharing preset: 1920 x 1080 (the 4:3 picture between bars), 60 frames a second with each
// a mix of the show frames around it, 48 kHz sound, as video sites take them.
constexpr std::pair<std::string_view, bool> kPresetNames[] = {{"web", true}};

// Stores what `named` read, or gives its problem.
template <typename Value, typename Into>
Problem store(std::variant<Value, std::string> read, Into& into) {
    if (auto* problem = std::get_if<std::string>(&read)) return *problem;
    into = std::get<Value>(read);
    return {};
}

// --tty-rate: "unlimited", or bytes a second with an optional k (1000) or M (1000000).
std::optional<std::int64_t> parseRate(const std::string& text) {
    // kUnlimitedRate is 0, which no parsed rate can equal, because those start at 1000.
    if (text == "unlimited") return kUnlimitedRate;
    std::string_view digits = text;
    std::int64_t unit = 1;
    if (digits.ends_with('k')) unit = 1'000;
    if (digits.ends_with('M')) unit = 1'000'000;
    if (unit != 1) digits.remove_suffix(1);
    // Below a kilobyte a second not even one cell a frame gets through.
    const auto value = parseDecimalNumber(digits, 1'000.0 / unit, 1e10 / unit);
    if (!value) return std::nullopt;
    // The cast drops any fraction of a byte.
    return static_cast<std::int64_t>(*value * unit);
}

// The help's groups, in the order it lists them.
constexpr std::string_view kWatching = "Watching", kOutputs = "Outputs", kRecording = "Recording",
                           kTerminalGroup = "Terminal", kWindowGroup = "Window", kSound = "Sound",
                           kSetup = "Setup";

// The options, one row each: the parser's registration, the help, the values that need one and
// the faces that take them are all made from these rows.
const std::vector<OptionRow> kOptions = {
    {"--headless", "", kWatching, kHeadless | kPage, "", "",
     "No window and no audio device: the show in virtual time, as fast as it goes (in the page: "
     "as the show's clock says, never waiting for the sound)",
     [](OptionReading& r, const std::string&) -> Problem {
         r.options.headless = true;
         return {};
     }},
    {"--tty", "", kWatching, kTerminal, "", "",
     "Real time in this terminal: the picture in character cells, the sound as in the window",
     [](OptionReading& r, const std::string&) -> Problem {
         r.options.tty = true;
         return {};
     }},
    {"--scene", "NAME", kWatching, kEveryFace, "part3", "", "Run one scene alone: {scenes}",
     [](OptionReading& r, const std::string& v) -> Problem {
         const auto& scenes = *r.sceneNames;
         if (std::find(scenes.begin(), scenes.end(), v) == scenes.end())
             return "unknown scene '" + v + "'; the scenes are " + listed(scenes);
         r.options.scene = v;
         return {};
     }},
    {"--start-at", "WHEN", kWatching, kEveryFace, "part3", "",
     "Start watching at a scene's start, a time m:ss[.fff] or a frame number",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.options.startAt = parseStartAt(v, *r.sceneNames);
         if (!r.options.startAt)
             return "'" + v + "' is not a scene (" + listed(*r.sceneNames) +
                    "), a time m:ss or a frame number";
         return {};
     }},
    {"--status", "", kWatching, kWindow | kTerminal, "", "",
     "A status line (the window's title, the terminal's last row): the scene, the show's time, "
     "paused or playing; i turns it on and off",
     [](OptionReading& r, const std::string&) -> Problem {
         r.options.status = true;
         return {};
     }},
    {"--pictures", "DIR", kWatching, kWindow | kTerminal, "shots", "",
     "Where the s key saves the picture on screen (the pictures folder's ntcarn)",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.options.picturesDir = v;
         return {};
     }},

    {"--look", "sharp|vga", kWatching, kEveryFace, "vga", "",
     "sharp: the exact pixels; vga: as the VGA monitor showed them, its scanned lines and soft "
     "dots (the window, sixels, --record, the page; v switches)",
     [](OptionReading& r, const std::string& v) -> Problem {
         const auto look = lookNamed(v);
         if (!look) return "'" + v + "' is not " + std::string(kLookNames);
         r.options.look = *look;
         return {};
     }},

    {"--capture", "DIR", kOutputs, kEveryFace, "frames", "",
     "Write frames as PNG files into DIR (the page keeps them itself)",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.options.captureDir = v;
         return {};
     }},
    {"--frames", "LIST", kOutputs, kEveryFace, "0-10:5,20", "--capture",
     "Frames to capture: N, A-B or A-B:S (every S-th), comma-separated",
     [](OptionReading& r, const std::string& v) -> Problem {
         const auto list = FrameList::parse(v);
         if (!list) return "'" + v + "' is not a list of N, A-B or A-B:S";
         r.options.frames = *list;
         return {};
     }},
    // The files only virtual time can write in full: the sound as the card made it, and a video
    // at the show's own rate whatever the host's pace.
    {"--wav", "FILE", kOutputs, kHeadless, "sound.wav", "",
     "Write the sound card's output to a WAV file",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.options.wavPath = v;
         return {};
     }},
    {"--trace", "FILE", kOutputs, kNativeFaces, "run.trace", "",
     "Write scene, mode, music and exit events as JSON lines",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.options.tracePath = v;
         return {};
     }},

    {"--record", "FILE", kRecording, kHeadless, "run.mp4", "",
     "Write the run as an MP4 video with its sound",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.options.record = RecordSettings{v};
         return {};
     }},
    {"--record-fps", "RATE", kRecording, kHeadless, "30", "--record",
     "A constant video rate instead of the show's own, 24 to 240: N or N/D (60000/1001)",
     [](OptionReading& r, const std::string& v) -> Problem {
         std::string problem;
         r.record.fps = parseFrameRate(v, 24, 240, &problem);
         if (!r.record.fps) return problem;
         return {};
     }},
    {"--record-size", "WxH", kRecording, kHeadless, "640x480", "--record",
     "The video's size, both sides even; 1440x1080",
     [](OptionReading& r, const std::string& v) -> Problem {
         return store(parseSize(v, true), r.record.size);
     }},
    {"--record-lossless", "", kRecording, kHeadless, "", "--record",
     "Exact RGB pixels, for editing",
     [](OptionReading& r, const std::string&) -> Problem {
         r.record.lossless = true;
         return {};
     }},
    {"--record-quality", "N", kRecording, kHeadless, "23.5", "--record",
     "x264's constant rate factor, 0 (best) to 51 (smallest); 18",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.record.quality = parseDecimalNumber(v, 0, 51);
         if (!r.record.quality) return decimalNumberProblem(v, 0, 51);
         return {};
     }},
    {"--record-speed", "NAME", kRecording, kHeadless, "slow", "--record",
     "x264's preset, ultrafast to placebo: slower is smaller; veryfast",
     [](OptionReading& r, const std::string& v) -> Problem {
         std::vector<std::string_view> speeds(std::begin(kEncoderSpeeds), std::end(kEncoderSpeeds));
         if (std::find(speeds.begin(), speeds.end(), v) == speeds.end())
             return "unknown speed '" + v + "'; the speeds are " + listed(speeds);
         r.record.speed = v;
         return {};
     }},
    {"--record-chroma", "420|444", kRecording, kHeadless, "444", "--record",
     "444 keeps the colour of every pixel (fine colour detail); 420",
     [](OptionReading& r, const std::string& v) -> Problem {
         return store(named(v, kChromaNames), r.record.chroma444);
     }},
    {"--record-preset", "NAME", kRecording, kHeadless, "web", "--record",
     "web: 1920x1080, 60 fps blended, 48 kHz sound, for video sites",
     [](OptionReading& r, const std::string& v) -> Problem {
         if (v != kPresetNames[0].first)
             return "unknown preset '" + v + "'; the preset is " +
                    std::string(kPresetNames[0].first);
         r.record.web = true;
         return {};
     }},
    {"--record-blend", "on|off", kRecording, kHeadless, "off", "--record",
     "At a constant rate, mix the two show frames around each frame (on with web)",
     [](OptionReading& r, const std::string& v) -> Problem {
         return store(named(v, kOnOff), r.record.blend);
     }},

    {"--tty-colors", "true|256|16|8|none", kTerminalGroup, kTerminal, "256", "",
     "The terminal's colours, instead of what it says it has",
     [](OptionReading& r, const std::string& v) -> Problem {
         return store(named(v, kColourNames), r.options.ttyColours);
     }},
    {"--tty-rate", "BYTES", kTerminalGroup, kTerminal, "250k", "",
     "Bytes a second the terminal may take: N, Nk, NM or unlimited (unlimited on a local "
     "terminal, 1M over ssh)",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.options.ttyRate = parseRate(v);
         if (!r.options.ttyRate)
             return "'" + v +
                    "' is not unlimited or a rate of at least 1000 bytes a second, such as 250k "
                    "or 1.2M";
         return {};
     }},
    {"--tty-status", "", kTerminalGroup, kTerminal, "", "",
     "A status line under the terminal's picture: the scene, the time, the keys",
     [](OptionReading& r, const std::string&) -> Problem {
         r.options.status = true;
         return {};
     }},

    {"--motion", "exact|smooth", kWindowGroup, kWindow | kPage, "smooth", "",
     "exact: each show frame as it comes; smooth: at each refresh of the display, the mix of "
     "the two show frames around its moment",
     [](OptionReading& r, const std::string& v) -> Problem {
         const auto motion = motionNamed(v);
         if (!motion) return "'" + v + "' is not " + std::string(kMotionNames);
         r.options.motion = *motion;
         return {};
     }},
    {"--fullscreen", "", kWindowGroup, kWindow, "", "", "Start in full screen (Alt+Enter toggles)",
     [](OptionReading& r, const std::string&) -> Problem {
         r.options.fullscreen = true;
         return {};
     }},
    {"--scale", "N", kWindowGroup, kWindow, "2", "",
     "Window size as a multiple of 320 x 240, 1 to 16; without it, the largest that fits",
     [](OptionReading& r, const std::string& v) -> Problem {
         const auto scale = parseWholeNumber(v, 1, 16);
         if (!scale) return wholeNumberProblem(v, 1, 16);
         r.options.scale = static_cast<int>(*scale);
         return {};
     }},
    {"--window-size", "WxH", kWindowGroup, kWindow, "1280x800", "",
     "Window size in pixels, such as 1280x800",
     [](OptionReading& r, const std::string& v) -> Problem {
         return store(parseSize(v, false), r.options.windowSize);
     }},

    // The page has its own music choice (a file dropped or chosen on it).
    {"--music", "FILE", kSound, kNativeFaces, "song.s3m", "",
     "Play this module (S3M, MOD, MTM) or module image instead of music.dat",
     [](OptionReading& r, const std::string& v) -> Problem {
         r.options.musicPath = v;
         return {};
     }},
    {"--interpolation", "NAME", kSound, kEveryFace, "cubic", "",
     "How the sound card reads samples between their bytes: nearest, linear or cubic (for "
     "listening); without it, the card's own",
     [](OptionReading& r, const std::string& v) -> Problem {
         std::optional<int> known;
         if (const Problem problem = store(named(v, kInterpolationNames), known)) return problem;
         r.options.interpolation = v;
         return {};
     }},

    {"--seed", "N", kSetup, kEveryFace, "42", "",
     "The time the show starts at, 0 to 4294967295 (time() when not given): the same seed and "
     "keys give the same run",
     [](OptionReading& r, const std::string& v) -> Problem {
         const auto seed = parseWholeNumber(v, 0, 0xFFFFFFFF);
         if (!seed) return wholeNumberProblem(v, 0, 0xFFFFFFFF);
         r.options.seed = static_cast<std::uint32_t>(*seed);
         return {};
     }},
    {"--keys", "LIST", kSetup, kEveryFace, "down,enter", "",
     "Keys for the setup screens, comma-separated: up, down, enter, esc, backspace, 0-9, a-f",
     [](OptionReading& r, const std::string& v) -> Problem {
         const std::string problem =
             "'" + v + "' is not a list of up, down, enter, esc, backspace, 0-9, a-f";
         const auto names = commaList(v);
         if (!names) return problem;
         for (const std::string& name : *names) {
             const auto key = machine::keyFromName(name);
             if (!key) return problem;
             r.options.keys.push_back(*key);
         }
         return {};
     }},
    {"--no-audio-device", "", kSetup, kHeadless, "", "",
     "Answer the setup as a live run on a machine without a sound device does (it preselects "
     "No Sound): the frames of such a run",
     [](OptionReading& r, const std::string&) -> Problem {
         r.options.noAudioDevice = true;
         return {};
     }},
};

// Options that cannot be given together, and why.
struct Exclusion {
    std::string_view option, other, why;
};
constexpr Exclusion kExclusions[] = {
    {"--tty", "--headless", ", which has no terminal"},
    {"--window-size", "--scale", ", which sizes the window too"},
    {"--start-at", "--wav", ", which holds a whole run"},
    {"--start-at", "--record", ", which holds a whole run"},
    {"--record-quality", "--record-lossless", ", which is exact"},
    {"--record-chroma", "--record-lossless", ", which keeps every colour"},
};

Face faceOf(const Options& options, Host host) {
    if (host == Host::Page) return kPage;
    return options.headless ? kHeadless : options.tty ? kTerminal : kWindow;
}

// "in the window or with --tty"
std::string namesOf(unsigned faces) {
    std::vector<std::string_view> names;
    for (const auto& [face, name] : {std::pair{kWindow, "in the window"},
                                     {kTerminal, "with --tty"},
                                     {kHeadless, "with --headless"},
                                     {kPage, "in the page"}})
        if (faces & face) names.push_back(name);
    return listed(names, " or ");
}

// The record options put together: the preset first, then what is given beside it.
std::variant<RecordSettings, std::string> recordSettings(const OptionReading& r) {
    RecordSettings settings = *r.options.record;
    const auto& asked = r.record;
    if (asked.web) {
        settings.width = 1920;
        settings.height = 1080;
        settings.fps = FrameRate{60, 1};
        settings.blend = true;
        settings.soundRate = 48'000;
    }
    if (asked.fps) settings.fps = asked.fps;
    if (asked.size) std::tie(settings.width, settings.height) = *asked.size;
    settings.lossless = asked.lossless;
    if (asked.quality) settings.quality = asked.quality;
    if (asked.speed) settings.speed = *asked.speed;
    if (asked.chroma444) settings.chroma444 = *asked.chroma444;
    if (asked.blend) settings.blend = *asked.blend;
    settings.look = r.options.look;
    // At the show's own rate every output frame is one show frame: nothing to mix.
    if (settings.blend && !settings.fps)
        return "--record-blend on needs a constant rate: give --record-fps";
    if (const auto problem = recordLimitProblem(settings)) return "--record: " + *problem;
    return settings;
}

// The files the run reads and writes, told apart by what they are, not by how they are spelled:
// an output that would overwrite the music, or two outputs that would write one file, are refused
// before anything is written, and so is an output that names a folder.
//
// Whether path is one of the files a capture writes in folder (a frame's picture or cells, the
// end's), however either is spelt: the other output and the capture would write over each other.
bool writtenByCapture(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    static const std::regex captureName(R"((frame-[0-9]{6,}|end)\.(png|cells))");
    const fs::path output(path);
    if (!std::regex_match(output.filename().string(), captureName)) return false;
    std::error_code error;
    const fs::path outputFolder = fs::weakly_canonical(fs::absolute(output).parent_path(), error);
    if (error) return false;
    const fs::path captureFolder = fs::weakly_canonical(fs::absolute(folder), error);
    return !error && outputFolder == captureFolder;
}

std::optional<std::string> outputsRefusal(const Options& options) {
    std::vector<NamedFile> outputs;
    if (options.wavPath) outputs.push_back({"--wav", *options.wavPath});
    if (options.tracePath) outputs.push_back({"--trace", *options.tracePath});
    if (options.record) outputs.push_back({"--record", options.record->path});
    for (const NamedFile& output : outputs) {
        // Standard output carries the show's own text, which would be mixed into the file.
        if (output.path == kStandardOutputName)
            return output.role + " takes a file name; standard output carries the show's text";
        std::error_code error;
        if (std::filesystem::is_directory(output.path, error))
            return output.role + ": " + output.path + " is a folder; name a file in it";
    }
    if (options.captureDir)
        for (const NamedFile& output : outputs)
            if (writtenByCapture(output.path, *options.captureDir))
                return output.role + " (" + output.path + ") names a file that --capture (" +
                       *options.captureDir + ") writes; give it a file of its own";
    if (options.captureDir) outputs.push_back({"--capture", *options.captureDir});
    return sharedFileRefusal({{"the show's music", options.musicPath.value_or("music.dat")}},
                             outputs);
}

// A bare argument is the show's own (DOS) argument, unless it names an existing file with a
// tracker module's extension: that is the music to play, as a desktop's "Open with" or a file
// dropped on a launcher hands it over. The show's own arguments are switches (/ver), never such
// files, so they keep working. The formats that do not play are in the list too (the desktop
// files them under the same types), so that they are refused with the reason rather than
// passed to the show, which would play its own music without a word.
bool isModuleFileArgument(const std::string& arg) {
    static constexpr std::string_view kModuleExtensions[] = {
        ".s3m", ".mod", ".mtm", ".xm", ".it", ".669", ".med", ".ult", ".uni", ".m15", ".stm"};
    std::string extension = std::filesystem::path(arg).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(std::begin(kModuleExtensions), std::end(kModuleExtensions), extension) ==
        std::end(kModuleExtensions))
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file(arg, error);
}

// The keys of a live run, listed under the options.
std::string controlKeysHelp() {
    std::string text;
    auto line = [&](std::string_view keys, std::string_view does) {
        std::string left = "  " + std::string(keys);
        left.resize(std::max<std::size_t>(left.size() + 2, 16), ' ');
        text += left + wrapText(std::string(does), 16, kHelpColumns, 16) + "\n";
    };
    for (const ControlKeys& key : kControlKeys) line(key.keys, key.does);
    line("Esc or q", "end the show");
    line("Alt+Enter", "full screen on or off (the window)");
    text.pop_back();
    return text;
}

std::string exitStatusHelp() {
    std::string text;
    for (const ExitCodeMeaning& exit : kExitCodeMeanings) {
        std::string left = "  " + std::string(exit.code);
        left.resize(10, ' ');
        text += left + wrapText(std::string(exit.meaning), 10, kHelpColumns, 10) + "\n";
    }
    text.pop_back();
    return text;
}

constexpr const char* kDescription =
    "Plays the 1996 demo show Nightcarnival in a window with sound, in the terminal, or headless "
    "in virtual time, writing pictures, sound and video. It reads music.dat from the current "
    "folder, or plays the module or module image --music names. Arguments that are no option go to "
    "the show itself (/ver prints its build report), so does everything after --; but one that "
    "names an existing .s3m, .mod or .mtm file is played as --music FILE.";

CommandLine commandLine(const std::vector<std::string_view>& sceneNames) {
    CommandLine app("ntcarn", "[OPTION]... [SHOW-ARGUMENT]...", kDescription);
    app.keepOthers();
    app.addVersion(ntcarn::versionText("ntcarn"));
    for (const OptionRow& row : kOptions) {
        std::string help(row.help);
        if (const auto at = help.find("{scenes}"); at != std::string::npos)
            help.replace(at, 8, listed(sceneNames));
        // Where the option is taken, unless that is every face the program has, or the face the
        // option or its group are about.
        const unsigned native = row.faces & kNativeFaces;
        const bool plain = native == kNativeFaces || row.group == kTerminalGroup ||
                           row.group == kWindowGroup || row.name == "--headless" ||
                           row.name == "--tty";
        if (!plain) help += " (" + namesOf(native) + ")";
        app.addOption(std::string(row.name), std::string(row.value), help, std::string(row.group));
    }
    app.addSection("Keys while the show plays in the window or the terminal (after the setup)",
                   controlKeysHelp());
    app.addSection("Exit status", exitStatusHelp());
    app.addSection("", "The manual page ntcarn(6) tells more.\nReport bugs on the home page: <" +
                           std::string(ntcarn::kHomepage) + ">");
    return app;
}

int badOption(Host host, const std::string& message) {
    // The page shows one sentence; it has no --help to point to.
    if (host == Host::Page)
        std::cerr << "ntcarn: " << message << ".\n";
    else
        std::cerr << "ntcarn: " << message << "\nTry 'ntcarn --help' for more information.\n";
    return kBadOptionExitCode;
}

}  // namespace

std::optional<Motion> motionNamed(std::string_view name) {
    if (name == "exact") return Motion::Exact;
    if (name == "smooth") return Motion::Smooth;
    return std::nullopt;
}

const std::vector<OptionRow>& optionTable() {
    return kOptions;
}

// A scene's name, a time of the show as m:ss (the first frame at or after it), or a frame number.
std::optional<StartAt> parseStartAt(const std::string& text,
                                    const std::vector<std::string_view>& sceneNames) {
    // The first scene opens every run at its first frame, before any scene's start is traced.
    if (!sceneNames.empty() && text == sceneNames.front()) return StartAt{"", 0};
    if (std::find(sceneNames.begin(), sceneNames.end(), text) != sceneNames.end())
        return StartAt{text, 0};
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        const auto minutes = parseWholeNumber(std::string_view(text).substr(0, colon), 0, 999);
        const std::string_view secondsText = std::string_view(text).substr(colon + 1);
        const auto seconds = parseDecimalNumber(secondsText, 0, 59.999);
        if (!minutes || !seconds || secondsText.size() < 2 || secondsText[1] == '.')
            return std::nullopt;
        const auto at = static_cast<machine::ClockUnits>(
            std::ceil((*minutes * 60 + *seconds) * machine::unitsPerSecond));
        return StartAt{"", (at + machine::unitsPerRetrace - 1) / machine::unitsPerRetrace};
    }
    if (const auto frame = parseWholeNumber(text, 0, 999'999'999))
        return StartAt{"", static_cast<std::int64_t>(*frame)};
    return std::nullopt;
}

std::variant<Options, int> parseOptions(int argc, const char* const* argv,
                                        const std::vector<std::string_view>& sceneNames,
                                        Host host) {
    CommandLine app = commandLine(sceneNames);
    if (const auto problem = app.parse(argc, argv))
        return problem->empty() ? kShowExitCode : badOption(host, *problem);
    OptionReading reading;
    reading.sceneNames = &sceneNames;
    Options& options = reading.options;
    for (const OptionRow& row : kOptions)
        if (app.given(std::string(row.name)))
            if (const Problem problem =
                    row.read(reading, app.value(std::string(row.name)).value_or("")))
                return badOption(host, std::string(row.name) + ": " + *problem);
    for (const std::string& arg : app.extras()) {
        if (host == Host::Native && isModuleFileArgument(arg)) {
            if (options.musicPath)
                return badOption(host,
                                 "one music at a time: " + *options.musicPath + " and " + arg);
            options.musicPath = arg;
            continue;
        }
        options.dosArgs.push_back(arg);
    }

    auto given = [&](std::string_view name) { return app.given(std::string(name)); };
    auto conflict = [&]() -> Problem {
        for (const Exclusion& exclusion : kExclusions)
            if (given(exclusion.option) && given(exclusion.other))
                return std::string(exclusion.option) + " does not go with " +
                       std::string(exclusion.other) + std::string(exclusion.why);
        return {};
    };
    const Face face = faceOf(options, host);
    auto notTaken = [&]() -> Problem {
        for (const OptionRow& row : kOptions)
            if (given(row.name) && !(row.faces & face))
                return face == kPage ? std::string(row.name) + " is not for the page"
                                     : std::string(row.name) + " works only " + namesOf(row.faces) +
                                           ", not " + namesOf(face);
        return {};
    };
    // Natively --tty and --headless choose the face, and both together are a conflict, said as
    // one; the page says first what it cannot take at all.
    const bool page = host == Host::Page;
    Problem refusal = page ? notTaken() : conflict();
    if (!refusal) refusal = page ? conflict() : notTaken();
    if (refusal) return badOption(host, *refusal);
    for (const OptionRow& row : kOptions)
        if (given(row.name) && !row.needs.empty() && !given(row.needs))
            return badOption(host, std::string(row.name) + " needs " + std::string(row.needs));
    if (options.record) {
        auto settings = recordSettings(reading);
        if (auto* problem = std::get_if<std::string>(&settings)) return badOption(host, *problem);
        options.record = std::get<RecordSettings>(std::move(settings));
        // The whole show opens with the first scene's picture before any scene starts.
        if (!options.scene && !sceneNames.empty())
            options.record->openingChapter = std::string(sceneNames.front());
    }
    if (const auto refusal = outputsRefusal(options)) return badOption(host, *refusal);
    // The seed is decided once, so that everything the run does again (a start at a later
    // moment, a recording's length) meets the same chances.
    if (!options.seed) options.seed = static_cast<std::uint32_t>(std::time(nullptr));
    return options;
}

// options is taken as const and left unchanged, so the same options can configure more than one
// machine with the same seed and keys.
machine::MachineConfig machineConfig(const Options& options) {
    machine::MachineConfig config;
    // Virtual time and pacing are exact opposites here: a headless run is not held to the host's
    // clock, and any other run is.
    config.virtualTime = options.headless;
    config.paced = !options.headless;
    // The fallback of 0 matters only for an Options built by hand, since parseOptions always fills
    // in the seed.
    config.seed = options.seed.value_or(0);
    config.scriptedKeys = options.keys;
    // Set whenever a start point was given, be it a scene or a frame, including frame 0.
    config.answeredAlone = options.startAt.has_value();
    return config;
}

}  // namespace frontend
