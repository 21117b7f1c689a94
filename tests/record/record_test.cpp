// --record: the written file read back through libavformat and libavcodec and held against the
// same run's captures, trace and sound.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "../support/show_folder.h"
#include "frontend/core/picture.h"
#include "frontend/files/output_file.h"
#include "frontend/outputs/png_file.h"
#include "frontend/record/recorder.h"

namespace {

namespace fs = std::filesystem;

constexpr AVRational kShowRate{125'875, 1'796};
constexpr int kSoundRate = 44'100;

// The files left in a folder whose names mark them unfinished.
std::vector<fs::path> temporaryFilesIn(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".part") found.push_back(entry.path());
    return found;
}

// The file's top-level boxes in order ("ftyp", "moov", "mdat", ...), read from their headers.
std::vector<std::string> topLevelBoxes(const fs::path& path) {
    std::vector<std::string> boxes;
    std::ifstream in(path, std::ios::binary);
    const auto fileSize = static_cast<std::uint64_t>(fs::file_size(path));
    std::uint64_t at = 0;
    while (at + 8 <= fileSize) {
        unsigned char header[16];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(header), 8)) break;
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | header[i];
        if (size == 1) {  // a 64-bit size follows the type
            if (!in.read(reinterpret_cast<char*>(header + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
        } else if (size == 0) {
            size = fileSize - at;  // to the end of the file
        }
        boxes.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
        if (size < 8) {
            ADD_FAILURE() << "box " << boxes.back() << " at " << at << " has size " << size;
            break;
        }
        at += size;
    }
    EXPECT_EQ(at, fileSize) << "the boxes do not end at the file's end";
    return boxes;
}

// Fast start: the index comes before the media data, so a player can start before the end.
void expectIndexFirst(const fs::path& path) {
    const auto boxes = topLevelBoxes(path);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin());
}

struct Decoded {
    std::string videoCodec, audioCodec;
    AVRational frameRate{0, 1};
    int width = 0, height = 0;
    std::int64_t videoFrames = 0;
    std::int64_t audioSamples = 0;
    std::vector<float> left;                                // the left channel, every sample
    std::map<std::int64_t, std::vector<std::uint8_t>> rgb;  // chosen frames, r g b a pixel
    std::vector<std::uint8_t> lastRgb;                      // the last frame
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    int soundRate = 0;
    std::map<std::string, std::string> metadata;
    struct Chapter {
        std::string title;
        std::int64_t start;  // in timeBase, as the file gives it
        AVRational timeBase;
    };
    std::vector<Chapter> chapters;
};

std::vector<std::uint8_t> toRgb(const AVFrame* frame) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) * frame->height * 3);
    if (frame->format == AV_PIX_FMT_GBRP) {  // lossless RGB: copied, no conversion
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x)
                for (int c = 0; c < 3; ++c) {
                    static constexpr int kPlaneOf[3] = {2, 0, 1};  // r in plane 2, g 0, b 1
                    const int plane = kPlaneOf[c];
                    rgb[(y * frame->width + x) * 3 + c] =
                        frame->data[plane][y * frame->linesize[plane] + x];
                }
        return rgb;
    }
    SwsContext* sws = sws_getContext(
        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
        frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
        nullptr, nullptr, nullptr);
    EXPECT_NE(sws, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* planes[1] = {rgb.data()};
    const int strides[1] = {frame->width * 3};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    return rgb;
}

