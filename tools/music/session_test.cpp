// Songs played through the kit as ntcarn-music plays them: what the cards put out.

#include "session.h"

#include <gtest/gtest.h>

#include "sound/devices/cards.h"
#include "sound/image_builder.h"

namespace {

class NoOutput final : public machine::AudioOut {
  public:
    bool available() override { return true; }
    bool open(const machine::AudioFormat&) override { return true; }
    void setSource(machine::AudioSource*) override {}
    void close() override {}
    void lock() override {}
    void unlock() override {}
};

// An S3M-type song whose channels all strike a full-scale square wave at full volume on the
// first row, in phase: far more than any output can carry.
std::vector<std::uint8_t> everyChannelAtFullVolume(int channels) {
    sound::ImageSpec spec;
    spec.mpID = 0;
    spec.numChannels = static_cast<std::uint16_t>(channels);
    spec.orders = {0};
    sound::ImageInstrument square;
    for (int i = 0; i < 4000; ++i) square.sample.push_back((i / 20) % 2 ? 255 : 0);
    square.looping = true;
    square.loopEnd = 4000;
    spec.instruments = {square};
    for (int c = 0; c < channels; ++c)
        spec.channelPanning[c] = c % 3 == 0 ? 0 : c % 3 == 1 ? -64 : 64;
    std::vector<std::array<sound::S3mCell, 32>> rows(sound::rowsPerPattern);
    for (int c = 0; c < channels; ++c) rows[0][c] = {0x40, 1, 64, 0, 0};
    spec.patterns = {sound::packS3mPattern(rows, channels)};
    return sound::buildModuleImage(spec);
}

std::vector<std::uint8_t> render(const std::vector<std::uint8_t>& image,
                                 const music::CardChoice& card, std::size_t frames,
                                 std::size_t block) {
    NoOutput out;
    music::KitSession session(out, card, image, nullptr);
    const std::size_t frameBytes = session.card().format().bytesPerFrame();
    std::vector<std::uint8_t> bytes(frames * frameBytes);
    for (std::size_t at = 0; at < frames; at += block)
        session.card().render(bytes.data() + at * frameBytes, std::min(block, frames - at));
    return bytes;
}

TEST(CardOutput, EveryChannelAtFullVolumeClipsNoSampleOnAnyCard) {
    using sound::cards::OutputMode;
    const std::vector<std::uint8_t> image = everyChannelAtFullVolume(16);
    for (int type = 0; type < sound::cards::cardTypeCount; ++type) {
        const sound::cards::CardType& card =
            sound::cards::cardTypes[static_cast<std::size_t>(type)];
        if (card.device == sound::cards::DeviceId::NoSound) continue;
        for (int m = 0; m < sound::cards::outputModeCount; ++m) {
            const auto mode = static_cast<OutputMode>(m);
            if (!sound::cards::supports(card, mode)) continue;
            const int bits = sound::cards::outputModes[static_cast<std::size_t>(m)].bits;
            const std::vector<std::uint8_t> bytes = render(image, {type, 44100, mode}, 22050, 512);
            std::size_t atFullScale = 0, loud = 0;
            if (bits == 8) {
                for (std::uint8_t b : bytes) {
                    atFullScale += b == 0 || b == 255;
                    loud += b < 32 || b > 224;
                }
            } else {
                for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                    const int v = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
                    atFullScale += v >= 32767 || v <= -32767;
                    loud += std::abs(v) > 28000;
                }
            }
            EXPECT_EQ(atFullScale, 0u) << card.name << ", " << sound::cards::outputModes[m].name;
            EXPECT_GT(loud, bytes.size() / 4) << card.name << ": the square wave is still loud";
        }
    }
}

TEST(CardOutput, OneLongRenderEqualsTheSameInShortBlocks) {
    const std::vector<std::uint8_t> image = everyChannelAtFullVolume(12);
    for (const music::CardChoice& card : {music::CardChoice{0}, music::CardChoice{8}}) {
        const std::vector<std::uint8_t> whole = render(image, card, 44100, 44100);
        for (std::size_t block : {1u, 37u, 1000u})
            EXPECT_EQ(render(image, card, 44100, block), whole) << card.cardType << ", " << block;
    }
}

}  // namespace
