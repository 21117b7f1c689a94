// The mixer measured on what it renders: pitch, volume, panning, loops, offsets, interpolation
// and ramps, and its instrument handles and channel errors.

#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kit_doubles.h"
#include "sound/device.h"

namespace sound::testing {
namespace {

// Measures the mixer by the sums it writes, before a card turns them into its own format. Voice
// wraps a Mixer with one open channel and one instrument; a test starts the note, changes it,
// renders frames and compares them with values worked out by hand. Samples whose bytes stand for
// their own index turn rendered sums back into sample positions. The last test runs a long
// scripted mix in mono and stereo and in both qualities, and compares its hash with stored ones.
constexpr int outputRateHz = 44100;
// One full-volume centred channel of a single sample byte: value * 64 * 64.
constexpr int unitSum = 64 * 64;

struct Voice {
    Mixer mixer;
    std::vector<std::uint8_t> sample;

    // playSound is left to the test, so that volume, panning and position can be set on either
    // side of it.
    Voice(std::vector<std::uint8_t> pcm, bool stereo, MixQuality quality, bool looping = false,
          std::uint16_t loopStart = 0, std::uint16_t loopEnd = 0)
        : mixer(outputRateHz, stereo, quality, 8), sample(std::move(pcm)) {
        std::uint16_t handle = 0;
        EXPECT_EQ(mixer.addInstrument(sample.data(), static_cast<std::uint16_t>(sample.size()),
                                      loopStart, loopEnd, looping, &handle),
                  kiterr::ok);
        mixer.openChannels(1);
        mixer.setInstrument(0, handle);
    }
    std::vector<std::int32_t> render(std::size_t frames) {
        // Stereo sums are interleaved, left first, so a frame takes two entries.
        std::vector<std::int32_t> out(frames * (mixer.stereo() ? 2 : 1));
        mixer.mix(out.data(), frames);
        return out;
    }
};

// Sample bytes 128 + i, so that a mono mix at full volume reads back as the byte index.
std::vector<std::uint8_t> indexRamp(int bytes) {
    std::vector<std::uint8_t> pcm;
    // Byte 128 is the zero level, so byte i sounds as i. This holds up to i = 127, after which the
    // cast wraps round to negative levels.
    for (int i = 0; i < bytes; ++i) pcm.push_back(static_cast<std::uint8_t>(128 + i));
    return pcm;
}
std::vector<int> indices(const std::vector<std::int32_t>& sums) {
    std::vector<int> out;
    // Valid for a full-volume mono voice. Index 0 and silence both read as 0.
    for (std::int32_t s : sums) out.push_back(s / unitSum);
    return out;
}

// Counts steps from negative to zero or above on one side of the mix: -5, 3, -5, 0 has two. stride
// is the number of entries per frame, so that a sum is compared with the one before it on the same
// side.
int risingEdges(const std::vector<std::int32_t>& sums, int stride) {
    int edges = 0;
    for (std::size_t i = static_cast<std::size_t>(stride); i < sums.size();
         i += static_cast<std::size_t>(stride))
        if (sums[i - static_cast<std::size_t>(stride)] < 0 && sums[i] >= 0) ++edges;
    return edges;
}

TEST(Mixer, PitchFollowsTheRateInBothQualities) {
    constexpr int periodBytes = 100;
    for (MixQuality quality : {MixQuality::Nearest, MixQuality::Interpolated})
        for (std::uint32_t rateHz : {3000u, 8363u, 22050u, 44100u, 96000u}) {
            // The loop holds ten whole periods, so the wave runs on unbroken across the loop
            // point. One second is rendered, so the edges count the pitch in hertz: 8363 / 100 is
            // 83.63, and the count may be off by 1.
            Voice voice(squareWave(1000, periodBytes), false, quality, true, 0, 1000);
            voice.mixer.playSound(0, rateHz);
            const int edges = risingEdges(voice.render(outputRateHz), 1);
            EXPECT_NEAR(edges, static_cast<double>(rateHz) / periodBytes, 1.0) << rateHz << " Hz";
        }
}

struct Level {
    int volume;
    int panning;
    std::int32_t left, right;  // in units of the sample value 127
};

TEST(Mixer, VolumeAndPanningSetEachSide) {
    // With the pan from -64 to 64 the left gets volume * (64 - pan) and the right volume * (64 +
    // pan): volume 48 at pan 32 gives 48 * 32 and 48 * 96. A hard side is therefore twice the
    // centre. Surround takes the centre's level with the right side inverted.
    const Level levels[] = {
        {64, 0, 64 * 64, 64 * 64},
        {32, 0, 32 * 64, 32 * 64},
        {0, 0, 0, 0},
        {64, panLeft, 64 * 128, 0},
        {64, panRight, 0, 64 * 128},
        {48, 32, 48 * 32, 48 * 96},
        {64, panSurround, 64 * 64, -64 * 64},
    };
    for (const Level& level : levels) {
        Voice voice(std::vector<std::uint8_t>(16, 255), true, MixQuality::Nearest);
        voice.mixer.setVolume(0, level.volume);
        voice.mixer.setPanning(0, level.panning);
        voice.mixer.playSound(0, outputRateHz);
        const std::vector<std::int32_t> out = voice.render(1);
        EXPECT_EQ(out[0], 127 * level.left) << level.volume << "/" << level.panning;
        EXPECT_EQ(out[1], 127 * level.right) << level.volume << "/" << level.panning;
    }
}

TEST(Mixer, MonoTakesTheCentreWhateverThePanning) {
    // Adding the stereo sides would cancel surround, 64 * 64 against -64 * 64, so mono gives it
    // the centre weight like the others.
    for (int panning : {panLeft, 0, 40, panSurround}) {
        Voice voice(std::vector<std::uint8_t>(16, 255), false, MixQuality::Nearest);
        voice.mixer.setPanning(0, panning);
        voice.mixer.playSound(0, outputRateHz);
        EXPECT_EQ(voice.render(1)[0], 127 * unitSum) << panning;
    }
}

TEST(Mixer, SamplesEndLoopAndStartAtOffsets) {
    {
        Voice once(indexRamp(10), false, MixQuality::Nearest);
        once.mixer.playSound(0, outputRateHz);
        EXPECT_EQ(indices(once.render(12)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}));
    }
    {
        // Bytes past the loop end are never played.
        Voice looped(indexRamp(10), false, MixQuality::Nearest, true, 4, 8);
        looped.mixer.playSound(0, outputRateHz);
        EXPECT_EQ(indices(looped.render(14)),
                  (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5}));
    }
    {
        Voice offset(indexRamp(10), false, MixQuality::Nearest);
        offset.mixer.playSound(0, outputRateHz);
        offset.mixer.setPosition(0, 6);
        EXPECT_EQ(indices(offset.render(6)), (std::vector<int>{6, 7, 8, 9, 0, 0}));
        offset.mixer.playSound(0, outputRateHz);
        offset.mixer.setPosition(0, 10);
        EXPECT_EQ(indices(offset.render(2)), (std::vector<int>{0, 0})) << "past the end: silence";
    }
    {
        // A looping sample started at or past its loop end (or its length) plays its loop.
        for (std::uint32_t past : {8u, 9u, 10u, 40000u}) {
            Voice looped(indexRamp(10), false, MixQuality::Nearest, true, 4, 8);
            looped.mixer.playSound(0, outputRateHz);
            looped.mixer.setPosition(0, past);
            EXPECT_EQ(indices(looped.render(6)), (std::vector<int>{4, 5, 6, 7, 4, 5})) << past;
        }
    }
    {
        Voice faster(indexRamp(20), false, MixQuality::Nearest);
        faster.mixer.playSound(0, outputRateHz);
        std::vector<int> played = indices(faster.render(3));
        // Three frames have moved the position to byte 3; the new rate keeps that position and
        // changes the step to 3, giving 3, 6, 9, 12.
        faster.mixer.setRate(0, 3 * outputRateHz);
        for (int i : indices(faster.render(4))) played.push_back(i);
        EXPECT_EQ(played, (std::vector<int>{0, 1, 2, 3, 6, 9, 12}));
    }
}