// Decodes every frame of both streams, keeping the chosen video frames as RGB.
Decoded decode(const fs::path& path, const std::set<std::int64_t>& chosen, bool keepLast = false) {
    Decoded out;
    AVFormatContext* format = nullptr;
    EXPECT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0) << path;
    if (!format) return out;
    EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
    std::map<int, AVCodecContext*> decoders;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        // The chapters' text track has nothing to decode.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_DATA) continue;
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, stream->codecpar);
        EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
        decoders[static_cast<int>(i)] = context;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            out.videoCodec = codec->name;
            out.frameRate = stream->avg_frame_rate;
            out.width = stream->codecpar->width;
            out.height = stream->codecpar->height;
            out.pixelFormat = static_cast<AVPixelFormat>(stream->codecpar->format);
            out.primaries = stream->codecpar->color_primaries;
            out.transfer = stream->codecpar->color_trc;
            out.matrix = stream->codecpar->color_space;
            out.range = stream->codecpar->color_range;
            EXPECT_EQ(av_cmp_q(stream->avg_frame_rate, stream->r_frame_rate), 0);
        } else {
            out.audioCodec = codec->name;
            out.soundRate = stream->codecpar->sample_rate;
        }
    }
    for (const AVDictionaryEntry* e = nullptr;
         (e = av_dict_get(format->metadata, "", e, AV_DICT_IGNORE_SUFFIX));)
        out.metadata[e->key] = e->value;
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        const AVChapter* c = format->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        out.chapters.push_back({title ? title->value : "", c->start, c->time_base});
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&](AVCodecContext* context) {
        while (avcodec_receive_frame(context, frame) == 0) {
            if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
                if (chosen.count(out.videoFrames)) out.rgb[out.videoFrames] = toRgb(frame);
                if (keepLast) out.lastRgb = toRgb(frame);
                ++out.videoFrames;
            } else {
                const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
                out.left.insert(out.left.end(), samples, samples + frame->nb_samples);
                out.audioSamples += frame->nb_samples;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) == 0) {
        const auto decoder = decoders.find(packet->stream_index);
        if (decoder == decoders.end()) {
            av_packet_unref(packet);
            continue;
        }
        AVCodecContext* context = decoder->second;
        EXPECT_EQ(avcodec_send_packet(context, packet), 0);
        av_packet_unref(packet);
        receive(context);
    }
    for (auto& [index, context] : decoders) {
        avcodec_send_packet(context, nullptr);
        receive(context);
        avcodec_free_context(&context);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

// A scratch folder with the bundled music, removed afterwards.
struct Scratch : test_support::ShowFolder {
    explicit Scratch(const std::string& name) : ShowFolder("record-" + name) {}

    // Runs ntcarn here; the exit code, with standard error in *errors.
    int run(const std::string& arguments, std::string* errors = nullptr,
            const std::string& prefix = "") const {
        const std::string command = "cd " + dir.string() + " && " + prefix + NTCARN_BINARY_DIR +
                                    "/ntcarn --headless --seed 1 " + arguments +
                                    " > /dev/null 2> errors.txt";
        const int status = std::system(command.c_str());
        if (errors) {
            std::ifstream in(dir / "errors.txt");
            errors->assign(std::istreambuf_iterator<char>(in), {});
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The run's end, from its trace's exit line.
    machine::ClockUnits exitTime() const {
        std::ifstream trace(dir / "run.trace");
        for (std::string line; std::getline(trace, line);)
            if (line.find("\"exit\"") != std::string::npos)
                return std::llround(std::stod(line.substr(line.find("\"ms\": ") + 6)) *
                                    machine::unitsPerMs);
        ADD_FAILURE() << "no exit in the trace";
        return 0;
    }

    // Capture frame-NNNNNN.png drawn by the recorder's scaler, as RGB.
    std::vector<std::uint8_t> scaledCapture(std::int64_t frame, int width, int height,
                                            frontend::Look look = frontend::Look::Sharp) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
        frontend::IndexedImage image;
        std::string error;
        EXPECT_TRUE(frontend::readIndexedPng((dir / "frames" / name).string(), &image, &error))
            << error;
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
        frontend::PictureScaler scaler(width, height, 3);
        scaler.setLook(look);
        scaler.scale(image, frontend::rgbColours(image).data(), rgb.data(), width * 3);
        return rgb;
    }
};

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / std::max(squares, 1.0));
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i) sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)));
}

// The sound follows the card's output and ends in the silent hold; picture and sound end
// within one video frame of each other.
void expectSoundInStep(const Decoded& video, const Scratch& scratch, AVRational rate,
                       int soundRate = kSoundRate) {
    EXPECT_EQ(video.soundRate, soundRate);
    const double videoSeconds = static_cast<double>(video.videoFrames) * rate.den / rate.num;
    const double soundSeconds = static_cast<double>(video.audioSamples) / soundRate;
    EXPECT_NEAR(soundSeconds, videoSeconds, static_cast<double>(rate.den) / rate.num);
    const double runSeconds = static_cast<double>(scratch.exitTime()) / machine::unitsPerSecond;
    const auto runEnd = static_cast<std::size_t>(runSeconds * soundRate);
    EXPECT_GT(rms(video.left, 0, runEnd), 0.01);
    EXPECT_LT(rms(video.left, runEnd + soundRate / 10, video.left.size()), 1e-4);
}

