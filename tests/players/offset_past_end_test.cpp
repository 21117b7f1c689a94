// A sample offset that lands past the end of the sample, played by each module type through a
// mixing card: the player starts the note in every case (its trace shows it), and what the card
// then plays depends on the sample: its loop when it loops, nothing when it plays once.

#include <gtest/gtest.h>

#include <algorithm>

#include "player_harness.h"
#include "sound/devices/emulated_card.h"

namespace players_test {
namespace {

using sound::ModuleType;

constexpr int leadIn = 100, sampleBytes = 300, offsetPages = 2;  // starts at byte 512

// Silence up to the loop, a square wave in it: anything heard comes from the loop.
sound::ImageInstrument squareAfterSilence(bool looping) {
    sound::ImageInstrument inst;
    for (int i = 0; i < sampleBytes; ++i)
        inst.sample.push_back(i < leadIn ? 128 : (i / 10) % 2 ? 228 : 28);
    inst.looping = looping;
    inst.loopStart = leadIn;
    inst.loopEnd = sampleBytes;
    return inst;
}

struct Heard {
    int tracedVolume = 0;  // channel 0 at the note's first tick
    int peak = 0;          // largest output sample after it
};

Heard playOffsetPastTheEnd(ModuleType type, int note, int offsetCommand, bool looping) {
    Song song;
    song.type = type;
    song.instruments = {squareAfterSilence(looping)};
    song.patterns = {{{0, 0, note, 1, offsetCommand, offsetPages}}};
    std::vector<std::uint8_t> image = sound::buildModuleImage(imageContents(song));
    sound::EmulatedCard card(9, sound::cards::OutputMode::Mono16, 44100, {});
    const LoadedModule module = loadOnto(image, card);
    if (!module) return {};
    EXPECT_EQ(card.openChannels(module->numChannels), sound::kiterr::ok);
    sound::TrackerPlayer player(type == ModuleType::S3m   ? sound::Conventions::s3m()
                                : type == ModuleType::Mod ? sound::Conventions::mod()
                                                          : sound::Conventions::mtm());
    Heard heard;
    player.setTraceSink([&](const sound::TickTrace& t) {
        if (t.position == 0 && t.row == 0 && t.tick == 0) heard.tracedVolume = t.channels[0].volume;
    });
    EXPECT_EQ(player.init(card), sound::kiterr::ok);
    EXPECT_EQ(player.play(*module, 0, 0, 32767), sound::kiterr::ok);
    card.hookPlayer(&player);
    std::vector<std::uint8_t> out(2 * 4410);
    card.render(out.data(), out.size() / 2);
    for (std::size_t i = 0; i < out.size(); i += 2)
        heard.peak =
            std::max(heard.peak, std::abs(static_cast<std::int16_t>(out[i] | out[i + 1] << 8)));
    card.unhookPlayer();
    return heard;
}

TEST(SampleOffset, PastTheEndALoopingSamplePlaysItsLoopAndAOneShotStaysSilent) {
    const struct {
        ModuleType type;
        const char* name;
        int note, offsetCommand;
    } types[] = {
        {ModuleType::S3m, "S3M", 0x40, 15},  // C-4, O02
        {ModuleType::Mod, "MOD", 0x20, 9},   // C-2, 902
        {ModuleType::Mtm, "MTM", 24, 9},     // C-2, 902
    };
    for (const auto& t : types) {
        const Heard looped = playOffsetPastTheEnd(t.type, t.note, t.offsetCommand, true);
        const Heard once = playOffsetPastTheEnd(t.type, t.note, t.offsetCommand, false);
        EXPECT_EQ(looped.tracedVolume, 64) << t.name;
        EXPECT_EQ(once.tracedVolume, 64) << t.name;
        EXPECT_GT(looped.peak, 1000) << t.name << ": the loop plays";
        EXPECT_EQ(once.peak, 0) << t.name << ": nothing is left of a one-shot sample";
    }
}

}  // namespace
}  // namespace players_test
