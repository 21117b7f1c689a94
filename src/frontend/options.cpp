#include "frontend/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace frontend {

namespace {

constexpr const char* kDescription =
    "ntcarn plays the 1996 demo show Nightcarnival. It reads music.dat from the current\n"
    "directory. Arguments without \"--\" go to the show itself (/ver prints its build report).";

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

// --record-size WxH: both even, from a postage stamp to 8K.
std::optional<std::pair<int, int>> parseSize(const std::string& text) {
    int width = 0, height = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &extra) != 3 || x != 'x')
        return std::nullopt;
    for (const int side : {width, height})
        if (side < 16 || side > 8192 || side % 2 != 0) return std::nullopt;
    return std::pair{width, height};
}

std::string sceneList(const std::vector<std::string_view>& sceneNames) {
    std::string list;
    for (std::string_view name : sceneNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

}  // namespace

std::variant<Options, int> parseOptions(int argc, const char* const* argv,
                                        const std::vector<std::string_view>& sceneNames) {
    Options options;
    CLI::App app(kDescription, "ntcarn");
    app.allow_extras();
    app.set_help_flag("--help", "Print this usage and exit");
    std::string seed, keys, frames, scene;
    app.add_flag("--headless", options.headless, "No window and no audio device; virtual time");
    app.add_flag(
        "--tty", options.tty,
        "Real time in this terminal: the picture in character cells, sound as in the window");
    app.add_option("--seed", seed, "time() at start, for a reproducible run (headless)");
    app.add_option("--keys", keys,
                   "Keys for the setup screens: up,down,enter,esc,backspace,0-9,a-f");
    app.add_option("--scene", scene, "Run one scene alone: " + sceneList(sceneNames));
    app.add_option("--capture", options.captureDir,
                   "Write frames as PNG files into DIR (headless)");
    app.add_option("--frames", frames, "Frames to capture: N, A-B or A-B:S, comma-separated");
    app.add_option("--wav", options.wavPath,
                   "Write the sound card's output to a WAV file (headless)");
    app.add_option("--trace", options.tracePath,
                   "Write scene, mode, music and exit events as JSON lines");
    std::string recordPath, recordSize;
    std::optional<int> recordFps;
    bool recordLossless = false;
    app.add_option("--record", recordPath,
                   "Write the run as an MP4 video with its sound (headless)");
    app.add_option("--record-fps", recordFps, "A constant video rate instead of the show's own")
        ->check(CLI::Range(24, 240));
    app.add_option("--record-size", recordSize, "The video's size, WxH, both even (1440x1080)");
    app.add_flag("--record-lossless", recordLossless, "Exact RGB pixels, for editing");
    app.add_flag("--fullscreen", options.fullscreen, "Start in full screen (Alt+Enter toggles)");
    app.add_option("--scale", options.scale, "Window size as a multiple of 320 x 240")
        ->check(CLI::Range(1, 16));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        return badOption(error.what());
    }
    // An option given with an empty value is a mistake (often an unset shell variable), not an
    // option left out.
    for (const char* name : {"--seed", "--keys", "--scene", "--capture", "--frames", "--wav",
                             "--trace", "--record", "--record-size"}) {
        const auto given = app.get_option(name)->results();
        if (!given.empty() && given.back().empty())
            return badOption(std::string(name) + " needs a value");
    }
    for (const std::string& arg : app.remaining()) {
        if (arg.rfind("--", 0) == 0) return badOption("unknown option " + arg);
        options.dosArgs.push_back(arg);
    }
    if (!seed.empty()) {
        try {
            std::size_t used = 0;
            const unsigned long long value = std::stoull(seed, &used);
            if (used != seed.size() || value > 0xFFFFFFFFull || seed[0] == '-')
                throw std::out_of_range(seed);
            options.seed = static_cast<std::uint32_t>(value);
        } catch (const std::exception&) {
            return badOption("--seed takes a whole number from 0 to 4294967295, not '" + seed +
                             "'");
        }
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
    if (!recordPath.empty()) {
        options.record = RecordSettings{recordPath};
        options.record->fps = recordFps;
        options.record->lossless = recordLossless;
        if (!recordSize.empty()) {
            const auto size = parseSize(recordSize);
            if (!size)
                return badOption("--record-size: '" + recordSize +
                                 "' is not WxH with both sides even, 16 to 8192");
            std::tie(options.record->width, options.record->height) = *size;
        }
    } else if (recordFps || !recordSize.empty() || recordLossless) {
        return badOption("--record-fps, --record-size and --record-lossless need --record");
    }
    if (!options.headless) {
        for (const auto& [given, name] : {std::pair{options.captureDir.has_value(), "--capture"},
                                          {options.wavPath.has_value(), "--wav"},
                                          {options.record.has_value(), "--record"},
                                          {options.seed.has_value(), "--seed"},
                                          {!frames.empty(), "--frames"}})
            if (given) return badOption(std::string(name) + " needs --headless");
    } else if (options.fullscreen || app.count("--scale") > 0) {
        return badOption("--fullscreen and --scale need a window; leave out --headless");
    }
    if (options.tty && options.headless)
        return badOption("--tty and --headless exclude each other");
    if (options.tty && (options.fullscreen || app.count("--scale") > 0))
        return badOption("--fullscreen and --scale need a window; leave out --tty");
    if (!frames.empty() && !options.captureDir) return badOption("--frames needs --capture");
    return options;
}

}  // namespace frontend
