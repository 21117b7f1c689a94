// Each card chosen with scripted keys, played headless into a WAV file: the file carries that
// card's output format, and sound on every card but the silent one.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>

#include "frontend/outputs/wav_audio_out.h"
#include "kit_doubles.h"
#include "sound/devices/cards.h"

namespace sound::testing {
namespace {

struct WavFormat {
    int rateHz, channels, subtype;
};

struct CardWav {
    int cardType;
    WavFormat format;  // with the setup's preselections: 44100 Hz asked, the card's best mode
};

const CardWav cardWavs[] = {
    {0, {44100, 2, SF_FORMAT_PCM_16}},  {1, {44191, 2, SF_FORMAT_PCM_U8}},
    {2, {44191, 2, SF_FORMAT_PCM_U8}},  {3, {44191, 2, SF_FORMAT_PCM_16}},
    {4, {44100, 2, SF_FORMAT_PCM_16}},  {5, {22222, 1, SF_FORMAT_PCM_U8}},
    {6, {22222, 1, SF_FORMAT_PCM_U8}},  {7, {45454, 1, SF_FORMAT_PCM_U8}},
    {8, {22727, 2, SF_FORMAT_PCM_U8}},  {9, {44100, 2, SF_FORMAT_PCM_16}},
    {10, {44100, 1, SF_FORMAT_PCM_U8}},
};
static_assert(std::size(cardWavs) == cards::cardTypeCount);

// Half a second of music on the card that cardType presses of Down select; returns the length of
// the run, which the WAV file spans from the run's start.
machine::ClockUnits playHeadless(int cardType, const std::string& wavPath) {
    machine::MachineConfig config;
    for (int i = 0; i < cardType; ++i) config.scriptedKeys.push_back(machine::Key::Down);
    machine::Machine m(config);
    machine::Bind bind(m);
    frontend::WavAudioOut wav(wavPath);
    m.audio = &wav;
    std::vector<std::uint8_t> image = buildModuleImage(modContents());
    TestPlayer player;

    soundKitDefaults();
    soundKitSetup();
    soundKitInit();
    Module* module = loadModuleImage(image.data(), image.size(), &player);
    soundKitPlay(module, 0);
    m.clock().waitUntil(m.clock().now() + machine::unitsPerSecond / 2);
    m.clockMoved();
    soundKitStop(module);
    freeModuleImage(module);
    soundKitClose();
    EXPECT_FALSE(wav.finish().has_value());
    return m.clock().now();
}

TEST(CardWav, EachCardWritesItsOwnFormat) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "card_wavs";
    std::filesystem::create_directories(dir);
    for (const CardWav& c : cardWavs) {
        const std::string path = (dir / ("card" + std::to_string(c.cardType) + ".wav")).string();
        const machine::ClockUnits run = playHeadless(c.cardType, path);

        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(info.samplerate, c.format.rateHz) << c.cardType;
        EXPECT_EQ(info.channels, c.format.channels) << c.cardType;
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.format.subtype) << c.cardType;
        EXPECT_EQ(info.frames, run * c.format.rateHz / machine::unitsPerSecond) << c.cardType;
        std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
        sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
        const bool sounds =
            std::any_of(samples.begin(), samples.end(), [](short s) { return s != 0; });
        EXPECT_EQ(sounds, c.cardType != 10)
            << cards::cardTypes[static_cast<std::size_t>(c.cardType)].name;
    }
}

}  // namespace
}  // namespace sound::testing
