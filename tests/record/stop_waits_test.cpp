// Nothing a run waits for outlasts the first stop signal: a FIFO nobody opens for reading, a
// reader that stops reading, a long still picture encoded at a high size and rate. A signal the
// run was started with as ignored stays ignored. Streamed recordings (a pipe, standard output)
// carry the video alone, start picture and sound together and keep their chapters.
//
// The times printed are measured; the bounds asserted are generous, so that a loaded machine
// does not fail them: what they catch is a run that waits for a reader, or for a whole held
// picture to be encoded, before it looks at the signal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_program.h"
#include "../support/show_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
const std::string ntcarnMusic = std::string(NTCARN_BINARY_DIR) + "/tools/music/ntcarn-music";

struct Folder : test_support::ShowFolder {
    explicit Folder(const std::string& name) : ShowFolder("waits-" + name) {}
};

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool stillRunning(pid_t pid) {
    const std::string state = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    const auto close = state.rfind(')');
    return close != std::string::npos && close + 2 < state.size() && state[close + 2] != 'Z';
}

const std::vector<std::pair<std::string, std::string>> kOffscreen = {
    {"SDL_VIDEODRIVER", "offscreen"},
    {"SDL_AUDIODRIVER", "dummy"},
    {"ASAN_OPTIONS", "detect_leaks=0"}};

TEST(StopWaits, AFifoNobodyReadsEndsTheRunOnTheFirstSignal) {
    struct Case {
        const char* name;
        const std::string& program;
        std::vector<std::string> args;  // "f" is the FIFO
        bool onTerminal = false;
        std::vector<std::pair<std::string, std::string>> environment = {};
    };
    const Case cases[] = {
        {"--wav", ntcarn, {"--headless", "--seed", "1", "--wav", "f"}},
        {"--record", ntcarn, {"--headless", "--scene", "part3", "--record", "f"}},
        {"--trace", ntcarn, {"--headless", "--seed", "1", "--trace", "f"}},
        {"a frame of --capture", ntcarn, {"--headless", "--seed", "1", "--capture", "frames"}},
        {"--trace in a terminal",
         ntcarn,
         {"--tty", "--scene", "part3", "--trace", "f"},
         true,
         {{"SDL_AUDIODRIVER", "dummy"}}},
        {"--trace in a window", ntcarn, {"--scene", "part3", "--trace", "f"}, false, kOffscreen},
        {"render's WAV", ntcarnMusic, {"render", "music.dat", "f"}},
        {"render's --trace", ntcarnMusic, {"render", "music.dat", "song.wav", "--trace", "f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder folder("fifo");
        ASSERT_EQ(::mkfifo((folder.dir / "f").c_str(), 0600), 0);
        fs::create_directory(folder.dir / "frames");
        ASSERT_EQ(::mkfifo((folder.dir / "frames" / "frame-000000.png").c_str(), 0600), 0);
        test_support::ChildSetup setup{folder.dir, c.environment};
        setup.onTerminal = c.onTerminal;
        test_support::ChildProgram child(c.program, c.args, setup);
        // Long enough to be waiting for the reader (the WAV file waits from the card's start on).
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(stillRunning(child.pid())) << "it should wait for a reader";
        const auto signalled = Clock::now();
        ::kill(child.pid(), SIGINT);
        const test_support::ChildRun run = child.wait();
        const double seconds = secondsSince(signalled);
        std::printf("[ measured ] %s: ended %.3f s after SIGINT\n", c.name, seconds);
        std::fflush(stdout);
        EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
        EXPECT_LT(seconds, 5.0);
        EXPECT_NE(run.err.find("waited for a reader"), std::string::npos) << run.err;
        EXPECT_TRUE(folder.temporaryFiles().empty());
    }
}

TEST(StopWaits, AStillPictureRecordedBigAndFastEndsOnTheSignal) {
    // The closing logo is held for seconds: a run that encoded a whole wait's frames before it
    // looked at the signal took 11 to 21 s to end here.
    const Folder folder("still");
    test_support::ChildProgram child(ntcarn,
                                     {"--headless", "--scene", "ending", "--record", "end.mp4",
                                      "--record-size", "3840x2160", "--record-fps", "240"},
                                     {folder.dir});
    std::this_thread::sleep_for(2500ms);
    const auto signalled = Clock::now();
    ::kill(child.pid(), SIGINT);
    const test_support::ChildRun run = child.wait();
    const double seconds = secondsSince(signalled);
    std::printf("[ measured ] 3840 x 2160 at 240 frames a second: ended %.3f s after SIGINT\n",
                seconds);
    std::fflush(stdout);
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    EXPECT_LT(seconds, 5.0);
    EXPECT_NE(run.err.find("end.mp4 holds the first"), std::string::npos) << run.err;
}

TEST(StopWaits, ASignalIgnoredAtTheStartStaysIgnored) {
    // As nohup starts a program: SIGHUP ignored. Each front end goes on after it and still ends
    // on SIGINT.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool onTerminal = false;
        std::vector<std::pair<std::string, std::string>> environment = {};
    };
    const Case cases[] = {
        {"headless", {"--headless", "--seed", "1", "--record", "show.mp4"}},
        {"terminal", {"--tty", "--scene", "part3"}, true, {{"SDL_AUDIODRIVER", "dummy"}}},
        {"window", {"--scene", "part3"}, false, kOffscreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder folder("nohup");
        std::vector<std::string> args{"--ignore-signal=HUP", ntcarn};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test_support::ChildSetup setup{folder.dir, c.environment};
        setup.onTerminal = c.onTerminal;
        test_support::ChildProgram child("/usr/bin/env", args, setup);
        std::this_thread::sleep_for(1000ms);
        ::kill(child.pid(), SIGHUP);
        std::this_thread::sleep_for(700ms);
        EXPECT_TRUE(stillRunning(child.pid())) << "SIGHUP ended it";
        ::kill(child.pid(), SIGINT);
        const test_support::ChildRun run = child.wait();
        EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    }
}

std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST(StopWaits, AReaderThatStopsReadingGivesUpAndTheSoundRunsToTheStop) {
    // A captured frame a few seconds into the show is a FIFO whose reader takes nothing and whose
    // buffer is one page, less than the frame: the run blocks there, long before the music
    // starts. The signal ends that wait, the frame is said to be unfinished, and the WAV file
    // holds the silence up to the stop, as long as the message says (a whole run's file starts
    // with that silence too).
    const Folder folder("stalled");
    fs::create_directory(folder.dir / "frames");
    const fs::path fifo = folder.dir / "frames" / "frame-000300.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    test_support::ChildProgram child(
        ntcarn, {"--headless", "--seed", "1", "--capture", "frames", "--wav", "show.wav"},
        {folder.dir});
    const auto deadline = Clock::now() + 60s;
    int queued = 0;
    while (Clock::now() < deadline && (::ioctl(reader, FIONREAD, &queued) != 0 || queued < 4096))
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(queued, 4096) << "the run never filled the FIFO";
    std::this_thread::sleep_for(300ms);
    const auto signalled = Clock::now();
    ::kill(child.pid(), SIGINT);
    const test_support::ChildRun run = child.wait();
    const double seconds = secondsSince(signalled);
    ::close(reader);
    std::printf("[ measured ] ended %.3f s after SIGINT\n", seconds);
    std::fflush(stdout);
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    EXPECT_LT(seconds, 5.0);
    EXPECT_NE(run.err.find("cannot finish frames/frame-000300.png"), std::string::npos) << run.err;

    std::smatch said;
    const std::regex line("interrupted at 0:(\\d\\d); show.wav holds the first ([0-9.]+) s");
    ASSERT_TRUE(std::regex_search(run.err, said, line)) << run.err;
    const double held = std::stod(said[2]);
    EXPECT_LT(held, 20.0) << "stopped before the music";
    EXPECT_EQ(std::stoi(said[1]), static_cast<int>(held)) << "the time and the length agree";
    const std::string wav = contentsOf(folder.dir / "show.wav");
    ASSERT_GE(wav.size(), 44u);
    const double written = u32At(wav, 40) / static_cast<double>(u32At(wav, 28));
    EXPECT_NEAR(written, held, 0.05);
    EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos) << "all silence";
    EXPECT_TRUE(folder.temporaryFiles().empty());
}