TEST(Record, ShowRateLosslessIsTheCapturesPixelForPixelWithTheRunsSound) {
    const Scratch scratch("exact");
    // Frame 0 is the DOS prompt's text screen, the others the scene in mode 13h.
    ASSERT_EQ(scratch.run("--scene ending --record run.mp4 --record-lossless --record-size 320x240 "
                          "--capture frames --frames 0,300,600 --trace run.trace"),
              0);
    const std::set<std::int64_t> chosen{0, 300, 600};
    const Decoded video = decode(scratch.dir / "run.mp4", chosen);
    EXPECT_EQ(video.videoCodec, "h264");
    EXPECT_EQ(video.audioCodec, "aac");
    EXPECT_EQ(av_cmp_q(video.frameRate, kShowRate), 0)
        << video.frameRate.num << "/" << video.frameRate.den;
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    frontend::RecordSettings settings;
    EXPECT_EQ(video.videoFrames, frontend::Recorder::frameCount(settings, scratch.exitTime()));
    for (const std::int64_t frame : chosen) {
        ASSERT_TRUE(video.rgb.count(frame)) << frame;
        EXPECT_TRUE(video.rgb.at(frame) == scratch.scaledCapture(frame, 320, 240)) << frame;
    }
    expectSoundInStep(video, scratch, kShowRate);
    expectIndexFirst(scratch.dir / "run.mp4");
    EXPECT_TRUE(temporaryFilesIn(scratch.dir).empty());
}

TEST(Record, ConstantRateShowsTheFrameVisibleAtEachInstant) {
    const Scratch scratch("cfr");
    // Output frame j at 30 fps starts at j / 30 s, inside retrace frame j x 70.0863 / 30.
    const std::map<std::int64_t, std::int64_t> retraceOf{{0, 0}, {100, 233}, {250, 584}};
    ASSERT_EQ(scratch.run("--scene ending --record run.mp4 --record-fps 30 --record-size 480x360 "
                          "--capture frames --frames 0,233,584 --trace run.trace"),
              0);
    std::set<std::int64_t> chosen;
    for (const auto& [j, k] : retraceOf) chosen.insert(j);
    const Decoded video = decode(scratch.dir / "run.mp4", chosen);
    EXPECT_EQ(av_cmp_q(video.frameRate, AVRational{30, 1}), 0);
    frontend::RecordSettings settings;
    settings.fps = frontend::FrameRate{30, 1};
    EXPECT_EQ(video.videoFrames, frontend::Recorder::frameCount(settings, scratch.exitTime()));
    // Lossy 4:2:0 video of hard-edged pixels: 30 dB PSNR or better against the capture.
    for (const auto& [j, k] : retraceOf) {
        ASSERT_TRUE(video.rgb.count(j)) << j;
        EXPECT_GT(psnr(video.rgb.at(j), scratch.scaledCapture(k, 480, 360)), 30.0) << j;
    }
    expectSoundInStep(video, scratch, {30, 1});
    expectIndexFirst(scratch.dir / "run.mp4");
}

// The VGA look in a video is the window's: the shared rule's pixels exactly in lossless video,
// and the same picture through 4:2:0 video's colour planes, whose lines and soft dots it keeps.
TEST(Record, TheVgaLookIsTheWindowsInEveryKindOfVideo) {
    struct Case {
        const char* options;
        int width, height;
        double psnr;  // 0: the same pixels
    };
    const Case cases[] = {{"--record-lossless --record-size 640x480", 640, 480, 0},
                          {"--record-size 1280x960", 1280, 960, 38}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Scratch scratch("vga");
        ASSERT_EQ(scratch.run(std::string("--scene ending --look vga --record run.mp4 ") +
                              c.options + " --capture frames --frames 300,600"),
                  0);
        const std::set<std::int64_t> chosen{300, 600};
        const Decoded video = decode(scratch.dir / "run.mp4", chosen);
        for (const std::int64_t frame : chosen) {
            ASSERT_TRUE(video.rgb.count(frame)) << frame;
            const std::vector<std::uint8_t> expected =
                scratch.scaledCapture(frame, c.width, c.height, frontend::Look::Vga);
            if (c.psnr == 0)
                EXPECT_TRUE(video.rgb.at(frame) == expected) << frame;
            else
                EXPECT_GT(psnr(video.rgb.at(frame), expected), c.psnr) << frame;
            // Nearer the VGA look than the sharp one by far.
            EXPECT_GT(
                psnr(video.rgb.at(frame), expected),
                psnr(video.rgb.at(frame), scratch.scaledCapture(frame, c.width, c.height)) + 6)
                << frame;
        }
    }
}

