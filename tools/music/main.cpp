// ntcarn-music: turns tracker modules into the show's module images, inspects images, and plays
// them through the same kit, card emulation and players as the show, to a WAV file or live.
//
//   ntcarn-music convert IN OUT        S3M, MOD or MTM file -> image (music.dat); --separation
//   ntcarn-music info IMAGE            header, instruments, order list, the loader's verdict
//   ntcarn-music render IMAGE OUT.wav  offline: --card, --rate, --mode, --seconds, --trace
//   ntcarn-music play IMAGE            in real time: runs ntcarn-music-play, which sits beside it

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "card_options.h"
#include "frontend/cli/command_line.h"
#include "frontend/cli/numbers.h"
#include "frontend/files/exit_codes.h"
#include "frontend/files/output_file.h"
#include "frontend/files/stop_signals.h"
#include "frontend/files/wav_file.h"
#include "machine/pulled_audio_out.h"
#include "music/convert.h"
#include "music/music_file.h"
#include "music/session.h"
#include "ntcarn_version.h"
#include "sound/image_builder.h"
#include "sound/kit.h"
#include "sound/kit_state.h"
#include "sound/module_image.h"
#include "sound/song_level.h"

namespace {

using namespace music;

constexpr int exitBadInput = 2;
constexpr double longestPassSeconds = 3600;  // a guard: one pass of any real song is shorter

// An output that is the input, or another output, would destroy what the command reads or
// writes: refused before anything is written, by what the names lead to rather than how they are
// spelled. So is an output that names a folder: bad input like a bad option, known before the
// command starts, and refused with the same exit code as in ntcarn.
void refuseSharedFiles(const std::vector<frontend::NamedFile>& inputs,
                       const std::vector<frontend::NamedFile>& outputs) {
    for (const frontend::NamedFile& output : outputs) {
        std::error_code error;
        if (std::filesystem::is_directory(output.path, error))
            throw std::runtime_error(output.role + ": " + output.path +
                                     " is a folder; name a file in it");
    }
    if (const auto refusal = frontend::sharedFileRefusal(inputs, outputs))
        throw std::runtime_error(*refusal);
}

int convert(const std::string& in, const std::string& out, const ConvertOptions& options) {
    refuseSharedFiles({{"the module", in}}, {{"the image", out}});
    const frontend::StopSignals stopSignals;
    const Converted converted =
        convertModule(readFile(in, kLargestModuleBytes, "tracker module"), options);
    const std::vector<std::uint8_t> image = sound::buildModuleImage(converted.contents);
    // The last word is the loader's: an image the show would refuse is never written.
    if (const std::string refusal = loaderRefusal(image); !refusal.empty())
        throw std::runtime_error(in + " converts into an image the show refuses (" + refusal +
                                 "); nothing was written");
    // Converting takes a moment; a signal during it leaves nothing behind.
    if (frontend::StopSignals::caught()) return frontend::StopSignals::exitCode();
    writeFile(out, image);
    for (const std::string& w : converted.warnings) std::cerr << "note: " << w << "\n";
    // The image may go to standard output itself; then the summary goes to the terminal.
    std::ostream& summary = out == frontend::kStandardOutputName ? std::cerr : std::cout;
    summary << in << ": " << converted.format << ", " << converted.contents.numChannels
            << " channels, " << converted.contents.orders.size() << " positions, "
            << converted.contents.patterns.size() << " pattern blocks, "
            << converted.contents.instruments.size() << " instruments -> " << out << " ("
            << image.size() << " bytes)\n";
    return 0;
}

// The level the cards play the song at, and what sets it.
void printLevel(sound::ModuleType type, const sound::ImageHeader& header) {
    const sound::SongLevel level =
        sound::songLevel(type, header.numChannels, header.masterMultiplier);
    std::string cause;
    if (type != sound::ModuleType::S3m)
        cause = "256 / " + std::to_string(header.numChannels) + " channels, within 32 to 128";
    else if (level.fromImage)
        cause = "the song's master multiplier";
    else
        cause = "the image keeps no master multiplier: the usual one";
    std::printf("level       %d (%s): one full-volume channel at %.3f of full scale, %.1f dBFS\n",
                level.multiplier, cause.c_str(), level.channelShare,
                20 * std::log10(level.channelShare));
}

void printHeader(const sound::ImageHeader& header) {
    static const char* types[] = {"S3M-type", "MOD-type", "MTM-type"};
    const std::optional<sound::ModuleType> type = sound::moduleTypeOf(header.mpID);
    std::cout << "type        " << header.mpID
              << (type ? std::string(" (") + types[static_cast<int>(*type)] + ")" : " (unknown)")
              << "\n"
              << "positions   " << header.songLength << "\ninstruments " << header.numInstruments
              << "\npatterns    " << header.numPatterns << "\nchannels    " << header.numChannels
              << "\nflags       " << header.flags << "\nspeed/tempo " << int(header.initialSpeed)
              << " / " << int(header.initialTempo) << "\npanning    ";
    for (int c = 0; c < header.numChannels && c < sound::maxChannels; ++c)
        std::cout << " " << int(header.channelPanning[c]);
    std::cout << "\n";
    if (type) printLevel(*type, header);
}

// As much of the order list and the records as the image holds: a damaged image is shown too.
void printOrders(const sound::ModuleImageReader& image, const sound::ImageHeader& header) {
    std::cout << "orders     ";
    const std::size_t orders = sound::ModuleImageReader::ordersOffset();
    for (std::size_t i = 0; i < header.songLength && image.fits(orders + i, 1); ++i)
        std::cout << " " << int(image.u8(orders + i));
    std::cout << "\n";
}

// The instruments that hold a sample, by their number in the song; the empty records (which
// trackers often fill with a text instead) are counted, not listed.
void printRecords(const sound::ModuleImageReader& image, const sound::ImageHeader& header) {
    std::cout
        << " #  name                       length loopStart loopEnd loop vol c2Rate finetune\n";
    std::size_t empty = 0;
    for (std::size_t i = 0; i < header.numInstruments; ++i) {
        const std::optional<sound::ImageRecord> r =
            image.record(sound::ModuleImageReader::recordOffset(header, i));
        if (!r) break;
        if (r->length == 0) {
            ++empty;
            continue;
        }
        std::printf("%2d  %-24.24s %7u %9u %7u %4u %3u %6u %8u\n", static_cast<int>(i + 1),
                    r->name.c_str(), r->length, r->loopStart, r->loopEnd, r->looping, r->volume,
                    r->c2Rate, r->finetune);
    }
    if (empty > 0) std::printf("    (%zu records without a sample not listed)\n", empty);
}

// How long one pass of the song plays, on the silent card: until a row comes round again (or an
// hour, which no song reaches).
double passSeconds(const std::vector<std::uint8_t>& image) {
    machine::PulledAudioOut out;
    PassWatch pass;
    bool passDone = false;
    KitSession session(
        out, {sound::cards::firstCardOf(sound::cards::DeviceId::NoSound)}, image,
        [&](const sound::TickTrace& t) { passDone = passDone || pass.seenAgain(t); });
    const machine::AudioFormat format = session.card().format();
    constexpr std::size_t blockFrames = 256;
    std::vector<std::uint8_t> block(blockFrames * format.bytesPerFrame());
    std::int64_t done = 0;
    const auto limit = static_cast<std::int64_t>(longestPassSeconds * format.rate);
    while (!passDone && done < limit) {
        session.card().render(block.data(), blockFrames);
        done += blockFrames;
    }
    return static_cast<double>(done) / format.rate;
}

// A module image, or the one line that says what the file is instead and how to make an image of
// it: a raw module's bytes read as an image are pages of nonsense and then a refusal.
std::vector<std::uint8_t> readImage(const std::string& path) {
    std::vector<std::uint8_t> image = readImageFile(path);
    if (const std::string problem = notAnImageProblem(image, path); !problem.empty())
        throw std::runtime_error(problem);
    return image;
}

int info(const std::string& path) {
    const std::vector<std::uint8_t> image = readImage(path);
    const sound::ModuleImageReader reader(image);
    const std::optional<sound::ImageHeader> header = reader.header();
    if (!header) throw std::runtime_error(path + " is shorter than an image header");
    const std::string title = reader.title();
    std::cout << "title       " << (title.empty() ? "(none kept in the image)" : title) << "\n";
    printHeader(*header);
    printOrders(reader, *header);
    printRecords(reader, *header);
    std::cout.flush();
    // The kit's loader has the last word; a refusal ends here with its error line.
    const double seconds = passSeconds(image);
    std::cout << "one pass    " << frontend::clockText(seconds) << " ("
              << static_cast<int>(std::lround(seconds * 10)) / 10.0 << " s)\n";
    std::cout << "loader      the image is valid\n";
    return 0;
}

void writeTraceLine(std::ostream& out, const sound::TickTrace& t, int channels) {
    out << t.position << '\t' << t.row << '\t' << t.tick << '\t' << t.speed << '\t' << t.tempo;
    for (int c = 0; c < channels; ++c) {
        const sound::ChannelTrace& ch = t.channels[c];
        out << '\t' << ch.note << ' ' << ch.instrument << ' ' << ch.period << ' ' << ch.volume
            << ' ' << ch.panning;
    }
    out << '\n';
}

struct RenderOptions : PlaybackOptions {
    std::string tracePath;
};

// The card's output level over the render, and how much of it the limiter had to hold back.
void printOutputLevel(std::FILE* to, const sound::OutputStage& output, std::int64_t samples) {
    const double peakDb = output.peak() > 0 ? 20 * std::log10(output.peak() / 32768.0) : -HUGE_VAL;
    const double limitedPercent =
        samples > 0 ? 100.0 * static_cast<double>(output.limitedSamples()) / samples : 0;
    std::fprintf(to, "peak %.1f dBFS, limiter touched %llu of %lld samples (%.3f %%)\n", peakDb,
                 static_cast<unsigned long long>(output.limitedSamples()),
                 static_cast<long long>(samples), limitedPercent);
}

// The tick trace: a header line, then one line a tick, checked as it goes.
class TickTraceFile {
  public:
    explicit TickTraceFile(const std::string& path) : file_(path) {
        std::string error;
        if (!file_.open(&error)) throw OutputFailure(error);
        line_ << "position\trow\ttick\tspeed\ttempo\tchannels: note instrument period volume "
                 "panning\n";
        flushLine();
    }
    void write(const sound::TickTrace& t, int channels) {
        writeTraceLine(line_, t, channels);
        flushLine();
    }
    void finish(bool interrupted) {
        if (interrupted) {
            line_ << "interrupted\n";
            flushLine();
        }
        if (!error_.empty() || !file_.commit(&error_)) throw OutputFailure(error_);
    }

