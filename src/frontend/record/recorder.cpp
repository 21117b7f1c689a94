#include "frontend/record/recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <thread>
#include <vector>

#include "frontend/core/picture.h"
#include "frontend/files/output_file.h"
#include "frontend/record/video_colours.h"

namespace frontend {

namespace {

static_assert(kShowFrameRate.num * 800 * 449 == kShowFrameRate.den * 25'175'000);
static_assert(kShowFrameRate.num * machine::unitsPerRetrace ==
              kShowFrameRate.den * machine::unitsPerSecond);

constexpr int kSoundBitRate = 192'000;
// The show's flat colours and held pictures keep the quality high at x264's veryfast speed (the
// default, fast enough to record the whole show at 1440 x 1080 in less time than it plays on two
// cores) and this constant rate factor.
constexpr double kDefaultQuality = 18;

// A blended frame mixes its two show frames in steps of 1/256: the later one's weight.
constexpr int kBlendSteps = kMixSteps;

// x264's own choice is one and a half threads a core, each encoding a frame of its own. Past
// eight, frames mostly wait for the ones they refer to, and the threads' waking and waiting cost
// more than they bring: the whole show at 1440 x 1080 on 15 cores took 113 CPU seconds and 42 s
// with x264's 22 threads, 102 CPU seconds and 21-27 s with 8.
int encoderThreads() {
    constexpr unsigned kMostThreads = 8;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::min(cores + cores / 2, kMostThreads));
}

// What the file says it is, as the show's closing screen says it.
constexpr const char* kTitle = "Nightcarnival";
constexpr const char* kArtist = "Moonwake";
constexpr const char* kYear = "1996";

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

// The muxer writes through the output file's stream: the file is made and committed by
// OutputFile, which keeps the target's kind (a new file whole or not at all, a pipe as it is).
int writeToFile(void* opaque, std::uint8_t* bytes, int size) {
    auto* file = static_cast<OutputFile*>(opaque);
    std::string ignored;
    return file->write(bytes, static_cast<std::size_t>(size), &ignored)
               ? size
               : AVERROR(errno != 0 ? errno : EIO);
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    std::FILE* stream = static_cast<OutputFile*>(opaque)->stream();
    if (whence & AVSEEK_SIZE) {
        const off_t here = ::ftello(stream);
        if (here < 0 || ::fseeko(stream, 0, SEEK_END) != 0) return AVERROR(errno);
        const off_t size = ::ftello(stream);
        if (::fseeko(stream, here, SEEK_SET) != 0) return AVERROR(errno);
        return size;
    }
    if (::fseeko(stream, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ::ftello(stream);
}

constexpr int kIoBufferBytes = 1 << 16;

// Fast start: the muxer writes the index at the end, then moves the media data up to make room
// for it before the data, reading the file back through a second AVIOContext it asks io_open
// for. That reader reads the file's descriptor at its own offset (pread), so the writer's
// position is never disturbed; the file's stdio buffer is flushed first, so it reads what has
// been written. The muxer only reads a stretch before it overwrites it.
struct FileReader {
    int fd = -1;
    std::int64_t position = 0;
};

int readFromFile(void* opaque, std::uint8_t* bytes, int size) {
    auto* reader = static_cast<FileReader*>(opaque);
    const ssize_t got =
        ::pread(reader->fd, bytes, static_cast<std::size_t>(size), reader->position);
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    reader->position += got;
    return static_cast<int>(got);
}

std::int64_t seekReader(void* opaque, std::int64_t offset, int whence) {
    auto* reader = static_cast<FileReader*>(opaque);
    struct stat info {};
    if ((whence & AVSEEK_SIZE) || (whence & ~AVSEEK_FORCE) == SEEK_END) {
        if (::fstat(reader->fd, &info) != 0) return AVERROR(errno);
        if (whence & AVSEEK_SIZE) return info.st_size;
    }
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            reader->position = offset;
            break;
        case SEEK_CUR:
            reader->position += offset;
            break;
        case SEEK_END:
            reader->position = info.st_size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    return reader->position;
}

// The muxer's io_open: only ever asked for the output itself, to read it back.
int openReader(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    auto* file = static_cast<OutputFile*>(format->opaque);
    if (!file || (flags & AVIO_FLAG_WRITE)) return AVERROR(ENOSYS);
    if (std::fflush(file->stream()) != 0) return AVERROR(errno != 0 ? errno : EIO);
    auto* reader = new (std::nothrow) FileReader{::fileno(file->stream()), 0};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (reader && buffer)
        *pb = avio_alloc_context(buffer, kIoBufferBytes, 0, reader, readFromFile, nullptr,
                                 seekReader);
    if (!reader || !buffer || !*pb) {
        av_free(buffer);
        delete reader;
        return AVERROR(ENOMEM);
    }
    (*pb)->seekable = AVIO_SEEKABLE_NORMAL;
    return 0;
}

int closeReader(AVFormatContext*, AVIOContext* pb) {
    if (!pb) return 0;
    delete static_cast<FileReader*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return 0;
}

}  // namespace

struct Recorder::Impl {
    RecordSettings settings;
    std::optional<std::string> error;

    std::optional<OutputFile> file;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};

    // Picture
    std::unique_ptr<AVCodecContext, CodecFree> video;
    AVStream* videoStream = nullptr;
    std::unique_ptr<AVFrame, FrameFree> picture{av_frame_alloc()};
    // The lossless picture is RGB; otherwise a scaler a plane, chroma at half size. The VGA look
    // is drawn in RGB, as its light adds up in each colour, and then turned into the planes.
    std::vector<PictureScaler> scalers;
    std::vector<std::uint8_t> rgbPicture;
    IndexedImage lastImage;
    std::int64_t nextFrame = 0;  // output frames written so far
    // Blending: each output frame's two show frames drawn into pictures of their own, kept
    // while the next output frame may need them again.
    struct Drawn {
        std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
        IndexedImage image;
        bool valid = false;
    };
    Drawn drawn[2];
    IndexedImage previousImage;     // the last retrace frame of the previous addFrames
    std::int64_t lastRetrace = -1;  // that retrace frame's number
    // The bytes of each plane's row and the rows of each plane, for mixing.
    int planeCount = 0;
    int planeBytes[3] = {}, planeRows[3] = {};

    // Chapters: the output frame each scene starts at, with the scene's name.
    std::vector<std::pair<std::int64_t, std::string>> chapters;
    std::optional<KnownRun> known;  // the run's scenes and end, given before it started
    bool chaptersWritten = false;   // given to the muxer already, with the index at the start
    void markScene(std::int64_t retraceFrame, const std::string& name);

    // Sound
    std::unique_ptr<AVCodecContext, CodecFree> audio;
    AVStream* audioStream = nullptr;
    std::unique_ptr<AVFrame, FrameFree> soundFrame{av_frame_alloc()};
    std::unique_ptr<SwrContext, SwrFree> resampler;
    machine::AudioFormat resamplerFormat{};
    std::unique_ptr<AVAudioFifo, FifoFree> fifo;
    std::vector<std::uint8_t> stereo;
    std::int64_t soundSent = 0;  // output samples handed to the encoder

    ~Impl() {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        if (format) avformat_free_context(format);
    }

    bool fail(const std::string& what, int code = 0) {
        if (!error)
            error = "cannot record to " + settings.path + ": " + what +
                    (code < 0 ? " (" + avError(code) + ")" : "");
        return false;
    }

    // A write to the file failed: its own reason (a full disk, a reader that stopped reading)
    // says more than the muxer's code for it.
    bool failWrite(int code) {
        if (file && !file->firstWriteError().empty()) {
            if (!error) error = file->firstWriteError();
            return false;
        }
        return fail(avError(code));
    }

    AVRational frameRate() const {
        const FrameRate rate = settings.fps.value_or(kShowFrameRate);
        return AVRational{static_cast<int>(rate.num), static_cast<int>(rate.den)};
    }

    // Output frame j starts at j / rate seconds, which is retrace frame number
    // j x (show rate / rate): its whole part is the retrace frame visible then, and the fraction
    // is over `retraceSpan()`.
    std::int64_t retraceSpan() const {
        const FrameRate rate = settings.fps.value_or(kShowFrameRate);
        return rate.num * machine::unitsPerRetrace;
    }
    std::int64_t retracePosition(std::int64_t j) const {
        const FrameRate rate = settings.fps.value_or(kShowFrameRate);
        return j * machine::unitsPerSecond * rate.den;
    }
    std::int64_t retraceFrameOf(std::int64_t j) const { return retracePosition(j) / retraceSpan(); }
    // The later show frame's weight in output frame j's mix, in 1/kBlendSteps, rounded to nearest.
    int blendWeight(std::int64_t j) const {
        const std::int64_t fraction = retracePosition(j) % retraceSpan();
        return static_cast<int>((fraction * kBlendSteps + retraceSpan() / 2) / retraceSpan());
    }
    // The first output frame that starts at or after retrace frame k starts.
    std::int64_t firstOutputFrameAt(std::int64_t k) const {
        const std::int64_t position = k * retraceSpan();
        const FrameRate rate = settings.fps.value_or(kShowFrameRate);
        const std::int64_t step = machine::unitsPerSecond * rate.den;
        return (position + step - 1) / step;
    }

    bool openVideo() {
        const char* name = settings.lossless ? "libx264rgb" : "libx264";
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec) return fail(std::string("this libavcodec has no ") + name + " encoder");
        video.reset(avcodec_alloc_context3(codec));
        if (!video) return fail("out of memory");
        video->width = settings.width;
        video->height = settings.height;
        video->framerate = frameRate();
        video->time_base = av_inv_q(video->framerate);
        video->sample_aspect_ratio = {1, 1};
        video->pix_fmt = settings.lossless    ? AV_PIX_FMT_RGB24
                         : settings.chroma444 ? AV_PIX_FMT_YUV444P
                                              : AV_PIX_FMT_YUV420P;
        video->color_primaries = AVCOL_PRI_BT709;
        if (settings.lossless) {
            // The monitor's colours as they are: sRGB (BT.709 primaries, the sRGB curve), full
            // range, no matrix (the planes are G, B and R).
            video->colorspace = AVCOL_SPC_RGB;
            video->color_trc = AVCOL_TRC_IEC61966_2_1;
            video->color_range = AVCOL_RANGE_JPEG;
        } else {
            video->colorspace = AVCOL_SPC_BT709;
            video->color_trc = AVCOL_TRC_BT709;
            video->color_range = AVCOL_RANGE_MPEG;
        }
        video->thread_count = encoderThreads();
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        const std::string quality =
            settings.lossless ? "0" : std::to_string(settings.quality.value_or(kDefaultQuality));
        if (av_dict_set(&options, "preset", settings.speed.c_str(), 0) < 0 ||
            av_dict_set(&options, settings.lossless ? "qp" : "crf", quality.c_str(), 0) < 0) {
            av_dict_free(&options);
            return fail("out of memory");
        }
        const int opened = avcodec_open2(video.get(), codec, &options);
        av_dict_free(&options);
        if (opened < 0) return fail(std::string("the ") + name + " encoder does not open", opened);

        videoStream = avformat_new_stream(format, nullptr);
        if (!videoStream) return fail("out of memory");
        videoStream->time_base = video->time_base;
        videoStream->avg_frame_rate = video->framerate;
        int code = avcodec_parameters_from_context(videoStream->codecpar, video.get());
        if (code < 0) return fail("video stream", code);

        picture->format = video->pix_fmt;
        picture->width = settings.width;
        picture->height = settings.height;
        if ((code = av_frame_get_buffer(picture.get(), 0)) < 0) return fail("picture", code);
        if (settings.lossless || settings.look != Look::Sharp) {
            scalers.emplace_back(settings.width, settings.height, 3);
            scalers[0].setLook(settings.look);
            if (!settings.lossless)
                rgbPicture.assign(static_cast<std::size_t>(settings.width) * settings.height * 3,
                                  0);
        }
        if (settings.lossless) {
            planeCount = 1;
            planeBytes[0] = settings.width * 3;
            planeRows[0] = settings.height;
        } else {
            const int subsampling = settings.chroma444 ? 1 : 2;
            if (rgbPicture.empty()) {
                scalers.emplace_back(settings.width, settings.height, 1);
                for (int plane = 1; plane <= 2; ++plane)
                    scalers.emplace_back(settings.width / subsampling,
                                         settings.height / subsampling, 1, subsampling);
            }
            planeCount = 3;
            for (int plane = 0; plane < 3; ++plane) {
                planeBytes[plane] = plane == 0 ? settings.width : settings.width / subsampling;
                planeRows[plane] = plane == 0 ? settings.height : settings.height / subsampling;
            }
        }
        if (settings.blend) {
            for (Drawn& d : drawn) {
                if (!d.frame) return fail("out of memory");
                d.frame->format = video->pix_fmt;
                d.frame->width = settings.width;
                d.frame->height = settings.height;
                if ((code = av_frame_get_buffer(d.frame.get(), 0)) < 0)
                    return fail("picture", code);
            }
        }
        return true;
    }