TEST(Record, FailuresSayWhyEndWithTheOutputFailureCodeAndLeaveNoFile) {
    const Scratch scratch("fail");
    struct Failure {
        const char* what;
        std::string target;
        std::string prefix;  // shell set-up before the run
        bool regularFile;    // a file of that name must not be left
    };
    // A write limit turns the disk full partway through: the file is cut off mid-stream.
    std::vector<Failure> failures = {
        {"missing folder", (scratch.dir / "missing" / "run.mp4").string(), "", true},
        {"disk full partway", (scratch.dir / "cut.mp4").string(), "trap '' XFSZ; ulimit -f 64; ",
         true},
    };
    // A full device of our own (never the machine's /dev/full): written directly, not replaced.
    const fs::path full = scratch.dir / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        failures.push_back({"full disk", full.string(), "", false});
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        std::string errors;
        EXPECT_EQ(scratch.run("--scene ending --record-size 320x240 --record " + f.target, &errors,
                              f.prefix),
                  frontend::kOutputFailedExitCode);
        EXPECT_NE(errors.find(f.target), std::string::npos) << errors;
        if (f.regularFile) {
            EXPECT_FALSE(fs::exists(f.target));
        }
        EXPECT_TRUE(temporaryFilesIn(scratch.dir).empty());
    }
    if (fs::exists(full)) {
        EXPECT_TRUE(fs::is_character_file(full));
    }
    // A folder is refused before the run starts.
    fs::create_directories(scratch.dir / "a-folder");
    std::string errors;
    EXPECT_EQ(
        scratch.run("--scene ending --record " + (scratch.dir / "a-folder").string(), &errors), 2);
    EXPECT_NE(errors.find("is a folder"), std::string::npos) << errors;
}

// The scene lines of a trace: the frame each scene starts at, with its name.
std::vector<std::pair<std::int64_t, std::string>> scenesOf(const fs::path& trace) {
    std::vector<std::pair<std::int64_t, std::string>> scenes;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"event\": \"scene\"") == std::string::npos) continue;
        const auto name = line.find("\"name\": \"") + 9;
        scenes.emplace_back(std::stoll(line.substr(line.find("\"frame\": ") + 9)),
                            line.substr(name, line.find('"', name) - name));
    }
    return scenes;
}

// Title, artist and year, and a chapter a scene starting at the scene's first video frame. The
// file keeps chapter times in steps of its own (milliseconds in its chapter track).
void expectChaptersAndTags(const Decoded& video, const fs::path& trace, AVRational rate,
                           const std::string& opening = "") {
    EXPECT_EQ(video.metadata.count("title") ? video.metadata.at("title") : "", "Nightcarnival");
    EXPECT_EQ(video.metadata.count("artist") ? video.metadata.at("artist") : "", "Moonwake");
    EXPECT_EQ(video.metadata.count("date") ? video.metadata.at("date") : "", "1996");
    auto scenes = scenesOf(trace);
    ASSERT_FALSE(scenes.empty());
    if (!opening.empty()) scenes.insert(scenes.begin(), {0, opening});
    ASSERT_EQ(video.chapters.size(), scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const auto& [retraceFrame, name] = scenes[i];
        const auto& chapter = video.chapters[i];
        EXPECT_EQ(chapter.title, name);
        // The first output frame at or after the retrace frame's start.
        const __int128 units = static_cast<__int128>(retraceFrame) * machine::unitsPerRetrace;
        const __int128 step = static_cast<__int128>(machine::unitsPerSecond) * rate.den;
        const std::int64_t frame = static_cast<std::int64_t>((units * rate.num + step - 1) / step);
        // The frame's time to within half the file's time step: |start x tb - frame / rate| <=
        // tb / 2, in whole numbers (both sides times 2 x tb.den x rate.num).
        const __int128 chapterTime =
            static_cast<__int128>(chapter.start) * chapter.timeBase.num * rate.num * 2;
        const __int128 frameTime =
            static_cast<__int128>(frame) * rate.den * chapter.timeBase.den * 2;
        const __int128 tolerance = static_cast<__int128>(chapter.timeBase.num) * rate.num;
        EXPECT_LE(chapterTime > frameTime ? chapterTime - frameTime : frameTime - chapterTime,
                  tolerance)
            << name << " at frame " << frame;
    }
}

TEST(Record, ChaptersAreTheScenesAtTheirFirstFramesBesideTitleArtistAndYear) {
    const Scratch scratch("chapters");
    // The whole show, small, so every scene is there; at 60 fps the scene starts fall between
    // output frames.
    ASSERT_EQ(scratch.run("--record show.mp4 --record-size 64x48 --record-fps 60000/1001 "
                          "--trace run.trace"),
              0);
    const Decoded video = decode(scratch.dir / "show.mp4", {});
    EXPECT_EQ(av_cmp_q(video.frameRate, AVRational{60000, 1001}), 0);
    // melt (the opening, before the first traced scene), intro, titles, part2, part3, credits,
    // ending.
    EXPECT_EQ(video.chapters.size(), 7u);
    expectChaptersAndTags(video, scratch.dir / "run.trace", {60000, 1001}, "melt");
}

