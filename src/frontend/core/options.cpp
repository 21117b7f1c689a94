#include "frontend/core/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "frontend/cli/command_line.h"
#include "frontend/cli/numbers.h"
#include "frontend/core/controls.h"
#include "frontend/files/output_file.h"
#include "ntcarn_version.h"

namespace frontend {

namespace {

constexpr const char* kDescription =
    "ntcarn plays the 1996 demo show Nightcarnival. It reads music.dat from the current\n"
    "directory. Arguments without \"--\" go to the show itself (/ver prints its build report).";

// The keys of a live run, listed under the options.
std::string controlKeysHelp() {
    std::string text =
        "Keys while the show plays in the window or the terminal (after the setup screens):\n";
    for (const ControlKeys& key : kControlKeys) {
        std::string line = "  " + std::string(key.keys);
        line.resize(std::max<std::size_t>(line.size() + 2, 30), ' ');
        text += line + std::string(key.does) + "\n";
    }
    return text +
           "  Esc or q                    end the show\n"
           "  Alt+Enter                   full screen on or off (the window)";
}

std::optional<std::deque<machine::Key>> parseKeys(const std::string& list) {
    std::deque<machine::Key> keys;
    std::stringstream stream(list);
    for (std::string name; std::getline(stream, name, ',');) {
        const auto key = machine::keyFromName(name);
        if (!key) return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

int badOption(const std::string& message) {
    std::cerr << "ntcarn: " << message << "\nRun 'ntcarn --help' for usage.\n";
    return 2;
}

// A size WxH from a postage stamp to 8K, both sides even where video needs it (4:2:0 video has
// one colour sample for each 2 x 2 pixels); *problem says what was wrong.
std::optional<std::pair<int, int>> parseSize(const std::string& text, bool even,
                                             std::string* problem) {
    const auto x = text.find('x');
    if (x == std::string::npos) {
        *problem = "'" + text + "' is not WxH, such as 1440x1080";
        return std::nullopt;
    }
    const std::string_view sides[2] = {std::string_view(text).substr(0, x),
                                       std::string_view(text).substr(x + 1)};
    int values[2] = {};
    for (int i = 0; i < 2; ++i) {
        const auto value = parseWholeNumber(sides[i], 16, 8192);
        const char* side = i == 0 ? "the width " : "the height ";
        if (!value) {
            *problem = side + wholeNumberProblem(sides[i], 16, 8192);
            return std::nullopt;
        }
        if (even && *value % 2 != 0) {
            *problem = side + std::string(sides[i]) + " is odd; both sides must be even";
            return std::nullopt;
        }
        values[i] = static_cast<int>(*value);
    }
    return std::pair{values[0], values[1]};
}

// --record-blend and the like: on or off.
std::optional<bool> parseOnOff(const std::string& text) {
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

// The record options given as text, read into settings; a message on the first bad one.
struct RecordTexts {
    std::string path, size, fps, quality, speed, chroma, preset, blend;
    bool lossless = false;
};

// The sharing preset: 1920 x 1080 (the 4:3 picture between bars), 60 frames a second with each
// a mix of the show frames around it, 48 kHz sound, as video sites take them.
constexpr const char* kWebPreset = "web";

std::variant<RecordSettings, std::string> readRecordSettings(const RecordTexts& t) {
    RecordSettings settings{t.path};
    if (!t.preset.empty()) {
        if (t.preset != kWebPreset)
            return "--record-preset: unknown preset '" + t.preset + "'; the preset is " +
                   kWebPreset;
        settings.width = 1920;
        settings.height = 1080;
        settings.fps = FrameRate{60, 1};
        settings.blend = true;
        settings.soundRate = 48'000;
    }
    if (!t.fps.empty()) {
        std::string problem;
        const auto fps = parseFrameRate(t.fps, 24, 240, &problem);
        if (!fps) return "--record-fps: " + problem;
        settings.fps = *fps;
    }
    if (!t.size.empty()) {
        std::string problem;
        const auto size = parseSize(t.size, true, &problem);
        if (!size) return "--record-size: " + problem;
        std::tie(settings.width, settings.height) = *size;
    }
    settings.lossless = t.lossless;
    if (!t.quality.empty()) {
        const auto quality = parseDecimalNumber(t.quality, 0, 51);
        if (!quality) return "--record-quality: " + decimalNumberProblem(t.quality, 0, 51);
        if (t.lossless)
            return "--record-quality does not go with --record-lossless, which is exact";
        settings.quality = *quality;
    }
    if (!t.speed.empty()) {
        std::string list;
        bool known = false;
        for (std::string_view speed : kEncoderSpeeds) {
            list += (list.empty() ? "" : ", ") + std::string(speed);
            known = known || speed == t.speed;
        }
        if (!known)
            return "--record-speed: unknown speed '" + t.speed + "'; the speeds are " + list;
        settings.speed = t.speed;
    }
    if (!t.chroma.empty()) {
        if (t.chroma != "420" && t.chroma != "444")
            return "--record-chroma: '" + t.chroma + "' is not 420 or 444";
        if (t.lossless && t.chroma == "444")
            return "--record-chroma does not go with --record-lossless, which keeps every colour";
        settings.chroma444 = t.chroma == "444";
    }
    if (!t.blend.empty()) {
        const auto blend = parseOnOff(t.blend);
        if (!blend) return "--record-blend: '" + t.blend + "' is not on or off";
        settings.blend = *blend;
    }
    // At the show's own rate every output frame is one show frame: nothing to mix.
    if (settings.blend && !settings.fps)
        return "--record-blend on needs a constant rate: give --record-fps";
    if (const auto problem = recordLimitProblem(settings)) return "--record: " + *problem;
    return settings;
}

// The files the run reads and writes, told apart by what they are, not by how they are spelled:
// an output that would overwrite the music, or two outputs that would write one file, are refused
// before anything is written, and so is an output that names a folder.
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
    if (options.captureDir) outputs.push_back({"--capture", *options.captureDir});
    return sharedFileRefusal({{"the show's music", "music.dat"}}, outputs);
}

// Which front ends take each option: an option a front end cannot honour is refused, never
// accepted and ignored. Options not listed here are taken by every front end.
enum Face : unsigned { kWindow = 1, kTerminal = 2, kHeadless = 4 };
struct OptionFaces {
    const char* name;
    unsigned faces;
};
constexpr OptionFaces kOptionFaces[] = {
    // The files only virtual time can write in full: the sound as the card made it, and a video
    // at the show's own rate whatever the host's pace.
    {"--wav", kHeadless},
    {"--record", kHeadless},
    {"--record-fps", kHeadless},
    {"--record-size", kHeadless},
    {"--record-lossless", kHeadless},
    {"--record-quality", kHeadless},
    {"--record-speed", kHeadless},
    {"--record-chroma", kHeadless},
    {"--record-preset", kHeadless},
    {"--record-blend", kHeadless},
    // The terminal's drawing.
    {"--tty-colors", kTerminal},
    {"--tty-rate", kTerminal},
    {"--tty-status", kTerminal},
    // What a person watching can ask for.
    {"--status", kWindow | kTerminal},
    {"--pictures", kWindow | kTerminal},
    // The window's presentation.
    {"--fullscreen", kWindow},
    {"--scale", kWindow},
    {"--window-size", kWindow},
};

Face faceOf(const Options& options) {
    return options.headless ? kHeadless : options.tty ? kTerminal : kWindow;
}

std::string namesOf(unsigned faces) {
    std::string names;
    for (const auto& [face, name] :
         {std::pair{kWindow, "the window"}, {kTerminal, "--tty"}, {kHeadless, "--headless"}})
        if (faces & face) names += (names.empty() ? "" : " or ") + std::string(name);
    return names;
}

std::optional<std::string> faceRefusal(const CommandLine& app, const Options& options) {
    const Face face = faceOf(options);
    for (const OptionFaces& option : kOptionFaces)
        if (app.given(option.name) && !(option.faces & face))
            return std::string(option.name) + " works only with " + namesOf(option.faces) +
                   ", not with " + namesOf(face);
    return std::nullopt;
}

constexpr std::pair<std::string_view, TerminalColours> kColourNames[] = {
    {"true", TerminalColours::TrueColour}, {"256", TerminalColours::Palette256},
    {"16", TerminalColours::Sixteen},      {"8", TerminalColours::Eight},
    {"none", TerminalColours::None},
};

// --tty-rate: "unlimited", or bytes a second with an optional k (1000) or M (1000000).
std::optional<std::int64_t> parseRate(const std::string& text) {
    if (text == "unlimited") return kUnlimitedRate;
    std::string_view digits = text;
    std::int64_t unit = 1;
    if (digits.ends_with('k')) unit = 1'000;
    if (digits.ends_with('M')) unit = 1'000'000;
    if (unit != 1) digits.remove_suffix(1);
    // Below a kilobyte a second not even one cell a frame gets through.
    const auto value = parseDecimalNumber(digits, 1'000.0 / unit, 1e10 / unit);
    if (!value) return std::nullopt;
    return static_cast<std::int64_t>(*value * unit);
}

}  // namespace

std::optional<Motion> motionNamed(std::string_view name) {
    if (name == "exact") return Motion::Exact;
    if (name == "smooth") return Motion::Smooth;
    return std::nullopt;
}

namespace {

std::string sceneList(const std::vector<std::string_view>& sceneNames) {
    std::string list;
    for (std::string_view name : sceneNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

}  // namespace

// A scene's name, a time of the show as m:ss (the first frame at or after it), or a frame number.
std::optional<StartAt> parseStartAt(const std::string& text,
                                    const std::vector<std::string_view>& sceneNames) {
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
                                        const std::vector<std::string_view>& sceneNames) {
    Options options;
    CommandLine app("ntcarn", kDescription, true);
    app.addVersion(ntcarn::versionText("ntcarn"));
    app.addFooter(controlKeysHelp());
    std::string seed, keys, frames, scene;
    app.addFlag("--headless", &options.headless, "No window and no audio device; virtual time");
    app.addFlag(
        "--tty", &options.tty,
        "Real time in this terminal: the picture in character cells, sound as in the window");
    app.addText("--seed", "N", &seed, "time() at start, for a reproducible run");
    app.addText("--keys", "LIST", &keys,
                "Keys for the setup screens: up,down,enter,esc,backspace,0-9,a-f");
    app.addText("--scene", "NAME", &scene, "Run one scene alone: " + sceneList(sceneNames));
    std::string startAt;
    app.addText("--start-at", "WHEN", &startAt,
                "Start watching at a scene's start, a time m:ss or a frame number");
    app.addText("--capture", "DIR", &options.captureDir, "Write frames as PNG files into DIR");
    app.addText("--frames", "LIST", &frames, "Frames to capture: N, A-B or A-B:S, comma-separated");
    app.addText("--wav", "FILE", &options.wavPath,
                "Write the sound card's output to a WAV file (headless)");
    app.addText("--trace", "FILE", &options.tracePath,
                "Write scene, mode, music and exit events as JSON lines");
    std::string scale;
    RecordTexts record;
    app.addText("--record", "FILE", &record.path,
                "Write the run as an MP4 video with its sound (headless)");
    app.addText(
        "--record-fps", "RATE", &record.fps,
        "A constant video rate instead of the show's own, 24 to 240: N or N/D (60000/1001)");
    app.addText("--record-size", "WxH", &record.size,
                "The video's size, WxH, both even (1440x1080)");
    app.addFlag("--record-lossless", &record.lossless, "Exact RGB pixels, for editing");
    app.addText("--record-quality", "N", &record.quality,
                "x264's constant rate factor, 0 (best) to 51 (smallest); 18");
    app.addText("--record-speed", "NAME", &record.speed,
                "x264's preset, ultrafast to placebo: slower is smaller; veryfast");
    app.addText("--record-chroma", "420|444", &record.chroma,
                "444 keeps the colour of every pixel (fine colour detail); 420");
    app.addText("--record-preset", "NAME", &record.preset,
                "web: 1920x1080, 60 fps blended, 48 kHz sound, for video sites");
    app.addText("--record-blend", "on|off", &record.blend,
                "At a constant rate, mix the two show frames around each frame (on with web)");
    std::string interpolation;
    app.addText("--interpolation", "NAME", &interpolation,
                "How the sound card reads samples between their bytes: nearest, linear or cubic "
                "(for listening); without it, the card's own");
    std::string ttyColours, ttyRate;
    app.addText("--tty-colors", "true|256|16|8|none", &ttyColours,
                "The terminal's colours, instead of what it says it has");
    app.addText("--tty-rate", "BYTES", &ttyRate,
                "Bytes a second the terminal may take: N, Nk, NM or unlimited (unlimited on a "
                "local terminal, 1M over ssh)");
    app.addFlag("--tty-status", &options.status,
                "A status line under the terminal's picture: the scene, the time, the keys");
    app.addFlag("--status", &options.status,
                "A status line (the window's title, the terminal's last row): the scene, the "
                "show's time, paused or playing; i turns it on and off");
    app.addText("--pictures", "DIR", &options.picturesDir,
                "Where the s key saves the picture on screen (the pictures folder's ntcarn)");
    std::string look, motion;
    app.addText("--look", "sharp|vga", &look,
                "sharp: the exact pixels; vga: as the VGA monitor showed them, its scanned lines "
                "and soft dots (the window, sixels, --record; v switches)");
    app.addFlag("--fullscreen", &options.fullscreen, "Start in full screen (Alt+Enter toggles)");
    app.addText("--scale", "N", &scale, "Window size as a multiple of 320 x 240, 1 to 16");
    std::string windowSize;
    app.addText("--window-size", "WxH", &windowSize, "Window size in pixels, such as 1280x800");
    if (const auto problem = app.parse(argc, argv))
        return problem->empty() ? 0 : badOption(*problem);
    // An option given with an empty value is a mistake (often an unset shell variable), not an
    // option left out.
    for (const char* name :
         {"--seed",         "--keys",          "--scene",         "--start-at",
          "--capture",      "--frames",        "--wav",           "--trace",
          "--record",       "--record-size",   "--record-fps",    "--record-quality",
          "--record-speed", "--record-chroma", "--record-preset", "--record-blend",
          "--scale",        "--window-size",   "--interpolation", "--tty-colors",
          "--tty-rate",     "--pictures",      "--look"}) {
        if (app.givenEmpty(name)) return badOption(std::string(name) + " needs a value");
    }
    for (const std::string& arg : app.extras()) {
        if (arg.rfind("--", 0) == 0) return badOption("unknown option " + arg);
        options.dosArgs.push_back(arg);
    }
    if (!seed.empty()) {
        const auto value = parseWholeNumber(seed, 0, 0xFFFFFFFF);
        if (!value) return badOption("--seed: " + wholeNumberProblem(seed, 0, 0xFFFFFFFF));
        options.seed = static_cast<std::uint32_t>(*value);
    }
    if (!scale.empty()) {
        const auto value = parseWholeNumber(scale, 1, 16);
        if (!value) return badOption("--scale: " + wholeNumberProblem(scale, 1, 16));
        options.scale = static_cast<int>(*value);
    }
    if (!windowSize.empty()) {
        std::string problem;
        options.windowSize = parseSize(windowSize, false, &problem);
        if (!options.windowSize) return badOption("--window-size: " + problem);
        if (!scale.empty()) return badOption("--window-size and --scale exclude each other");
    }
    if (!interpolation.empty()) {
        // The kit's names for its ways of reading samples (sound::interpolationNames).
        if (interpolation != "nearest" && interpolation != "linear" && interpolation != "cubic")
            return badOption("--interpolation: '" + interpolation +
                             "' is not nearest, linear or cubic");
        options.interpolation = interpolation;
    }
    if (!look.empty()) {
        const auto named = lookNamed(look);
        if (!named) return badOption("--look: '" + look + "' is not " + std::string(kLookNames));
        options.look = *named;
    }
    if (!motion.empty()) {
        const auto named = motionNamed(motion);
        if (!named)
            return badOption("--motion: '" + motion + "' is not " + std::string(kMotionNames));
        options.motion = *named;
    }
    if (!ttyColours.empty()) {
        for (const auto& [name, colours] : kColourNames)
            if (name == ttyColours) options.ttyColours = colours;
        if (!options.ttyColours)
            return badOption("--tty-colors: '" + ttyColours + "' is not true, 256, 16, 8 or none");
    }
    if (!ttyRate.empty()) {
        options.ttyRate = parseRate(ttyRate);
        if (!options.ttyRate)
            return badOption("--tty-rate: '" + ttyRate +
                             "' is not unlimited or a rate of at least 1000 bytes a second, "
                             "such as 250k or 1.2M");
    }
    if (!keys.empty()) {
        auto parsed = parseKeys(keys);
        if (!parsed)
            return badOption("--keys: '" + keys +
                             "' is not a list of up, down, enter, esc, backspace, 0-9, a-f");
        options.keys = std::move(*parsed);
    }
    if (!frames.empty()) {
        auto parsed = FrameList::parse(frames);
        if (!parsed)
            return badOption("--frames: '" + frames + "' is not a list of N, A-B or A-B:S");
        options.frames = *parsed;
    }
    if (!scene.empty()) {
        if (std::find(sceneNames.begin(), sceneNames.end(), scene) == sceneNames.end())
            return badOption("unknown scene '" + scene + "'; the scenes are " +
                             sceneList(sceneNames));
        options.scene = scene;
    }
    if (!startAt.empty()) {
        options.startAt = parseStartAt(startAt, sceneNames);
        if (!options.startAt)
            return badOption("--start-at: '" + startAt + "' is not a scene (" +
                             sceneList(sceneNames) + "), a time m:ss or a frame number");
    }
    if (!record.path.empty()) {
        auto settings = readRecordSettings(record);
        if (auto* problem = std::get_if<std::string>(&settings)) return badOption(*problem);
        options.record = std::get<RecordSettings>(std::move(settings));
        options.record->look = options.look;
        // The whole show opens with the first scene's picture before any scene starts.
        if (!options.scene && !sceneNames.empty())
            options.record->openingChapter = std::string(sceneNames.front());
    } else if (!record.fps.empty() || !record.size.empty() || record.lossless ||
               !record.quality.empty() || !record.speed.empty() || !record.chroma.empty() ||
               !record.preset.empty() || !record.blend.empty()) {
        return badOption("the --record-... options need --record");
    }
    if (options.tty && options.headless)
        return badOption("--tty and --headless exclude each other");
    if (options.startAt && (options.wavPath || options.record))
        return badOption("--start-at does not go with --wav or --record, which hold a whole run");
    if (const auto refusal = faceRefusal(app, options)) return badOption(*refusal);
    if (!frames.empty() && !options.captureDir) return badOption("--frames needs --capture");
    if (const auto refusal = outputsRefusal(options)) return badOption(*refusal);
    // The seed is decided once, so that everything the run does again (a start at a later
    // moment, a recording's length) meets the same chances.
    if (!options.seed) options.seed = static_cast<std::uint32_t>(std::time(nullptr));
    return options;
}

machine::MachineConfig machineConfig(const Options& options) {
    machine::MachineConfig config;
    config.virtualTime = options.headless;
    config.paced = !options.headless;
    config.seed = options.seed.value_or(0);
    config.scriptedKeys = options.keys;
    config.answeredAlone = options.startAt.has_value();
    return config;
}

}  // namespace frontend
