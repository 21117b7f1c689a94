/*
 * Turns the command line into an Options value, or into the exit status the program should end
 * with. CommandLine fills flags and text straight into variables; values that need converting
 * arrive as strings and are parsed and range-checked one by one afterwards. Checks across options
 * follow, first which front end takes what, then what depends on what, and last the output paths,
 * the one step that looks at the file system. The first problem found ends the parse with one
 * message on standard error and status 2.
 */
#include "frontend/options.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "frontend/cli/command_line.h"
#include "frontend/cli/numbers.h"
#include "frontend/files/output_file.h"
#include "ntcarn_version.h"

namespace frontend {

namespace {

constexpr const char* kDescription =
    "ntcarn plays the 1996 demo show Nightcarnival. It reads music.dat from the current\n"
    "directory. Arguments without \"--\" go to the show itself (/ver prints its build report).";

// Splits at commas and gives up on the whole list at the first name keyFromName does not know, so
// a typo cannot leave a shorter list of keys behind. Order and repeats are kept: "down,down,enter"
// gives three keys. A comma at the very end adds no empty name, because getline finds nothing
// after it.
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

// Returns the status as well as printing, so that parseOptions can write "return badOption(...)"
// and end with the int side of its variant.
int badOption(const std::string& message) {
    std::cerr << "ntcarn: " << message << "\nRun 'ntcarn --help' for usage.\n";
    return 2;
}

// --record-size WxH: both even, from a postage stamp to 8K.
std::optional<std::pair<int, int>> parseSize(const std::string& text) {
    // Only the first x splits the text: "1440x1080" gives 1440 and 1080, while in "16x16x16" the
    // height's text is "16x16".
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto width = parseWholeNumber(std::string_view(text).substr(0, x), 16, 8192);
    const auto height = parseWholeNumber(std::string_view(text).substr(x + 1), 16, 8192);
    // The range check alone would let 1441 through; the remainder test refuses it. Zero needs no
    // test of its own, since the lower bound is 16.
    if (!width || !height || *width % 2 != 0 || *height % 2 != 0) return std::nullopt;
    return std::pair{static_cast<int>(*width), static_cast<int>(*height)};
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
        // With an error code is_directory does not throw, and a path that does not exist yet
        // simply counts as no folder, so a new file name passes.
        std::error_code error;
        if (std::filesystem::is_directory(output.path, error))
            return output.role + ": " + output.path + " is a folder; name a file in it";
    }
    // Added only after the loop, because this one is meant to name a folder and would be refused
    // there. It still takes part in the comparison with the music and the other outputs.
    if (options.captureDir) outputs.push_back({"--capture", *options.captureDir});
    return sharedFileRefusal({{"the show's music", "music.dat"}}, outputs);
}

// Which front ends take each option: an option a front end cannot honour is refused, never
// accepted and ignored. Options not listed here are taken by every front end.
enum Face : unsigned { kWindow = 1, kTerminal = 2, kHeadless = 4 };
// The faces field is a set of Face bits; an option that two front ends take would have both bits
// joined with |.
struct OptionFaces {
    const char* name;
    unsigned faces;
};
constexpr OptionFaces kOptionFaces[] = {
    // A reproducible run, and the files only virtual time can write in full.
    {"--seed", kHeadless},
    {"--capture", kHeadless},
    {"--frames", kHeadless},
    {"--wav", kHeadless},
    {"--record", kHeadless},
    {"--record-fps", kHeadless},
    {"--record-size", kHeadless},
    {"--record-lossless", kHeadless},
    // The window's presentation.
    {"--fullscreen", kWindow},
    {"--scale", kWindow},
};

// Headless is looked at first, so with both flags set it would win; parseOptions has refused that
// pair before this is asked.
Face faceOf(const Options& options) {
    return options.headless ? kHeadless : options.tty ? kTerminal : kWindow;
}

// Builds the wording for a refusal from the bits: kWindow | kTerminal, which is 3, gives "the
// window or --tty", and a single bit gives just its own name.
std::string namesOf(unsigned faces) {
    std::string names;
    for (const auto& [face, name] :
         {std::pair{kWindow, "the window"}, {kTerminal, "--tty"}, {kHeadless, "--headless"}})
        if (faces & face) names += (names.empty() ? "" : " or ") + std::string(name);
    return names;
}

// Goes by whether the option was given, not by its value, so flags and text options are treated
// alike. With --tty and --scale 2 the masks are 2 and 1, which share no bit, and the answer is
// "--scale works only with the window, not with --tty". When several options do not fit, the first
// in table order is named.
std::optional<std::string> faceRefusal(const CommandLine& app, const Options& options) {
    const Face face = faceOf(options);
    for (const OptionFaces& option : kOptionFaces)
        if (app.given(option.name) && !(option.faces & face))
            return std::string(option.name) + " works only with " + namesOf(option.faces) +
                   ", not with " + namesOf(face);
    return std::nullopt;
}

// Serves both the help text of --scene and the message for an unknown scene, so the two show the
// same names in the same order.
std::string sceneList(const std::vector<std::string_view>& sceneNames) {
    std::string list;
    for (std::string_view name : sceneNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

}  // namespace

// Returns the options, or an int when the program should stop at once with that status.
// CommandLine is handed the addresses of locals and of fields of options, so none of them may be
// read before app.parse has run.
std::variant<Options, int> parseOptions(int argc, const char* const* argv,
                                        const std::vector<std::string_view>& sceneNames) {
    Options options;
    CommandLine app("ntcarn", kDescription, true);
    app.addVersion(ntcarn::versionLine("ntcarn"));
    // These stay text until after the parse so that a bad value can be quoted in the message.
    // Below, an empty string means the option was not given.
    std::string seed, keys, frames, scene;
    app.addFlag("--headless", &options.headless, "No window and no audio device; virtual time");
    app.addFlag(
        "--tty", &options.tty,
        "Real time in this terminal: the picture in character cells, sound as in the window");
    app.addText("--seed", "N", &seed, "time() at start, for a reproducible run (headless)");
    app.addText("--keys", "LIST", &keys,
                "Keys for the setup screens: up,down,enter,esc,backspace,0-9,a-f");
    app.addText("--scene", "NAME", &scene, "Run one scene alone: " + sceneList(sceneNames));
    app.addText("--capture", "DIR", &options.captureDir,
                "Write frames as PNG files into DIR (headless)");
    app.addText("--frames", "LIST", &frames, "Frames to capture: N, A-B or A-B:S, comma-separated");
    app.addText("--wav", "FILE", &options.wavPath,
                "Write the sound card's output to a WAV file (headless)");
    app.addText("--trace", "FILE", &options.tracePath,
                "Write scene, mode, music and exit events as JSON lines");
    std::string recordPath, recordSize, recordFps, scale;
    bool recordLossless = false;
    app.addText("--record", "FILE", &recordPath,
                "Write the run as an MP4 video with its sound (headless)");
    app.addText("--record-fps", "N", &recordFps,
                "A constant video rate instead of the show's own, 24 to 240");
    app.addText("--record-size", "WxH", &recordSize,
                "The video's size, WxH, both even (1440x1080)");
    app.addFlag("--record-lossless", &recordLossless, "Exact RGB pixels, for editing");
    app.addFlag("--fullscreen", &options.fullscreen, "Start in full screen (Alt+Enter toggles)");
    app.addText("--scale", "N", &scale, "Window size as a multiple of 320 x 240, 1 to 16");
    // Three outcomes: no problem carries on, an empty message ends the run with status 0, and a
    // message with text is a mistake and gives 2.
    if (const auto problem = app.parse(argc, argv))
        return problem->empty() ? 0 : badOption(*problem);
    // An option given with an empty value is a mistake (often an unset shell variable), not an
    // option left out.
    for (const char* name : {"--seed", "--keys", "--scene", "--capture", "--frames", "--wav",
                             "--trace", "--record", "--record-size", "--record-fps", "--scale"}) {
        // Without this check the empty() tests below would take --seed "" for no seed at all and
        // carry on silently.
        if (app.givenEmpty(name)) return badOption(std::string(name) + " needs a value");
    }
    // What the parser did not recognise. The rfind at position 0 is a prefix test: "--foo" is
    // refused as a mistyped option, while "/ver" is passed on in the order given.
    for (const std::string& arg : app.extras()) {
        if (arg.rfind("--", 0) == 0) return badOption("unknown option " + arg);
        options.dosArgs.push_back(arg);
    }
    if (!seed.empty()) {
        // The upper bound is the largest 32-bit value, so the narrowing cast below loses nothing.
        const auto value = parseWholeNumber(seed, 0, 0xFFFFFFFF);
        if (!value) return badOption("--seed: " + wholeNumberProblem(seed, 0, 0xFFFFFFFF));
        options.seed = static_cast<std::uint32_t>(*value);
    }
    if (!scale.empty()) {
        const auto value = parseWholeNumber(scale, 1, 16);
        if (!value) return badOption("--scale: " + wholeNumberProblem(scale, 1, 16));
        options.scale = static_cast<int>(*value);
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
        // The name must match exactly, including case; the message lists the valid ones.
        if (std::find(sceneNames.begin(), sceneNames.end(), scene) == sceneNames.end())
            return badOption("unknown scene '" + scene + "'; the scenes are " +
                             sceneList(sceneNames));
        options.scene = scene;
    }
    if (!recordPath.empty()) {
        // Starts from the path alone; rate and size keep the defaults of RecordSettings unless
        // their options were given.
        options.record = RecordSettings{recordPath};
        if (!recordFps.empty()) {
            const auto fps = parseWholeNumber(recordFps, 24, 240);
            if (!fps) return badOption("--record-fps: " + wholeNumberProblem(recordFps, 24, 240));
            options.record->fps = static_cast<int>(*fps);
        }
        options.record->lossless = recordLossless;
        if (!recordSize.empty()) {
            const auto size = parseSize(recordSize);
            if (!size)
                return badOption("--record-size: '" + recordSize +
                                 "' is not WxH with both sides even, 16 to 8192");
            // Assigns both sides from the pair in one go; the size was checked as a whole, so
            // width and height change together or not at all.
            std::tie(options.record->width, options.record->height) = *size;
        }
    } else if (!recordFps.empty() || !recordSize.empty() || recordLossless) {
        // Without a recording these would have no effect, so they are refused instead of being
        // dropped. Values are not checked here, only that one was given.
        return badOption("--record-fps, --record-size and --record-lossless need --record");
    }
    // Must come before faceRefusal, which asks faceOf for a single front end and would treat the
    // pair as headless.
    if (options.tty && options.headless)
        return badOption("--tty and --headless exclude each other");
    // Comes before the --frames check so that the more basic mistake is named: --frames 5 in the
    // window is told that it works only with --headless, not that it lacks --capture.
    if (const auto refusal = faceRefusal(app, options)) return badOption(*refusal);
    if (!frames.empty() && !options.captureDir) return badOption("--frames needs --capture");
    if (const auto refusal = outputsRefusal(options)) return badOption(*refusal);
    return options;
}

}  // namespace frontend