TEST(Mixer, QueuedInstrumentTakesOverAtTheEnd) {
    Voice voice(indexRamp(4), false, MixQuality::Nearest);
    const std::vector<std::uint8_t> next{148, 149, 150, 151};  // indices 20-23
    std::uint16_t nextHandle = 0;
    // The queued sample is entered at its loop start, byte 2, so the takeover jumps to 22 and its
    // first two bytes are not heard.
    voice.mixer.addInstrument(next.data(), 4, 2, 4, true, &nextHandle);
    voice.mixer.playSound(0, outputRateHz);
    voice.mixer.queueInstrument(0, nextHandle);
    EXPECT_EQ(indices(voice.render(8)), (std::vector<int>{0, 1, 2, 3, 22, 23, 22, 23}));
}

TEST(Mixer, InterpolationRunsBetweenBytes) {
    Voice voice({128, 228, 228, 228}, false, MixQuality::Interpolated);
    // A quarter of the output rate moves a quarter byte a frame, and bytes 128 and 228 are levels
    // 0 and 100, so the steps in between are 25, 50 and 75.
    voice.mixer.playSound(0, outputRateHz / 4);
    std::vector<int> values;
    for (std::int32_t sum : voice.render(5)) values.push_back(sum / 16 / 256);
    EXPECT_EQ(values, (std::vector<int>{0, 25, 50, 75, 100}));
}

