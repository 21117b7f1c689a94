// Sound mixed ahead of the host's audio callback: order kept across the wrap, underruns counted.

#include "frontend/live/mix_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Mixes `frames` frames of 2-byte frames numbered on from `next`.
void mixNumbered(frontend::MixAheadBuffer& buffer, std::size_t frames, std::uint16_t& next) {
    // The free room can run past the end of the ring, so it comes as two stretches, and together
    // they may hold fewer frames than were asked for.
    const auto space = buffer.space(frames);
    // The first stretch has to be filled before the second, or the numbers would be out of order
    // after the wrap.
    for (const auto& [bytes, count] :
         {std::pair{space.first, space.firstFrames}, {space.second, space.secondFrames}})
        for (std::size_t i = 0; i < count; ++i, ++next) {
            bytes[2 * i] = static_cast<std::uint8_t>(next);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(next >> 8);
        }
    // Commits what was granted, not what was asked for, and only after the bytes are in place,
    // since committed frames may be taken at once.
    buffer.commit(space.firstFrames + space.secondFrames);
}

std::vector<std::uint16_t> takeNumbered(frontend::MixAheadBuffer& buffer, std::size_t frames) {
    // Two bytes a frame, put together again low byte first, as mixNumbered wrote them.
    std::vector<std::uint8_t> bytes(frames * 2);
    buffer.take(bytes.data(), frames);
    std::vector<std::uint16_t> numbers(frames);
    for (std::size_t i = 0; i < frames; ++i)
        numbers[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return numbers;
}

TEST(MixAhead, TheCallbackTakesFramesInTheOrderTheyWereMixedAcrossTheWrap) {
    frontend::MixAheadBuffer buffer(2, 8, 0);
    // Numbering starts at 1 because 0 is this buffer's silence; a missing frame would read as 0.
    std::uint16_t next = 1;
    mixNumbered(buffer, 6, next);
    EXPECT_EQ(buffer.room(), 2u);
    // Leaves frame 6 waiting, so 7 of the 8 places are free for the next mix.
    EXPECT_EQ(takeNumbered(buffer, 5), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    mixNumbered(buffer, 100, next);  // only what fits: 7 frames, wrapping after frame 8
    EXPECT_EQ(buffer.mixedFrames(), 8u);
    std::vector<std::uint16_t> expected(8);
    // Frame 6 from the first mix and 7 to 13 from the second.
    std::iota(expected.begin(), expected.end(), 6);
    EXPECT_EQ(takeNumbered(buffer, 8), expected);
    // Neither take asked for more than was mixed: 5 of 6, then 8 of 8.
    EXPECT_EQ(buffer.underruns(), 0);
}

TEST(MixAhead, AStarvedCallbackGetsSilenceAfterWhatWasMixedAndCountsOneUnderrun) {
    struct Case {
        const char* what;
        std::size_t mixed, asked;
        // Counts short takes, not missing frames: with nothing mixed 4 frames are missing, yet it
        // is one underrun.
        std::int64_t underruns;
    };
    const Case cases[] = {
        {"enough mixed", 4, 4, 0},
        {"some mixed", 3, 4, 1},
        {"nothing mixed", 0, 4, 1},
    };
    for (const Case& c : cases) {
        frontend::MixAheadBuffer buffer(1, 8, 0x80);  // 8-bit mono: silence is 0x80
        const auto space = buffer.space(c.mixed);
        // At most 4 frames go into a new buffer of 8, so nothing wraps and the first stretch is
        // enough.
        std::fill_n(space.first, space.firstFrames, 0x11);
        buffer.commit(space.firstFrames);
        // 0xEE is neither the sound nor the silence, so any byte that take leaves unwritten shows
        // up.
        std::vector<std::uint8_t> out(c.asked, 0xEE);
        EXPECT_EQ(buffer.take(out.data(), c.asked), c.mixed) << c.what;
        std::vector<std::uint8_t> expected(c.asked, 0x80);
        std::fill_n(expected.begin(), c.mixed, 0x11);
        EXPECT_EQ(out, expected) << c.what;
        EXPECT_EQ(buffer.underruns(), c.underruns) << c.what;
    }
}

// The two sides on their own threads, as in a live run: every frame mixed arrives once, in order
// and whole, with only silence between (ThreadSanitizer runs this one in CI).
TEST(MixAhead, AMixingThreadAndACallbackThreadPassEveryFrameOnceInOrder) {
    constexpr std::uint32_t kFrames = 200000;
    frontend::MixAheadBuffer buffer(4, 256, 0);  // frames are 32-bit numbers from 1; 0 is silence
    std::atomic<bool> stop{false};
    std::thread mixer([&] {
        std::uint32_t next = 1;
        // The reader may give up early. Without stop the buffer would then stay full and the join
        // below would never return.
        while (next <= kFrames && !stop) {
            // 37 does not divide 256, so the wrap falls at different places within the batches.
            const auto space = buffer.space(std::min<std::size_t>(buffer.room(), 37));
            for (const auto& [bytes, count] :
                 {std::pair{space.first, space.firstFrames}, {space.second, space.secondFrames}})
                for (std::size_t i = 0; i < count; ++i, ++next)
                    std::memcpy(bytes + 4 * i, &next, 4);
            buffer.commit(space.firstFrames + space.secondFrames);
            // The buffer is full; give the taking thread a chance to run.
            if (space.firstFrames + space.secondFrames == 0) std::this_thread::yield();
        }
    });
    std::uint32_t expected = 1;
    bool inOrder = true;
    std::vector<std::uint8_t> out(4 * 64);
    while (expected <= kFrames && inOrder) {
        const std::size_t mixed = buffer.take(out.data(), 64);
        for (std::size_t i = 0; i < 64; ++i) {
            std::uint32_t number;
            std::memcpy(&number, out.data() + 4 * i, 4);
            // The first mixed frames must carry on the numbering, and the rest of the chunk must
            // be silence. A short take is fine here, as its number depends on how the threads are
            // scheduled.
            if (i < mixed ? number != expected++ : number != 0) inOrder = false;
        }
    }
    // Must come before the join, as the mixer may still be waiting for room.
    stop = true;
    mixer.join();
    EXPECT_TRUE(inOrder) << "frame " << expected - 1;
}

}  // namespace