struct Recording {
    // The earliest time stamp of each stream: the sound's is its encoder's priming, which starts
    // one AAC frame before the picture in a file as in a stream.
    double videoStart = 1e9, audioStart = 1e9;
    int videoPackets = 0;
    std::vector<std::string> chapters;
};

Recording readRecording(const fs::path& path) {
    Recording found;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return found;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned i = 0; i < format->nb_chapters; ++i) {
            const AVDictionaryEntry* title =
                av_dict_get(format->chapters[i]->metadata, "title", nullptr, 0);
            found.chapters.push_back(title ? title->value : "");
        }
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            const AVStream* stream = format->streams[packet->stream_index];
            const double at = packet->pts == AV_NOPTS_VALUE
                                  ? 1e9
                                  : static_cast<double>(packet->pts) * av_q2d(stream->time_base);
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++found.videoPackets;
                found.videoStart = std::min(found.videoStart, at);
            }
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                found.audioStart = std::min(found.audioStart, at);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return found;
}

TEST(StopWaits, ARecordingToStandardOutputIsTheVideoAloneAndStartsAsAFileDoes) {
    const Folder folder("stdout");
    // The whole show: its scenes are the chapters, and its first line is the show's own text.
    const std::vector<std::string> common{"--headless",    "--seed",  "1",
                                          "--record-size", "320x240", "--record"};
    std::vector<std::string> toPipe = common, toFile = common;
    toPipe.push_back("/dev/stdout");
    toFile.push_back("file.mp4");
    test_support::ChildSetup setup{folder.dir};
    setup.catchStdout = true;
    const test_support::ChildRun piped = test_support::runChild(ntcarn, toPipe, setup);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    ASSERT_GT(piped.out.size(), 1000u);
    EXPECT_EQ(piped.out.substr(4, 4), "ftyp") << "the show's text came first";
    EXPECT_NE(piped.err.find("Windows"), std::string::npos) << "the show's own line, elsewhere";
    { std::ofstream(folder.dir / "piped.mp4", std::ios::binary) << piped.out; }
    const test_support::ChildRun filed = test_support::runChild(ntcarn, toFile, {folder.dir});
    ASSERT_EQ(filed.exitCode, 0) << filed.err;

    const Recording stream = readRecording(folder.dir / "piped.mp4");
    const Recording file = readRecording(folder.dir / "file.mp4");
    EXPECT_GT(stream.videoPackets, 8000);
    EXPECT_EQ(stream.videoPackets, file.videoPackets);
    EXPECT_DOUBLE_EQ(stream.videoStart, 0.0) << "the picture starts with the run";
    EXPECT_DOUBLE_EQ(stream.audioStart, file.audioStart) << "so does the sound, as in a file";
    EXPECT_NEAR(stream.audioStart, -1024 / 44100.0, 1e-6) << "one AAC frame of priming";
    EXPECT_EQ(stream.chapters, file.chapters);
    EXPECT_FALSE(stream.chapters.empty());
}

}  // namespace