TEST(Mixer, WavetableVolumeChangesRampWhereSoftwareMixingJumps) {
    for (MixQuality quality : {MixQuality::Nearest, MixQuality::Interpolated}) {
        Voice voice(std::vector<std::uint8_t>(4000, 255), false, quality);
        voice.mixer.playSound(0, outputRateHz);
        // The channel has to have sounded first: a volume set before a note's first frame holds at
        // once, and no ramp would appear.
        voice.render(10);
        voice.mixer.setVolume(0, 0);
        const std::vector<std::int32_t> out = voice.render(200);
        if (quality == MixQuality::Nearest) {
            EXPECT_EQ(out[0], 0);
            continue;
        }
        EXPECT_GT(out[0], 0);
        // Sorted when read backwards means that no frame is louder than the one before it.
        EXPECT_TRUE(std::is_sorted(out.rbegin(), out.rend())) << "falls steadily";
        EXPECT_EQ(out[100], 0) << "within a couple of milliseconds";
    }
}

TEST(Mixer, ANewNotesOwnVolumeHoldsFromItsFirstFrame) {
    // The players start a note and set its volume in the same tick; the wavetable's ramp must
    // not swell from the channel's previous volume (here the initial 64) down to the note's.
    Voice voice(std::vector<std::uint8_t>(4000, 255), false, MixQuality::Interpolated);
    voice.mixer.playSound(0, outputRateHz);
    voice.mixer.setVolume(0, 16);
    const std::vector<std::int32_t> out = voice.render(50);
    // A ramp from the old volume would begin near 127 * 64 * 64 = 520192 and end at 127 * 16 * 64
    // = 130048, so the two ends would differ.
    EXPECT_EQ(out.front(), out.back());
    EXPECT_EQ(out.front(), 127 * 16 * 64);
}

TEST(Mixer, HandlesAndChannelErrors) {
    // Room for two instruments. Handles count from 1, so the third upload is refused until handle
    // 1 is given back, and then gets that same number.
    Mixer mixer(outputRateHz, true, MixQuality::Nearest, 2);
    const std::uint8_t byte = 128;
    std::uint16_t a = 0, b = 0, c = 0;
    EXPECT_EQ(mixer.addInstrument(&byte, 1, 0, 0, false, &a), kiterr::ok);
    EXPECT_EQ(mixer.addInstrument(&byte, 1, 0, 0, false, &b), kiterr::ok);
    EXPECT_EQ(mixer.addInstrument(&byte, 1, 0, 0, false, &c), kiterr::outOfHandles);
    EXPECT_EQ(std::vector<int>({a, b}), std::vector<int>({1, 2}));
    EXPECT_EQ(mixer.removeInstrument(1), kiterr::ok);
    EXPECT_EQ(mixer.addInstrument(&byte, 1, 0, 0, false, &c), kiterr::ok);
    EXPECT_EQ(c, 1);

    EXPECT_EQ(mixer.playSound(0, 8000), kiterr::channelsNotOpen);
    mixer.openChannels(4);
    EXPECT_EQ(mixer.setVolume(4, 64), kiterr::invalidChannel);
    EXPECT_EQ(mixer.setInstrument(0, 3), kiterr::invalidHandle);
    EXPECT_EQ(mixer.playSound(0, 8000), kiterr::invalidHandle) << "no instrument set yet";
    // Handle 0 is not given to an instrument, so there is nothing to remove.
    EXPECT_EQ(mixer.removeInstrument(0), kiterr::invalidHandle);
}

namespace digest {

// FNV-1a over the sums: any change in any frame shows.
std::uint64_t fnv(const std::vector<std::int32_t>& sums) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // A sum goes in as four bytes, low byte first, taken by shifting an unsigned value, so the
    // hash does not depend on the machine's byte order.
    for (std::int32_t s : sums) {
        for (int b = 0; b < 4; ++b)
            hash = (hash ^ ((static_cast<std::uint32_t>(s) >> (8 * b)) & 0xFF)) * 0x100000001b3ull;
    }
    return hash;
}