TEST(Record, TheWebPresetBlendsEachFrameFromTheTwoShowFramesAroundIt) {
    const Scratch scratch("web");
    // Output frame n at 60 fps is at show frame n x 125875 / 107760: frame k (the whole part)
    // and k + 1 mixed, k + 1 weighing the fraction in 1/256 steps, rounded to nearest.
    struct Mix {
        std::int64_t n, k;
        int weight;
    };
    std::vector<Mix> mixes;
    std::string frames;
    for (const std::int64_t n : {97, 250, 333, 500}) {
        const std::int64_t position = n * 125'875;
        const std::int64_t k = position / 107'760;
        const int weight = static_cast<int>(((position % 107'760) * 256 + 53'880) / 107'760);
        mixes.push_back({n, k, weight});
        frames += (frames.empty() ? "" : ",") + std::to_string(k) + "," + std::to_string(k + 1);
    }
    ASSERT_EQ(scratch.run("--scene titles --record run.mp4 --record-preset web --record-lossless "
                          "--record-size 320x240 --capture frames --frames " +
                          frames + " --trace run.trace"),
              0);
    std::set<std::int64_t> chosen;
    for (const Mix& m : mixes) chosen.insert(m.n);
    const Decoded video = decode(scratch.dir / "run.mp4", chosen);
    EXPECT_EQ(av_cmp_q(video.frameRate, AVRational{60, 1}), 0);
    int moving = 0;  // mixes of two different pictures, which only a true mix passes
    for (const Mix& m : mixes) {
        SCOPED_TRACE("frame " + std::to_string(m.n));
        ASSERT_GT(m.weight, 0);
        ASSERT_LT(m.weight, 256);
        const auto a = scratch.scaledCapture(m.k, 320, 240);
        const auto b = scratch.scaledCapture(m.k + 1, 320, 240);
        moving += a != b;
        std::vector<std::uint8_t> mixed(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            mixed[i] =
                static_cast<std::uint8_t>((a[i] * (256 - m.weight) + b[i] * m.weight + 128) >> 8);
        ASSERT_TRUE(video.rgb.count(m.n));
        EXPECT_TRUE(video.rgb.at(m.n) == mixed);
    }
    EXPECT_GE(moving, 2);
    expectSoundInStep(video, scratch, {60, 1}, 48'000);
    expectChaptersAndTags(video, scratch.dir / "run.trace", {60, 1});
    // The lossless picture says what it is: sRGB in full range, no matrix.
    EXPECT_EQ(video.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(video.transfer, AVCOL_TRC_IEC61966_2_1);
    EXPECT_EQ(video.matrix, AVCOL_SPC_RGB);
    EXPECT_EQ(video.range, AVCOL_RANGE_JPEG);
}

TEST(Record, FullColourKeepsTheClosingTextScreensShadePattern) {
    const Scratch scratch("chroma");
    // The show's last screen, in text mode, is held at the video's end; its blue and black
    // shade pattern changes colour every pixel, which half-size colour planes cannot hold. The
    // whole show, to reach it: small and at the encoder's fastest.
    const auto psnrOfEnd = [&](const std::string& chroma) {
        EXPECT_EQ(scratch.run("--record run.mp4 --record-size 320x240 --record-speed ultrafast "
                              "--record-chroma " +
                              chroma + " --capture frames --frames 0"),
                  0);
        const Decoded video = decode(scratch.dir / "run.mp4", {}, true);
        EXPECT_EQ(video.pixelFormat, chroma == "444" ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P);
        frontend::IndexedImage image;
        std::string error;
        EXPECT_TRUE(
            frontend::readIndexedPng((scratch.dir / "frames" / "end.png").string(), &image, &error))
            << error;
        std::vector<std::uint8_t> rgb(320 * 240 * 3);
        frontend::PictureScaler(320, 240, 3)
            .scale(image, frontend::rgbColours(image).data(), rgb.data(), 320 * 3);
        return psnr(video.lastRgb, rgb);
    };
    // 4:2:0 gives 25.7 dB here, 4:4:4 44.8 dB.
    EXPECT_GT(psnrOfEnd("444"), 40.0);
}

}  // namespace
