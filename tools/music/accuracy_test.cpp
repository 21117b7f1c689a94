// Real modules played by ntcarn-music against openmpt123's render of the original files. The
// modules come from Debian game packages (gl-117-data, circuslinux-data, tecnoballz-data); the
// build makes this test only where they and openmpt123 are installed, so a missing one fails.
//
// The MOD and MTM pass marks come from a second mature player, xmp 4.1 (linear interpolation),
// measured against openmpt123 on these same files: its worst tempo ratio was 0.9871, its worst
// tuning 4.6 cents, its lowest envelope agreement 0.486 and its lowest spectrum agreement 0.983.
// The marks leave a small margin beyond those.
//
// Each module is also rendered with the kit's two deliberate rules set aside (ticks rounded down
// to whole output frames, the four-channel MOD clock at every channel count), as the reference
// plays them. The ticks then fall where the reference's do, so the loudness envelopes are
// compared frame for frame rather than stretched by the ratio of the lengths (which differ by
// where each player ends the pass, not by tempo). Measured that way, xmp against openmpt123 on
// the packaged files: tempo 0.9871 at worst, tuning within 4.6 cents, envelope 0.980 and up,
// spectrum 0.9847 and up; the marks leave a small margin beyond those.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "compare.h"
#include "fixture_files.h"
#include "machine/pulled_audio_out.h"
#include "music/session.h"
#include "sound/devices/cards.h"
#include "sound/image_builder.h"
#include "sound/players/periods.h"