  private:
    void flushLine() {
        const std::string text = line_.str();
        line_.str({});
        if (error_.empty()) file_.write(text.data(), text.size(), &error_);
    }
    frontend::OutputFile file_;
    std::ostringstream line_;
    std::string error_;  // the first failed write
};

int render(const std::string& in, const std::string& outPath, const RenderOptions& options) {
    std::vector<frontend::NamedFile> outputs{{"the WAV file", outPath}};
    if (!options.tracePath.empty()) outputs.push_back({"--trace", options.tracePath});
    refuseSharedFiles({{"the module image", in}}, outputs);
    // Interrupted, the render stops at its next block and keeps what it has made.
    const frontend::StopSignals stopSignals;
    std::optional<TickTraceFile> traceFile;
    if (!options.tracePath.empty()) traceFile.emplace(options.tracePath);
    PassWatch pass;
    bool passDone = false;
    int channels = 0;
    machine::PulledAudioOut audio;
    KitSession session(audio, options.card, readImage(in), [&](const sound::TickTrace& t) {
        if (options.seconds == 0 && pass.seenAgain(t)) passDone = true;
        if (traceFile && !passDone) traceFile->write(t, channels);
    });
    channels = session.module().numChannels;
    const machine::AudioFormat format = session.card().format();
    // A WAV file's sizes are 32-bit: a length it cannot hold is refused before any sound is made,
    // not found out gigabytes later.
    const double bytesPerSecond = static_cast<double>(format.rate) * format.bytesPerFrame();
    if (options.seconds * bytesPerSecond > static_cast<double>(frontend::WavFile::maxDataBytes)) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "--seconds %g is %.1f GB of sound at %d Hz, %d channel%s, %d bits; a WAV "
                      "file holds at most 4 GiB, %s of it",
                      options.seconds, options.seconds * bytesPerSecond / 1e9, format.rate,
                      format.channels, format.channels == 1 ? "" : "s", format.bits,
                      frontend::clockText(static_cast<double>(frontend::WavFile::maxDataBytes) /
                                          bytesPerSecond)
                          .c_str());
        throw std::runtime_error(text);
    }
    frontend::WavFile wav(outPath);
    std::string error;
    if (!wav.open(format, &error)) throw OutputFailure(error);
    // Small blocks, so that one pass ends within a few milliseconds of the repeated row;
    // written out in pieces of 64 KB or less, few enough writes and few enough fresh pages.
    constexpr std::size_t blockFrames = 256, writeFrames = 16384;
    const std::size_t frameBytes = format.bytesPerFrame();
    // Rendered straight into one buffer that is written out when full; it is never cleared,
    // since every byte is rendered before it is written.
    const auto pending =
        std::make_unique_for_overwrite<std::uint8_t[]>((writeFrames + blockFrames) * frameBytes);
    std::size_t used = 0;
    auto flush = [&] {
        if (!wav.write(pending.get(), used, &error)) throw OutputFailure(error);
        used = 0;
    };
    const double limit = options.seconds > 0 ? options.seconds : longestPassSeconds;
    const auto totalFrames = static_cast<std::int64_t>(limit * format.rate);
    std::int64_t done = 0;
    while (done < totalFrames && !passDone && !frontend::StopSignals::caught()) {
        const std::size_t frames =
            static_cast<std::size_t>(std::min<std::int64_t>(blockFrames, totalFrames - done));
        done += static_cast<std::int64_t>(frames);
        session.card().render(pending.get() + used, frames);
        used += frames * frameBytes;
        if (used >= writeFrames * frameBytes) flush();
    }
    flush();
    const bool interrupted = frontend::StopSignals::caught() != 0;
    if (!wav.finish(&error)) throw OutputFailure(error);
    if (traceFile) traceFile->finish(interrupted);
    // The WAV file may be standard output itself; then the figures go beside it, to the terminal.
    std::FILE* report = outPath == frontend::kStandardOutputName ? stderr : stdout;
    if (interrupted) {
        const double seconds = static_cast<double>(done) / format.rate;
        std::fprintf(stderr, "ntcarn-music: interrupted at %s; %s holds the first %s\n",
                     frontend::clockText(seconds).c_str(), outPath.c_str(),
                     frontend::lengthText(seconds).c_str());
        return frontend::StopSignals::exitCode();
    }
    printOutputLevel(report, session.card().output(), done * format.channels);
    return 0;
}

