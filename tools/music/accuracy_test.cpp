// Real modules played by ntcarn-music against openmpt123's render of the original files. The
// modules come from Debian game packages (gl-117-data, circuslinux-data); a module that is not
// installed is skipped, and so is everything when openmpt123 is missing.
//
// The pass marks come from a second mature player, xmp 4.1 (linear interpolation), measured
// against openmpt123 on these same files: its worst tempo ratio was 0.9871, its worst tuning
// 4.6 cents, its lowest envelope agreement 0.486 and its lowest spectrum agreement 0.983. The
// marks leave a small margin beyond those.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "compare.h"
#include "session.h"
#include "sound/image_builder.h"
#include "sound/players/periods.h"

namespace {

namespace fs = std::filesystem;

constexpr double tempoTolerance = 0.015;
constexpr double tuningToleranceCents = 8;
constexpr double lowestEnvelope = 0.45;
constexpr double lowestSpectrum = 0.97;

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
};

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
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

TEST(MusicAccuracy, RealModulesAgreeWithTheReferencePlayer) {
    if (!run("command -v openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    const fs::path dir =
        fs::temp_directory_path() / ("ntcarn-accuracy-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int compared = 0;
    std::printf("%-16s %8s %14s %9s %9s\n", "module", "tempo", "tuning (cents)", "envelope",
                "spectrum");
    for (const char* path : modules) {
        if (!fs::exists(path)) continue;
        SCOPED_TRACE(path);
        const std::string name = fs::path(path).filename().string();
        const std::string image = (dir / (name + ".dat")).string();
        const std::string ours = (dir / (name + ".ours.wav")).string();
        const std::string reference = (dir / (name + ".ref.wav")).string();
        ASSERT_TRUE(run(std::string(NTCARN_MUSIC) + " convert " + path + " " + image));
        ASSERT_TRUE(
            run(std::string(NTCARN_MUSIC) + " render " + image + " " + ours + " --card gus"));
        ASSERT_TRUE(run("openmpt123 --batch --force --filter 2 --samplerate 44100 -q -o " +
                        reference + " " + path));
        const music::Agreement a =
            music::compareRenders(music::readWavMono(reference), music::readWavMono(ours));
        const double expected = expectedCents(image);
        std::printf("%-16s %8.4f %+14.1f %9.3f %9.4f\n", name.c_str(), a.tempoRatio, a.tuningCents,
                    a.envelope, a.spectrum);
        EXPECT_NEAR(a.tempoRatio, 1.0, tempoTolerance);
        EXPECT_NEAR(a.tuningCents, expected, tuningToleranceCents);
        EXPECT_GE(a.envelope, lowestEnvelope);
        EXPECT_GE(a.spectrum, lowestSpectrum);
        ++compared;
    }
    fs::remove_all(dir);
    if (compared == 0) GTEST_SKIP() << "none of the modules is installed";
}

}  // namespace
