// The --record options: what they ask the recorder for, and the values refused before a run
// with a line that says what was wrong.

#include <gtest/gtest.h>

#include <variant>

#include "frontend/core/options.h"

namespace {

// Runs frontend::parseOptions inside the test process and checks either the settings it returns or
// its refusal. parse puts a fixed command line in front of a case's options and pairs the result
// with the text written to standard error. Tests of accepted values go through settingsOf, which
// unwraps the record settings; the two refusal tables call parse directly, since they need the
// returned number and the error text.
struct Parsed {
    std::variant<frontend::Options, int> result;
    std::string errors;
};

Parsed parse(std::vector<const char*> args) {
    // Inserted at the front, so the program name lands in argv[0] and a case lists only the
    // options it is about.
    args.insert(args.begin(), {"ntcarn", "--headless", "--record", "out.mp4"});
    // The capture has to start before the parse and end after it. GoogleTest allows one stderr
    // capture at a time, so each start needs its GetCapturedStderr before the next parse.
    testing::internal::CaptureStderr();
    const std::vector<std::string_view> sceneNames = {"part3"};
    auto result = frontend::parseOptions(static_cast<int>(args.size()), args.data(), sceneNames);
    return {std::move(result), testing::internal::GetCapturedStderr()};
}

// A refusal is recorded as a non-fatal failure with the captured text, and default settings come
// back, because ASSERT macros cannot be used in a function that returns a value. The calling test
// carries on with those defaults.
frontend::RecordSettings settingsOf(std::vector<const char*> args) {
    const Parsed parsed = parse(std::move(args));
    if (!std::holds_alternative<frontend::Options>(parsed.result)) {
        ADD_FAILURE() << parsed.errors;
        return {};
    }
    // Returned by value, as parsed is gone once the function ends. The dereference relies on the
    // --record that parse puts in every command line.
    return *std::get<frontend::Options>(parsed.result).record;
}

TEST(RecordOptions, RatesAreWholeNumbersOrFractionsKeptExact) {
    const struct {
        const char* text;
        std::int64_t num, den;
    } rates[] = {{"60", 60, 1},
                 {"60000/1001", 60000, 1001},
                 {"30000/1001", 30000, 1001},
                 {"120/2", 60, 1},
                 {"24", 24, 1},
                 {"240", 240, 1}};
    for (const auto& rate : rates) {
        const auto settings = settingsOf({"--record-fps", rate.text});
        // Fatal, because the next lines dereference fps.
        ASSERT_TRUE(settings.fps) << rate.text;
        EXPECT_EQ(settings.fps->num, rate.num) << rate.text;
        EXPECT_EQ(settings.fps->den, rate.den) << rate.text;
    }
}

TEST(RecordOptions, TheWebPresetAndWhatIsGivenBesideIt) {
    auto web = settingsOf({"--record-preset", "web"});
    EXPECT_EQ(web.width, 1920);
    EXPECT_EQ(web.height, 1080);
    ASSERT_TRUE(web.fps);
    EXPECT_EQ(web.fps->num, 60);
    EXPECT_EQ(web.fps->den, 1);
    EXPECT_TRUE(web.blend);
    EXPECT_EQ(web.soundRate, 48'000);
    // Options given beside the preset win, whatever their order.
    web = settingsOf({"--record-fps", "60000/1001", "--record-preset", "web", "--record-blend",
                      "off", "--record-size", "1280x720"});
    // The denominator alone tells the two rates apart: the preset's is 1, the given one 1001. The
    // rate stands before the preset, blend and size after it, so both orders are covered.
    EXPECT_EQ(web.fps->den, 1001);
    EXPECT_FALSE(web.blend);
    EXPECT_EQ(web.width, 1280);
    // Not overridden above, so the preset's value must survive; without a preset it is 44'100, as
    // checked below.
    EXPECT_EQ(web.soundRate, 48'000);

    const auto plain = settingsOf(
        {"--record-quality", "23.5", "--record-speed", "slow", "--record-chroma", "444"});
    EXPECT_EQ(plain.quality, 23.5);
    EXPECT_EQ(plain.speed, "slow");
    EXPECT_TRUE(plain.chroma444);
    EXPECT_FALSE(plain.fps);
    EXPECT_EQ(plain.soundRate, 44'100);
}

// Several values sit just past one rule while keeping the others: 23976/1000 is 23.976, just under
// 24; 8194 is even but over 8192; 641 is in range but odd.
TEST(RecordOptions, BadValuesSayWhatWasWrong) {
    const struct {
        std::vector<const char*> args;
        const char* says;
    } bad[] = {
        {{"--record-fps", "abc"}, "abc is not a rate"},
        {{"--record-fps", "60/0"}, "60/0 is not a rate"},
        {{"--record-fps", "60/"}, "60/ is not a rate"},
        {{"--record-fps", "-60"}, "-60 is not a rate"},
        {{"--record-fps", "23976/1000"}, "23976/1000 is not from 24 to 240"},
        {{"--record-fps", "241"}, "241 is not from 24 to 240"},
        {{"--record-size", "abc"}, "'abc' is not WxH"},
        {{"--record-size", "axb"}, "the width a is not a whole number"},
        {{"--record-size", "640x8194"}, "the height 8194 is not from 16 to 8192"},
        {{"--record-size", "641x480"}, "the width 641 is odd"},
        {{"--record-quality", "abc"}, "abc is not a number"},
        {{"--record-quality", "52"}, "52 is not from 0 to 51"},
        {{"--record-quality", "18", "--record-lossless"}, "does not go with --record-lossless"},
        {{"--record-speed", "quick"}, "unknown speed 'quick'; the speeds are ultrafast,"},
        {{"--record-chroma", "422"}, "'422' is not 420 or 444"},
        {{"--record-chroma", "444", "--record-lossless"}, "does not go with --record-lossless"},
        {{"--record-preset", "cinema"}, "unknown preset 'cinema'"},
        {{"--record-blend", "yes"}, "'yes' is not on or off"},
        {{"--record-blend", "on"}, "--record-blend on needs a constant rate"},
        {{"--record-speed", ""}, "--record-speed needs a value"},
    };
    for (const auto& c : bad) {
        const Parsed parsed = parse(c.args);
        // Stops the test before std::get, which would throw if the options had been accepted.
        ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << c.says;
        EXPECT_EQ(std::get<int>(parsed.result), 2) << c.says;
        EXPECT_NE(parsed.errors.find(c.says), std::string::npos) << parsed.errors;
    }
}

// A macroblock is 16x16 pixels, so 8192x8192 gives 512 x 512 = 262,144. The suggested rate is
// rounded down: 16,711,680 / 129,600 is about 128.9, hence 128, and 129 is refused.
TEST(RecordOptions, SizesAndRatesBeyondTheCodecAreRefusedNamingTheLimit) {
    // Level 6.2: 139,264 macroblocks a frame, 16,711,680 a second.
    const struct {
        std::vector<const char*> args;
        const char* says;
    } beyond[] = {
        {{"--record-size", "8192x8192"},
         "8192x8192 is 262144 macroblocks a frame; H.264 "
         "allows at most 139264 (level 6.2)"},
        // 480 x 270 = 129,600 macroblocks at the show's 70.086 Hz: 9,083,185 a second, fine;
        // at 240 Hz 31,104,000.
        {{"--record-size", "7680x4320", "--record-fps", "240"},
         "7680x4320 at 240 frames a second is 31104000 macroblocks a second; H.264 allows at "
         "most 16711680 (level 6.2): at this size at most 128 frames a second"},
        {{"--record-size", "7680x4320", "--record-fps", "129"}, "at most 128 frames a second"},
    };
    for (const auto& c : beyond) {
        const Parsed parsed = parse(c.args);
        ASSERT_TRUE(std::holds_alternative<int>(parsed.result)) << c.says;
        EXPECT_EQ(std::get<int>(parsed.result), 2);
        EXPECT_NE(parsed.errors.find(c.says), std::string::npos) << parsed.errors;
    }
    // Right at the limits: 7680x4320 at 128 Hz is 16,588,800 a second; 8192x4352 (139,264
    // macroblocks) at 120 Hz is exactly 16,711,680.
    EXPECT_EQ(settingsOf({"--record-size", "7680x4320", "--record-fps", "128"}).width, 7680);
    // 512 x 272 macroblocks meets both limits exactly, so this fails if either comparison stops
    // being inclusive.
    EXPECT_EQ(settingsOf({"--record-size", "8192x4352", "--record-fps", "120"}).height, 4352);
    EXPECT_EQ(settingsOf({"--record-size", "7680x4320"}).height, 4320);
}

}  // namespace