// Live playing needs the audio and window libraries, which the other commands would otherwise
// load on every start; it lives in ntcarn-music-play, installed and built beside this program,
// and gets the arguments that follow "play" unchanged.
int runPlayer(int argc, char** argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string player = (error ? std::filesystem::path("ntcarn-music-play")
                                      : self.parent_path() / "ntcarn-music-play")
                                   .string();
    std::vector<char*> args{const_cast<char*>(player.c_str())};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    ::execv(player.c_str(), args.data());
    std::cerr << "ntcarn-music: cannot run " << player << " for play: " << std::strerror(errno)
              << "; `ntcarn-music render` writes the song to a WAV file instead\n";
    return exitBadInput;
}

struct Command {
    const char* name;
    const char* usage;  // after the command's name
    const char* does;   // in the list of commands
    const char* description;
};
constexpr Command kCommands[] = {
    {"convert", "[OPTION]... IN OUT", "an S3M, MOD or MTM file into a module image",
     "Converts an S3M, MOD or MTM module into a module image (a music.dat) that the show plays; "
     "what the show cannot play is dropped with a note."},
    {"info", "IMAGE", "a module image's header, instruments and order list, and whether it loads",
     "Shows a module image's header, the level it plays at, its instruments and order list, and "
     "whether the show's loader takes it."},
    {"render", "[OPTION]... IMAGE OUT", "a module image into a WAV file",
     "Renders a module image into a WAV file through the show's sound cards and players: one "
     "pass of the song, or --seconds of it."},
    {"play", "[OPTION]... IMAGE",
     "a module image, live; the options of render but --trace (ntcarn-music-play)", ""},
};