// Eight channels over four seconds, in blocks of odd sizes: looping and one-shot samples of
// noise at rates up and down, offsets, queued instruments, volume and panning changes (ramps in
// the wavetable quality), surround, stops, and notes restarted part-way.
std::uint64_t scriptedMix(bool stereo, MixQuality quality,
                          std::optional<Interpolation> interpolation) {
    std::uint32_t noise = 12345;
    const auto next = [&] { return noise = noise * 1664525u + 1013904223u; };
    std::vector<std::vector<std::uint8_t>> samples;
    for (int length : {3000, 777, 5000, 64}) {
        std::vector<std::uint8_t> pcm(static_cast<std::size_t>(length));
        for (std::uint8_t& byte : pcm) byte = static_cast<std::uint8_t>(next() >> 24);
        samples.push_back(std::move(pcm));
    }
    Mixer mixer(outputRateHz, stereo, quality, 8, interpolation);
    std::uint16_t handles[4] = {};
    mixer.addInstrument(samples[0].data(), 3000, 1000, 2500, true, &handles[0]);
    mixer.addInstrument(samples[1].data(), 777, 0, 0, false, &handles[1]);
    mixer.addInstrument(samples[2].data(), 5000, 0, 5000, true, &handles[2]);
    mixer.addInstrument(samples[3].data(), 64, 10, 64, true, &handles[3]);
    mixer.openChannels(8);
    std::vector<std::int32_t> all;
    for (int block = 0; block < 700; ++block) {
        const std::uint32_t r = next();
        const int channel = static_cast<int>(r % 8);
        switch ((r >> 8) % 7) {
            case 0:
                mixer.setInstrument(channel, handles[(r >> 12) % 4]);
                mixer.playSound(channel, 2000 + (r >> 14) % 60000);
                break;
            case 1:
                mixer.setVolume(channel, static_cast<int>((r >> 12) % 65));
                break;
            case 2:
                mixer.setPanning(channel, (r >> 12) % 9 == 0
                                              ? panSurround
                                              : static_cast<int>((r >> 12) % 129) - 64);
                break;
            case 3:
                mixer.setRate(channel, 1000 + (r >> 12) % 90000);
                break;
            case 4:
                mixer.setPosition(channel, (r >> 12) % 6000);
                break;
            case 5:
                mixer.queueInstrument(channel, handles[(r >> 12) % 4]);
                break;
            case 6:
                mixer.stopSound(channel);
                break;
        }
        const std::size_t frames = 1 + (r >> 20) % 500;
        std::vector<std::int32_t> out(frames * (stereo ? 2 : 1));
        mixer.mix(out.data(), frames);
        all.insert(all.end(), out.begin(), out.end());
    }
    return fnv(all);
}

}  // namespace digest

TEST(Mixer, EveryPathMixesTheSameSumsAsBefore) {
    // Digests of a scripted mix taken before the mixer was last reworked for speed; the
    // program's sound must stay the same bit for bit, on every machine and in every build.
    struct Case {
        bool stereo;
        MixQuality quality;
        std::optional<Interpolation> interpolation;  // none: the quality's own
        std::uint64_t digest;
    };
    const Case cases[] = {
        {true, MixQuality::Nearest, std::nullopt, 0x7801224691037578ull},
        {true, MixQuality::Interpolated, std::nullopt, 0xee61e5fdb6d6f983ull},
        {false, MixQuality::Nearest, std::nullopt, 0x6905c3adadf91c64ull},
        {false, MixQuality::Interpolated, std::nullopt, 0x6b78dbe2824dc534ull},
        // The listening reading on both kinds of card, and the straight line without ramps.
        {true, MixQuality::Interpolated, Interpolation::Cubic, 0x9560bd1e4c1978bcull},
        {true, MixQuality::Nearest, Interpolation::Cubic, 0x9913276cef665de8ull},
        {false, MixQuality::Interpolated, Interpolation::Cubic, 0x96a852ccf8fb8f75ull},
        {true, MixQuality::Nearest, Interpolation::Linear, 0x9d5cd2acc90b5a53ull},
        {true, MixQuality::Interpolated, Interpolation::Nearest, 0xbaa3fc12ff335db4ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digest::scriptedMix(c.stereo, c.quality, c.interpolation), c.digest)
            << (c.stereo ? "stereo, " : "mono, ")
            << (c.quality == MixQuality::Nearest ? "nearest" : "interpolated") << ", reading "
            << (c.interpolation ? interpolationNames[static_cast<int>(*c.interpolation)]
                                : "the card's own");
    }
}

}  // namespace
}  // namespace sound::testing