namespace {

namespace fs = std::filesystem;

// The mean level may differ from the reference's by this much: the kit sets a song's level by
// the same figures as the reference (sound/song_level.h), and a song must not come out much
// louder or quieter than elsewhere.
constexpr double loudnessToleranceDb = 3;
// The share of samples the output stage's limiter may change: it is there for the rare peak,
// and a song it works on all the time pumps.
constexpr double largestLimitedPercent = 0.1;

struct Marks {
    double tempoTolerance;
    double tuningToleranceCents;
    double lowestEnvelope;
    double lowestSpectrum;
};
// S3M references play copies that name Scream Tracker 3 as their tracker (below), so both sides
// follow the same rules: pitch, tempo and spectrum agree closely (measured: tempo within 0.004,
// tuning within 0.1 cents, spectrum 0.9995 and up, envelope 0.487 and up).
constexpr Marks s3mMarks{0.006, 2, 0.47, 0.995};
constexpr Marks otherMarks{0.015, 8, 0.45, 0.97};
constexpr Marks otherPlayersRulesMarks{0.015, 6, 0.97, 0.98};

const char* const modules[] = {
    "/usr/share/games/gl-117/music/dark.s3m",
    "/usr/share/games/gl-117/music/loser.s3m",
    "/usr/share/games/gl-117/music/standby.s3m",
    "/usr/share/games/gl-117/music/winner.s3m",
    "/usr/share/games/circuslinux/data/music/finally.mod",
    "/usr/share/games/circuslinux/data/music/hiscore.mod",
    "/usr/share/games/circuslinux/data/music/hiscreen.mod",
    "/usr/share/games/circuslinux/data/music/kaupunki.mod",
    "/usr/share/games/circuslinux/data/music/klovninarki.mod",
    "/usr/share/games/tecnoballz/musics/tecnoballz.mod",
};
const char* const widenedSource = "/usr/share/games/circuslinux/data/music/kaupunki.mod";

// An MTM file built here, as no package ships one (fixtures::mtmTune).
void writeMtmTune(const std::string& path) {
    music::writeFile(path, music::fixtures::mtmTune());
}

// A four-channel MOD made into an eight-channel one (fixtures::widenedMod). The MOD-type plays
// it at its other clock, about 16 cents higher.
void writeWidenedMod(const std::string& source, const std::string& path) {
    music::writeFile(path, music::fixtures::widenedMod(music::readFile(source), 8));
}

bool isS3m(const std::string& path) {
    return fs::path(path).extension() == ".s3m";
}

// A copy of an S3M whose header's version word names Scream Tracker 3.20, so that the reference
// plays it by that tracker's rules (pitch and panning) as the show does, whichever tracker saved
// it.
std::string asScreamTracker3(const std::string& path, const fs::path& dir) {
    constexpr std::size_t versionAt = 0x28;
    std::vector<std::uint8_t> file = music::readFile(path);
    if (file.size() > versionAt + 1 && file[versionAt + 1] >> 4 != 1) {
        file[versionAt] = 0x20;
        file[versionAt + 1] = 0x13;
    }
    const std::string copy = (dir / ("st3-" + fs::path(path).filename().string())).string();
    music::writeFile(copy, file);
    return copy;
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Renders the image on the card into wav and returns the percentage of samples the limiter
// changed, as ntcarn-music render reports it; negative when the render failed.
double renderLimitedPercent(const std::string& image, const std::string& wav, const char* card) {
    const std::string command =
        std::string(NTCARN_MUSIC) + " render " + image + " " + wav + " --card " + card;
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    char line[256] = {};
    double percent = -1;
    while (std::fgets(line, sizeof line, out)) {
        if (const char* open = std::strrchr(line, '(')) std::sscanf(open, "(%lf %%)", &percent);
    }
    return ::pclose(out) == 0 ? percent : -1;
}

// Where the system plays on purpose at another pitch than the reference: MOD-type images of
// other than four channels use the 3579364 Hz clock where the reference keeps 3546895 Hz.
double expectedCents(const std::string& imagePath) {
    const std::vector<std::uint8_t> image = music::readFile(imagePath);
    const int mpID = image[sound::image_layout::mpID];
    const int channels = image[sound::image_layout::numChannels];
    if (mpID != 1 || channels == 4) return 0;
    return 1200 * std::log2(double(sound::periods::modClockOtherChannels) /
                            sound::periods::modClockFourChannels);
}

// One pass on the wavetable card, rendered in this process with the two deliberate rules set
// aside, mixed to mono the way the comparison reads a WAV file.
music::MonoAudio renderByOtherPlayersRules(const std::string& imagePath) {
    constexpr std::size_t blockFrames = 256;
    constexpr double longestSeconds = 3600;
    machine::PulledAudioOut audio;
    music::PassWatch pass;
    bool passDone = false;
    music::KitSession session(
        audio, {sound::cards::firstCardOf(sound::cards::DeviceId::Gus)}, music::readFile(imagePath),
        [&](const sound::TickTrace& t) { passDone = passDone || pass.seenAgain(t); },
        {.wholeFrameTicks = true, .fourChannelClockAlways = true});
    const machine::AudioFormat format = session.card().format();
    EXPECT_EQ(format.bits, 16);
    music::MonoAudio mono;
    mono.rateHz = format.rate;
    std::vector<std::int16_t> block(blockFrames * format.channels);
    const auto lastFrame = static_cast<std::size_t>(longestSeconds * format.rate);
    while (!passDone && mono.samples.size() < lastFrame) {
        session.card().render(reinterpret_cast<std::uint8_t*>(block.data()), blockFrames);
        for (std::size_t f = 0; f < blockFrames; ++f) {
            float sum = 0;
            for (int c = 0; c < format.channels; ++c) sum += block[f * format.channels + c];
            mono.samples.push_back(sum / 32768.0f / static_cast<float>(format.channels));
        }
    }
    return mono;
}

struct Compared {
    const char* mode;
    music::Agreement agreement;
    double expectedCents;
    Marks marks;
};

void printAndCheck(const std::string& name, const Compared& c) {
    const music::Agreement& a = c.agreement;
    std::printf("%-16s %-8s %8.4f %+14.1f %9.3f %9.4f %+14.1f", name.c_str(), c.mode, a.tempoRatio,
                a.tuningCents, a.envelope, a.spectrum, a.loudnessDb);
    SCOPED_TRACE(c.mode);
    EXPECT_NEAR(a.tempoRatio, 1.0, c.marks.tempoTolerance);
    EXPECT_NEAR(a.tuningCents, c.expectedCents, c.marks.tuningToleranceCents);
    EXPECT_GE(a.envelope, c.marks.lowestEnvelope);
    EXPECT_GE(a.spectrum, c.marks.lowestSpectrum);
    EXPECT_NEAR(a.loudnessDb, 0, loudnessToleranceDb);
}

TEST(MusicAccuracy, RealModulesAgreeWithTheReferencePlayer) {
    ASSERT_TRUE(run("command -v openmpt123")) << "openmpt123 is not installed";
    const fs::path dir =
        fs::temp_directory_path() / ("ntcarn-accuracy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    writeMtmTune((dir / "tune.mtm").string());
    std::vector<std::string> paths{(dir / "tune.mtm").string()};
    paths.insert(paths.end(), std::begin(modules), std::end(modules));
    writeWidenedMod(widenedSource, (dir / "kaupunki-8ch.mod").string());
    paths.push_back((dir / "kaupunki-8ch.mod").string());
    std::printf("%-16s %-8s %8s %14s %9s %9s %14s %15s\n", "module", "rules", "tempo",
                "tuning (cents)", "envelope", "spectrum", "loudness (dB)",
                "limited (%: gus / sb16 / pas16 / wss)");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(fs::exists(path));
        const std::string name = fs::path(path).filename().string();
        const std::string image = (dir / (name + ".dat")).string();
        const std::string ours = (dir / (name + ".ours.wav")).string();
        const std::string reference = (dir / (name + ".ref.wav")).string();
        ASSERT_TRUE(run(std::string(NTCARN_MUSIC) + " convert " + path + " " + image));
        // The wavetable card, which the comparison reads, and the mixing cards: without
        // interpolation and volume ramps their peaks are the sharper, and each mixes at its own
        // rate (the Pro Audio Spectrum's timer and the Windows Sound System's codec round it), so
        // the peaks fall a little differently on each.
        const double limitedPercent = renderLimitedPercent(image, ours, "gus");
        ASSERT_GE(limitedPercent, 0);
        EXPECT_LE(limitedPercent, largestLimitedPercent);
        std::string limitedOnMixingCards;
        for (const char* card : {"sb16", "pas16", "wss"}) {
            SCOPED_TRACE(card);
            const double percent =
                renderLimitedPercent(image, (dir / (name + "." + card + ".wav")).string(), card);
            ASSERT_GE(percent, 0);
            EXPECT_LE(percent, largestLimitedPercent);
            char figure[16];
            std::snprintf(figure, sizeof figure, " / %5.3f", percent);
            limitedOnMixingCards += figure;
        }
        const std::string referenceSource = isS3m(path) ? asScreamTracker3(path, dir) : path;
        ASSERT_TRUE(run("openmpt123 --batch --force --filter 2 --samplerate 44100 -q -o " +
                        reference + " " + referenceSource));
        const music::MonoAudio referenceAudio = music::readWavMono(reference);
        printAndCheck(name, {"own", music::compareRenders(referenceAudio, music::readWavMono(ours)),
                             expectedCents(image), isS3m(path) ? s3mMarks : otherMarks});
        std::printf(" %6.3f%s\n", limitedPercent, limitedOnMixingCards.c_str());
        printAndCheck(name, {"others'",
                             music::compareRenders(referenceAudio, renderByOtherPlayersRules(image),
                                                   music::TimeAlignment::sameClock),
                             0, otherPlayersRulesMarks});
        std::printf("\n");
    }
    fs::remove_all(dir);
}

}  // namespace