    bool openAudio() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return fail("this libavcodec has no AAC encoder");
        audio.reset(avcodec_alloc_context3(codec));
        if (!audio) return fail("out of memory");
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = settings.soundRate;
        audio->bit_rate = kSoundBitRate;
        audio->time_base = {1, settings.soundRate};
        AVChannelLayout stereoLayout = AV_CHANNEL_LAYOUT_STEREO;
        int code = av_channel_layout_copy(&audio->ch_layout, &stereoLayout);
        if (code < 0) return fail("sound layout", code);
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((code = avcodec_open2(audio.get(), codec, nullptr)) < 0)
            return fail("the AAC encoder does not open", code);
        audioStream = avformat_new_stream(format, nullptr);
        if (!audioStream) return fail("out of memory");
        audioStream->time_base = audio->time_base;
        if ((code = avcodec_parameters_from_context(audioStream->codecpar, audio.get())) < 0)
            return fail("sound stream", code);
        fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, audio->frame_size));
        if (!fifo) return fail("out of memory");
        return true;
    }

    bool open() {
        // The libraries' own chatter (encoder settings, statistics) would bury the run's output;
        // their errors still show, beside the message this recorder gives.
        av_log_set_level(AV_LOG_ERROR);
        int code = avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr);
        if (code < 0 || !format) return fail("no MP4 writer", code);
        if (!openVideo() || !openAudio()) return false;
        if (av_dict_set(&format->metadata, "title", kTitle, 0) < 0 ||
            av_dict_set(&format->metadata, "artist", kArtist, 0) < 0 ||
            av_dict_set(&format->metadata, "date", kYear, 0) < 0)
            return fail("out of memory");
        return openFile();
    }

    bool openFile() {
        file.emplace(settings.path);
        std::string fileError;
        if (!file->open(&fileError)) {
            error = fileError;
            return false;
        }
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
        if (!buffer) return fail("out of memory");
        const bool seekable = file->rewritable();
        io = avio_alloc_context(buffer, kIoBufferBytes, 1, &*file, nullptr, writeToFile,
                                seekable ? seekInFile : nullptr);
        if (!io) {
            av_free(buffer);
            return fail("out of memory");
        }
        io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
        format->pb = io;
        format->opaque = &*file;
        format->io_open = openReader;
        format->io_close2 = closeReader;
        AVDictionary* options = nullptr;
        // A pipe or a device cannot take the index at the end: the file is then written as
        // fragments, each with its own index, which a player reads as they arrive. A file gets
        // its index moved before the media data at the end, so a browser can start playing it
        // while it downloads. The fragments' first index waits for the first fragment
        // (delay_moov): only then are the encoders' start delays known, which the index's edit
        // lists take back, so that picture and sound start together as in a file; its chapters
        // are the scenes known before the run, when they are.
        if (!seekable && known) {
            for (const auto& [frame, name] : known->scenes) markScene(frame, name);
            if (!addChapters(Recorder::frameCount(settings, known->end))) return false;
            chaptersWritten = true;
        }
        av_dict_set(&options, "movflags",
                    seekable ? "+faststart" : "frag_keyframe+empty_moov+delay_moov", 0);
        const int code = avformat_write_header(format, &options);
        av_dict_free(&options);
        if (code < 0) return fail("header", code);
        return true;
    }

    // Hands everything the encoder has ready to the file.
    bool drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            int code = avcodec_receive_packet(codec, packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) return fail("encoding", code);
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if ((code = av_interleaved_write_frame(format, packet.get())) < 0)
                return failWrite(code);
            if (format->pb->error < 0) return failWrite(format->pb->error);
        }
    }

    bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
        const int code = avcodec_send_frame(codec, frame);
        if (code < 0) return fail("encoding", code);
        return drain(codec, stream);
    }

    bool loadPicture(const IndexedImage& image) { return drawInto(picture.get(), image); }

    bool drawInto(AVFrame* target, const IndexedImage& image) {
        const int code = av_frame_make_writable(target);
        if (code < 0) return fail("picture", code);
        if (settings.lossless) {
            scalers[0].scale(image, rgbColours(image).data(), target->data[0], target->linesize[0]);
            return true;
        }
        if (!rgbPicture.empty()) {
            scalers[0].scale(image, rgbColours(image).data(), rgbPicture.data(),
                             settings.width * 3);
            rgbToVideo(rgbPicture.data(), settings.width, settings.height, settings.chroma444,
                       target->data, target->linesize);
            return true;
        }
        // Black bars in limited-range video: Y 16, U and V 128.
        const YuvColours yuv = yuvColours(image);
        const std::uint8_t* tables[3] = {yuv.y, yuv.u, yuv.v};
        const std::uint8_t bars[3] = {16, 128, 128};
        for (int plane = 0; plane < 3; ++plane)
            scalers[plane].scale(image, tables[plane], target->data[plane], target->linesize[plane],
                                 bars[plane]);
        return true;
    }

    static bool sameImage(const IndexedImage& a, const IndexedImage& b) {
        return a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
               a.palette == b.palette;
    }

    // Which of the two drawn pictures holds image; -1 for neither.
    int drawnSlot(const IndexedImage& image) const {
        for (int i = 0; i < 2; ++i)
            if (drawn[i].valid && sameImage(drawn[i].image, image)) return i;
        return -1;
    }

    bool drawSlot(int slot, const IndexedImage& image) {
        Drawn& d = drawn[slot];
        d.valid = false;
        if (!drawInto(d.frame.get(), image)) return false;
        d.image = image;
        d.valid = true;
        return true;
    }

    // Output frame nextFrame as the mix of show images a (earlier) and b (later), b weighing
    // weight / kBlendSteps: each byte (a x (256 - weight) + b x weight + 128) / 256.
    void writeBlended(const IndexedImage& a, const IndexedImage& b, int weight) {
        if (weight == 0 || weight == kBlendSteps || sameImage(a, b)) {
            writePicture(weight == kBlendSteps ? b : a);
            return;
        }
        // Consecutive output frames mostly share a show frame: it is drawn once.
        int slotA = drawnSlot(a), slotB = drawnSlot(b);
        if (slotA < 0 && !drawSlot(slotA = slotB == 0 ? 1 : 0, a)) return;
        if (slotB < 0 && !drawSlot(slotB = 1 - slotA, b)) return;
        const AVFrame* first = drawn[slotA].frame.get();
        const AVFrame* second = drawn[slotB].frame.get();
        const int code = av_frame_make_writable(picture.get());
        if (code < 0) {
            fail("picture", code);
            return;
        }
        for (int plane = 0; plane < planeCount; ++plane)
            for (int row = 0; row < planeRows[plane]; ++row)
                mixRow(first->data[plane] + row * first->linesize[plane],
                       second->data[plane] + row * second->linesize[plane],
                       picture->data[plane] + row * picture->linesize[plane], planeBytes[plane],
                       weight);
        lastImage = {};  // the picture holds no single image now
        picture->pts = nextFrame++;
        encode(video.get(), videoStream, picture.get());
    }

    void writePicture(const IndexedImage& image) {
        if (!sameImage(image, lastImage)) {
            if (!loadPicture(image)) return;
            lastImage = image;
        }
        picture->pts = nextFrame++;
        encode(video.get(), videoStream, picture.get());
    }

    // Blending: writes every output frame whose show frames are known once retrace frames
    // first..last are `frame` (last = none past the run's end, then `frame` is its last screen).
    void addBlended(std::int64_t first, std::int64_t last, const machine::Frame& frame, bool atEnd,
                    std::int64_t frames) {
        auto imageAt = [&](std::int64_t k) {
            return k < first && lastRetrace >= 0
                       ? previousImage
                       : drawFrame(frame, k, textCellWidth(settings.look));
        };
        while (!error && nextFrame < frames) {
            const std::int64_t k = retraceFrameOf(nextFrame);
            const int weight = blendWeight(nextFrame);
            if (!atEnd && (weight == 0 ? k : k + 1) > last) break;
            const IndexedImage a = imageAt(k);
            writeBlended(a, weight == 0 ? a : imageAt(k + 1), weight);
        }
        if (!atEnd) {
            previousImage = drawFrame(frame, last, textCellWidth(settings.look));
            lastRetrace = last;
        }
    }

    void writeFrame(const machine::Frame& frame) {
        writePicture(drawFrame(frame, retraceFrameOf(nextFrame), textCellWidth(settings.look)));
    }

    bool prepareResampler(const machine::AudioFormat& card) {
        if (resampler && card.rate == resamplerFormat.rate && card.bits == resamplerFormat.bits &&
            card.channels == resamplerFormat.channels)
            return true;
        if (resampler && !flushResampler()) return false;
        AVChannelLayout in{};
        av_channel_layout_default(&in, card.channels);
        SwrContext* swr = nullptr;
        int code = swr_alloc_set_opts2(
            &swr, &audio->ch_layout, AV_SAMPLE_FMT_FLTP, settings.soundRate, &in,
            card.bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, card.rate, 0, nullptr);
        resampler.reset(swr);
        if (code < 0) return fail("sound conversion", code);
        // A mono card sounds the same on both sides, at its own level.
        if (card.channels == 1) {
            const double bothSides[2] = {1.0, 1.0};
            if ((code = swr_set_matrix(swr, bothSides, 1)) < 0)
                return fail("sound conversion", code);
        }
        if ((code = swr_init(swr)) < 0) return fail("sound conversion", code);
        resamplerFormat = card;
        return true;
    }

    // Converts input (null: what the resampler still holds) into the FIFO.
    bool convert(const std::uint8_t* bytes, int frames) {
        const int room = swr_get_out_samples(resampler.get(), frames);
        if (room < 0) return fail("sound conversion", room);
        if (room == 0) return true;
        std::vector<float> left(static_cast<std::size_t>(room)), right(left.size());
        std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(left.data()),
                                reinterpret_cast<std::uint8_t*>(right.data())};
        const std::uint8_t* in[1] = {bytes};
        const int made = swr_convert(resampler.get(), out, room, bytes ? in : nullptr, frames);
        if (made < 0) return fail("sound conversion", made);
        if (made > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(out), made) < made)
            return fail("out of memory");
        return true;
    }

    bool flushResampler() { return convert(nullptr, 0); }

    // Encodes whole AAC frames from the FIFO; at the end also the last, shorter one.
    bool encodeSound(std::int64_t limit) {
        const int frameSize = audio->frame_size;
        for (;;) {
            const std::int64_t wanted = std::min<std::int64_t>(
                {frameSize, av_audio_fifo_size(fifo.get()), limit - soundSent});
            if (wanted <= 0 || (wanted < frameSize && limit == INT64_MAX)) return true;
            soundFrame->nb_samples = static_cast<int>(wanted);
            soundFrame->format = AV_SAMPLE_FMT_FLTP;
            soundFrame->sample_rate = settings.soundRate;
            int code = av_channel_layout_copy(&soundFrame->ch_layout, &audio->ch_layout);
            if (code >= 0) code = av_frame_get_buffer(soundFrame.get(), 0);
            if (code < 0) return fail("sound frame", code);
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(soundFrame->data),
                                   soundFrame->nb_samples) < soundFrame->nb_samples)
                return fail("sound buffer");
            soundFrame->pts = soundSent;
            soundSent += wanted;
            const bool sent = encode(audio.get(), audioStream, soundFrame.get());
            av_frame_unref(soundFrame.get());
            if (!sent) return false;
        }
    }

    // One chapter a scene, from its first output frame to the next one's (the last to the end),
    // in the video's time base; the muxer writes them with the index, at the end.
    bool addChapters(std::int64_t frames) {
        // Players start the first chapter at the file's start whatever its time: what comes
        // before the first scene gets a chapter of its own.
        if (!settings.openingChapter.empty() && (chapters.empty() || chapters.front().first > 0))
            chapters.insert(chapters.begin(), {0, settings.openingChapter});
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            // The format context frees its chapters and their list.
            auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            auto* list = static_cast<AVChapter**>(
                chapter ? av_realloc_array(format->chapters, format->nb_chapters + 1,
                                           sizeof(AVChapter*))
                        : nullptr);
            if (!list) {
                av_free(chapter);
                return fail("out of memory");
            }
            format->chapters = list;
            format->chapters[format->nb_chapters++] = chapter;
            chapter->id = static_cast<std::int64_t>(i);
            chapter->time_base = video->time_base;
            chapter->start = chapters[i].first;
            chapter->end = i + 1 < chapters.size() ? chapters[i + 1].first : frames;
            if (av_dict_set(&chapter->metadata, "title", chapters[i].second.c_str(), 0) < 0)
                return fail("out of memory");
        }
        return true;
    }

    bool padSound(std::int64_t total) {
        const std::int64_t missing = total - soundSent - av_audio_fifo_size(fifo.get());
        if (missing <= 0) return true;
        std::vector<float> silence(static_cast<std::size_t>(missing), 0.0f);
        void* planes[2] = {silence.data(), silence.data()};
        if (av_audio_fifo_write(fifo.get(), planes, static_cast<int>(missing)) < missing)
            return fail("out of memory");
        return true;
    }

    bool finish(machine::ClockUnits runEnd, const machine::Frame& endFrame,
                machine::ClockUnits hold) {
        const std::int64_t frames = Recorder::frameCount(settings, runEnd, hold);
        if (settings.blend)
            addBlended(lastRetrace + 1, INT64_MAX, endFrame, true, frames);
        else
            while (!error && nextFrame < frames) writeFrame(endFrame);
        if (error) return false;
        if (!chaptersWritten && !addChapters(frames)) return false;
        const std::int64_t soundTotal =
            (runEnd + hold) * settings.soundRate / machine::unitsPerSecond;
        if (resampler && !flushResampler()) return false;
        if (!padSound(soundTotal) || !encodeSound(soundTotal)) return false;
        if (!encode(video.get(), videoStream, nullptr) ||
            !encode(audio.get(), audioStream, nullptr))
            return false;
        // Fast start ends by moving the media data on in the file: a long file takes a moment.
        const int code = av_write_trailer(format);
        if (code < 0) return failWrite(code);
        avio_flush(io);
        if (io->error < 0) return failWrite(io->error);
        std::string fileError;
        if (!file->commit(&fileError)) {
            error = fileError;
            return false;
        }
        return true;
    }
};

