// Interrupting a run that writes files keeps what it wrote: the recording plays (its index is
// written), the WAV file's header counts the sound it holds, the trace's last line says so, each
// under its own name; a second signal ends at once, leaves no temporary file either and says
// which it removed.

#include <gtest/gtest.h>
#include <signal.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_program.h"
#include "../support/show_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Folder : test_support::ShowFolder {
    explicit Folder(const std::string& name) : ShowFolder("interrupt-" + name) {}

    // Bytes written so far to the temporary file of `name`.
    std::uintmax_t growing(const std::string& name) const {
        // The dot after the name keeps out longer names with the same beginning, and rfind from
        // position 0 looks at the start only. The result is 0 both before the temporary file
        // appears and once it is gone.
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind(name + ".", 0) == 0 && entry.path().extension() == ".part")
                return entry.file_size();
        }
        return 0;
    }
};

std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty string, which is why the WAV checks assert the
    // size before they read at offsets.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Whether `number` is still waiting to be delivered to the process: a second one sent before the
// first is delivered merges with it, and the program sees one signal.
bool signalPending(pid_t pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::uint64_t bit = std::uint64_t{1} << (number - 1);
    for (std::string line; std::getline(status, line);)
        if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
            (std::stoull(line.substr(7), nullptr, 16) & bit))
            return true;
    return false;
}

// Starts the program in the folder, waits until `ready` holds (or 60 s pass), then sends the
// signals one after the other, each once the one before has been delivered, and waits for the end.
test_support::ChildRun interrupt(const Folder& folder, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const std::function<bool()>& ready,
                                 const std::vector<int>& signals) {
    test_support::ChildProgram child(program, args, {folder.dir});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ready() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    for (const int number : signals) {
        ::kill(child.pid(), number);
        const auto delivered = std::chrono::steady_clock::now() + 5s;
        while (signalPending(child.pid(), number) && std::chrono::steady_clock::now() < delivered)
            std::this_thread::sleep_for(100us);
    }
    return child.wait();
}

// Lowest byte first: 24 08 00 00 gives 0x0824 = 2084. The casts to uint8_t keep bytes from 0x80 up
// from being sign-extended, and the top byte is made unsigned 32-bit before its shift, which could
// overflow an int. All four bytes must lie inside the string.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// All zeros stand for a file that could not be opened.
struct Streams {
    int video = 0, audio = 0;
    double seconds = 0;
};

Streams packetsIn(const fs::path& path) {
    Streams found;
    AVFormatContext* format = nullptr;
    // An MP4 without its index can't be opened, so an unfinished recording fails the counts. When
    // opening fails, FFmpeg frees the context itself and nothing is left to close.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return found;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        // The container gives its duration in units of 1 / AV_TIME_BASE of a second.
        found.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
        AVPacket* packet = av_packet_alloc();
        // Packets are counted without being decoded. A negative result is the end of the file or
        // an error, and each packet's data is released before the next read.
        while (av_read_frame(format, packet) >= 0) {
            const AVMediaType type = format->streams[packet->stream_index]->codecpar->codec_type;
            found.video += type == AVMEDIA_TYPE_VIDEO;
            found.audio += type == AVMEDIA_TYPE_AUDIO;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return found;
}

const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
const std::string ntcarnMusic = std::string(NTCARN_BINARY_DIR) + "/tools/music/ntcarn-music";

TEST(Interrupt, AHeadlessRecordingIsFinishedPlayableWithItsSoundAndTrace) {
    const Folder folder("show");
    // Part-way: once the video has a few hundred kilobytes, some seconds into the show.
    const test_support::ChildRun run =
        interrupt(folder, ntcarn,
                  {"--headless", "--seed", "1", "--record", "show.mp4", "--record-size", "320x240",
                   "--wav", "show.wav", "--trace", "show.trace"},
                  [&] { return folder.growing("show.mp4") > 300'000; }, {SIGINT});
    const std::string& errors = run.err;
    // 128 plus the signal's number is the shell's convention: SIGINT is 2, giving the 130 that the
    // trace's last line also carries.
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << errors;
    EXPECT_NE(errors.find("interrupted at "), std::string::npos) << errors;
    EXPECT_NE(errors.find("show.mp4, show.wav and show.trace hold the first"), std::string::npos)
        << errors;
    EXPECT_TRUE(folder.temporaryFiles().empty());

    const Streams streams = packetsIn(folder.dir / "show.mp4");
    EXPECT_GT(streams.video, 70) << "at least a second of pictures";
    EXPECT_GT(streams.audio, 40) << "and of sound";
    EXPECT_GT(streams.seconds, 1.0);

    const std::string wav = contentsOf(folder.dir / "show.wav");
    // That is the 44-byte header and a quarter of a second of sound at 4 bytes a frame. An ASSERT,
    // because the reads at offsets 4 and 40 need those bytes.
    ASSERT_GT(wav.size(), 44u + 44100);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself.
    EXPECT_EQ(u32At(wav, 4), wav.size() - 8) << "the header counts the sound written";
    // Offset 40 holds the length of the sound data; an odd length is followed by a pad byte that
    // it does not count.
    EXPECT_EQ(u32At(wav, 40) + 44 + u32At(wav, 40) % 2, wav.size());
    // The sound and the picture stop at the same moment of the show.
    const double soundSeconds = u32At(wav, 40) / 4.0 / 44100;
    EXPECT_NEAR(soundSeconds, streams.seconds, 0.1);

    std::ifstream trace(folder.dir / "show.trace");
    std::string line, last;
    while (std::getline(trace, line)) last = line;
    EXPECT_NE(last.find("\"event\": \"interrupted\", \"name\": \"SIGINT\", \"code\": 130"),
              std::string::npos)
        << last;
}

TEST(Interrupt, ARenderKeepsTheSoundItMadeAndSaysSo) {
    const Folder folder("render");
    const test_support::ChildRun run = interrupt(
        folder, ntcarnMusic,
        {"render", "music.dat", "song.wav", "--seconds", "20000", "--trace", "song.trace"},
        [&] { return folder.growing("song.wav") > 1'000'000; }, {SIGTERM});
    const std::string& errors = run.err;
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << errors;
    EXPECT_NE(errors.find("song.wav holds the first"), std::string::npos) << errors;
    const std::string wav = contentsOf(folder.dir / "song.wav");
    ASSERT_GT(wav.size(), 1'000'000u);
    EXPECT_EQ(u32At(wav, 4), wav.size() - 8);
    const std::string trace = contentsOf(folder.dir / "song.trace");
    EXPECT_EQ(trace.substr(trace.size() - 12), "interrupted\n");
    EXPECT_TRUE(folder.temporaryFiles().empty());
}

TEST(Interrupt, ASecondSignalEndsAtOnceAndLeavesNoTemporaryFile) {
    const Folder folder("twice");
    const test_support::ChildRun run =
        interrupt(folder, ntcarn,
                  {"--headless", "--seed", "1", "--record", "show.mp4", "--record-size", "320x240",
                   "--wav", "show.wav"},
                  [&] { return folder.growing("show.mp4") > 100'000; }, {SIGINT, SIGINT});
    EXPECT_EQ(run.exitCode, 128 + SIGINT) << run.err;
    EXPECT_TRUE(folder.temporaryFiles().empty());
    // One line says what went.
    EXPECT_NE(run.err.find("ntcarn: stopped at once; removed the unfinished show.mp4"),
              std::string::npos)
        << run.err;
}

}  // namespace