constexpr const char* kExitStatus =
    "  0       done\n"
    "  1       the sound kit refused the image (its message says why)\n"
    "  2       a bad option or argument, refused before anything is written (an\n"
    "          output that names a folder too), an input that cannot be read or\n"
    "          converted\n"
    "  4       an output file could not be written completely; nothing is left\n"
    "  128+N   ended by signal N (130 after Ctrl+C)";

std::string commandsHelp() {
    std::string text;
    for (const Command& command : kCommands) {
        std::string left = "  " + std::string(command.name);
        left.resize(12, ' ');
        text += left + frontend::wrapText(command.does, 12, frontend::kHelpColumns, 12) + "\n";
    }
    text.pop_back();
    return text;
}

void addEndSections(frontend::CommandLine& app) {
    app.addSection("Exit status", kExitStatus);
    app.addSection("",
                   "The manual page ntcarn-music(1) tells more.\nReport bugs on the home page: <" +
                       std::string(ntcarn::kHomepage) + ">");
}

// The command line of one command: its options and arguments.
frontend::CommandLine commandLine(const Command& command) {
    frontend::CommandLine app(std::string("ntcarn-music ") + command.name, command.usage,
                              command.description);
    app.addVersion(ntcarn::versionText("ntcarn-music"));
    const std::string name = command.name;
    if (name == "convert") {
        app.addArgument("IN", "tracker module (S3M, MOD or MTM)");
        app.addArgument("OUT", "module image to write (music.dat), - for standard output");
        app.addOption("--separation", "PERCENT",
                      "MOD files: stereo width, 0 (mono) to 100 (hard left and right); 50");
    } else if (name == "info") {
        app.addArgument("IMAGE", "module image");
    } else {
        app.addArgument("IMAGE", "module image");
        app.addArgument("OUT", "WAV file to write, - for standard output");
        addPlaybackOptions(app);
        app.addOption("--trace", "FILE", "write the player's state at every tick to this file");
    }
    addEndSections(app);
    return app;
}