Recorder::Recorder() = default;
Recorder::~Recorder() = default;

bool Recorder::open(const RecordSettings& settings, std::string* error,
                    const std::optional<KnownRun>& run) {
    impl_ = std::make_unique<Impl>();
    impl_->settings = settings;
    impl_->known = run;
    if (impl_->open()) return true;
    *error = *impl_->error;
    return false;
}

void Recorder::addFrames(std::int64_t first, std::int64_t last, const machine::Frame& frame) {
    if (impl_->settings.blend) {
        impl_->addBlended(first, last, frame, false, INT64_MAX);
        return;
    }
    while (!impl_->error && impl_->retraceFrameOf(impl_->nextFrame) <= last)
        impl_->writeFrame(frame);
}

void Recorder::markScene(std::int64_t retraceFrame, const std::string& name) {
    impl_->markScene(retraceFrame, name);
}

void Recorder::Impl::markScene(std::int64_t retraceFrame, const std::string& name) {
    Impl& r = *this;
    if (r.chaptersWritten) return;
    const std::int64_t start = r.firstOutputFrameAt(retraceFrame);
    // Two scenes that start within one output frame: the later is what that frame shows.
    if (!r.chapters.empty() && r.chapters.back().first >= start) r.chapters.pop_back();
    r.chapters.emplace_back(start, name);
}

void Recorder::addSound(const machine::AudioFormat& format, const std::uint8_t* bytes,
                        std::int64_t frames) {
    Impl& r = *impl_;
    if (r.error || frames <= 0 || !r.prepareResampler(format)) return;
    r.convert(bytes, static_cast<int>(frames));
    if (!r.error) r.encodeSound(INT64_MAX);
}

bool Recorder::finish(machine::ClockUnits runEnd, const machine::Frame& endFrame,
                      std::string* error, machine::ClockUnits hold) {
    if (!impl_->error && impl_->finish(runEnd, endFrame, hold)) return true;
    *error = *impl_->error;
    return false;
}

std::int64_t Recorder::framesWritten() const {
    return impl_->nextFrame;
}

const std::optional<std::string>& Recorder::error() const {
    return impl_->error;
}

}  // namespace frontend
