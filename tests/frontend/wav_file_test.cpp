// The WAV writer, read back by an independent reader (libsndfile): every card format, with an
// even and an odd number of sound bytes (RIFF pads the odd one), and the files it refuses.
#include "frontend/files/wav_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path tempPath(const std::string& name) {
    return fs::path(::testing::TempDir()) / name;
}

// Writes frames of a ramp in two pieces, so that the sizes add up across writes.
std::vector<std::uint8_t> writeRamp(const std::string& path, const machine::AudioFormat& format,
                                    int frames) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames * format.bytesPerFrame()));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    frontend::WavFile wav(path);
    std::string error;
    const std::size_t half = bytes.size() / 2;
    EXPECT_TRUE(wav.open(format, &error)) << error;
    EXPECT_TRUE(wav.write(bytes.data(), half, &error)) << error;
    EXPECT_TRUE(wav.write(bytes.data() + half, bytes.size() - half, &error)) << error;
    EXPECT_TRUE(wav.finish(&error)) << error;
    return bytes;
}

TEST(WavFile, EveryCardFormatReadsBackAsWritten) {
    struct Case {
        machine::AudioFormat format;
        int frames;
    };
    const Case cases[] = {
        {{44100, 2, 16}, 1000}, {{44191, 2, 8}, 1001}, {{22222, 1, 8}, 1001},
        {{22222, 1, 8}, 1000},  {{11025, 1, 16}, 3},   {{45454, 1, 8}, 0},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::to_string(c.format.rate) + " Hz, " + std::to_string(c.format.channels) + " ch, " +
            std::to_string(c.format.bits) + " bit, " + std::to_string(c.frames) + " frames";
        const fs::path path = tempPath("wav_file_test.wav");
        const std::vector<std::uint8_t> bytes = writeRamp(path, c.format, c.frames);
        EXPECT_EQ(fs::file_size(path), 44 + bytes.size() + bytes.size() % 2) << label;

        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << label << ": " << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, c.format.rate) << label;
        EXPECT_EQ(info.channels, c.format.channels) << label;
        EXPECT_EQ(info.frames, c.frames) << label;
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK,
                  c.format.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16)
            << label;
        // One frame more is asked for than there is: the pad byte must not read as sound.
        std::vector<short> samples(bytes.size() / (c.format.bits / 8) + c.format.channels);
        EXPECT_EQ(sf_readf_short(file, samples.data(), c.frames + 1), c.frames) << label;
        sf_close(file);
        for (std::size_t i = 0; i < bytes.size() / (c.format.bits / 8); ++i) {
            // The reader gives 16-bit values: 8-bit bytes are unsigned and scaled up.
            const int expected =
                c.format.bits == 8
                    ? (bytes[i] - 128) * 256
                    : static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            ASSERT_EQ(samples[i], expected) << label << ", sample " << i;
        }
    }
}

TEST(WavFile, RefusesWhatItCannotWriteAndLeavesNoFile) {
    std::string error;
    {
        frontend::WavFile wav(tempPath("never_opened.wav").string());
        const std::uint8_t frame[4] = {};
        EXPECT_FALSE(wav.write(frame, sizeof frame, &error));
        EXPECT_NE(error.find("never opened"), std::string::npos) << error;
        EXPECT_FALSE(wav.finish(&error));
    }
    EXPECT_FALSE(fs::exists(tempPath("never_opened.wav")));

    {
        frontend::WavFile wav((tempPath("no_such_folder") / "x.wav").string());
        EXPECT_FALSE(wav.open({}, &error));
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    }

    // The header's 32-bit sizes end a file at 4 GiB: a write beyond that is refused before
    // any byte of it is read, and the sound before it still makes a whole file.
    const fs::path big = tempPath("too_long.wav");
    {
        frontend::WavFile wav(big.string());
        const std::uint8_t frame[4] = {1, 2, 3, 4};
        ASSERT_TRUE(wav.open({}, &error)) << error;
        ASSERT_TRUE(wav.write(frame, sizeof frame, &error)) << error;
        EXPECT_FALSE(wav.write(frame, frontend::WavFile::maxDataBytes, &error));
        EXPECT_NE(error.find("4 GiB"), std::string::npos) << error;
        EXPECT_TRUE(wav.finish(&error)) << error;
    }
    EXPECT_EQ(fs::file_size(big), 48u);
}

}  // namespace