frontend::CommandLine toolLine() {
    frontend::CommandLine app(
        "ntcarn-music", "COMMAND [OPTION]... ARGUMENT...",
        "Converts tracker modules into the show's module images (music.dat), inspects them and "
        "plays them through the show's sound cards and players. 'ntcarn-music COMMAND --help' "
        "lists a command's options.");
    app.addVersion(ntcarn::versionText("ntcarn-music"));
    app.addSection("Commands", commandsHelp(), true);
    addEndSections(app);
    return app;
}

int badArguments(const std::string& program, const std::string& problem) {
    std::cerr << program << ": " << problem << "\nTry '" << program
              << " --help' for more information.\n";
    return exitBadInput;
}

int runCommand(const Command& command, int argc, char** argv) {
    frontend::CommandLine app = commandLine(command);
    const std::string program = std::string("ntcarn-music ") + command.name;
    if (const auto problem = app.parse(argc, argv))
        return problem->empty() ? 0 : badArguments(program, *problem);
    const std::vector<std::string>& args = app.arguments();
    const std::string name = command.name;
    if (name == "convert") {
        ConvertOptions options;
        if (const auto separation = app.value("--separation")) {
            const auto percent = frontend::parseWholeNumber(*separation, 0, 100);
            if (!percent)
                return badArguments(
                    program, "--separation: " + frontend::wholeNumberProblem(*separation, 0, 100));
            options.separationPercent = static_cast<int>(*percent);
        }
        return convert(args[0], args[1], options);
    }
    if (name == "info") return info(args[0]);
    RenderOptions options;
    if (const auto problem = readPlaybackOptions(app, options))
        return badArguments(program, *problem);
    options.tracePath = app.value("--trace").value_or("");
    return render(args[0], args[1], options);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "play") return runPlayer(argc, argv);
    try {
        for (const Command& command : kCommands)
            if (argc > 1 && argv[1] == std::string_view(command.name))
                return runCommand(command, argc - 1, argv + 1);
        std::string names;
        for (const Command& command : kCommands)
            names += (names.empty() ? "" : ", ") + std::string(command.name);
        if (argc > 1 && argv[1][0] != '-')
            return badArguments("ntcarn-music", "unknown command '" + std::string(argv[1]) +
                                                    "'; the commands are " + names);
        frontend::CommandLine app = toolLine();
        if (const auto problem = app.parse(argc, argv))
            return problem->empty() ? 0 : badArguments("ntcarn-music", *problem);
        return badArguments("ntcarn-music", "a command is needed: " + names);
    } catch (const machine::ProgramExit& exit) {
        return exit.code;  // the kit has written its error line
    } catch (const OutputFailure& e) {
        std::cerr << "ntcarn-music: " << e.what() << "\n";
        // An output given up because a stop signal came (a FIFO nobody opened) ends as the signal.
        return frontend::StopSignals::caught() ? frontend::StopSignals::exitCode()
                                               : frontend::kOutputFailedExitCode;
    } catch (const std::exception& e) {
        std::cerr << "ntcarn-music: " << e.what() << "\n";
        return exitBadInput;
    }
}
