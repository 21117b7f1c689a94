// The converter on small files built here: each format's layout and conventions, the refusals,
// and damaged files (every truncation of a valid one) that must end in a clear error.

#include "music/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "fixture_files.h"
#include "music/session.h"
#include "sound/players/tracker_player.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;
using music::fixtures::modFile;
using music::fixtures::mtmFile;
using music::fixtures::s3mFile;

TEST(ConvertMod, SignaturesGiveTheChannelCount) {
    for (const auto& [tag, channels] :
         {std::pair{"M.K.", 4}, {"6CHN", 6}, {"8CHN", 8}, {"FLT8", 8}, {"12CH", 12}}) {
        const music::Converted c = music::convertModule(modFile(tag, channels));
        EXPECT_EQ(c.contents.numChannels, channels) << tag;
        EXPECT_EQ(c.contents.mpID, 1);
    }
}

TEST(ConvertMod, NotesSamplesAndPanning) {
    const music::Converted c = music::convertModule(modFile("M.K.", 4));
    const sound::ImageContents& s = c.contents;
    // Row 0 has one event on channel 0: flag 0x60 (note and command), C-2 (0x20) of
    // instrument 1 with command 12, info 0x20; then the row's closing 0.
    const Bytes firstRow{0x60, 0x20 * 2, 0x1C, 0x20, 0};
    EXPECT_EQ(Bytes(s.patterns[0].begin(), s.patterns[0].begin() + 5), firstRow);
    EXPECT_EQ(s.instruments[0].sample, (Bytes{128, 0, 128, 128}));
    EXPECT_EQ(s.instruments[0].finetune, 15);
    EXPECT_FALSE(s.instruments[0].looping);
    EXPECT_EQ(s.instruments[0].usedFlag, 1);
    EXPECT_EQ(s.instruments[1].usedFlag, 0);  // not in the patterns
    EXPECT_EQ(s.channelPanning[0], -32);      // left, right, right, left at half width
    EXPECT_EQ(s.channelPanning[1], 32);
    EXPECT_EQ(s.channelPanning[2], 32);
    EXPECT_EQ(s.channelPanning[3], -32);
}

TEST(ConvertMod, SeparationSetsTheWidthOfTheChannels) {
    const struct { int percent, side; } widths[] = {{100, 64}, {50, 32}, {25, 16}, {10, 6}, {0, 0}};
    for (const auto& w : widths) {
        const music::Converted c = music::convertModule(modFile("8CHN", 8), {w.percent});
        for (int ch = 0; ch < 8; ++ch) {
            const bool left = ch % 4 == 0 || ch % 4 == 3;
            EXPECT_EQ(c.contents.channelPanning[ch], left ? -w.side : w.side)
                << w.percent << " % channel " << ch;
        }
    }
}

TEST(ConvertMod, RefusesWhatAnImageCannotHold) {
    EXPECT_THROW(music::convertModule(modFile("33CH", 33)), music::ConvertError);
    EXPECT_THROW(music::convertModule(modFile("M.K.", 4, 40000)),
                 music::ConvertError);                                        // 80000 bytes
    EXPECT_THROW(music::convertModule(Bytes(2000, 0)), music::ConvertError);  // no signature
}

TEST(ConvertS3m, ChannelsFlagsAndSamples) {
    const music::Converted c = music::convertModule(s3mFile());
    const sound::ImageContents& s = c.contents;
    EXPECT_EQ(s.mpID, 0);
    EXPECT_EQ(s.numChannels, 2);  // the channel that is off is left out
    EXPECT_EQ(s.flags, 16);       // flag 8 means nothing to an image
    EXPECT_EQ(s.orders, (Bytes{0, 255}));
    EXPECT_EQ(s.initialSpeed, 4);
    EXPECT_EQ(s.initialTempo, 150);
    EXPECT_EQ(s.channelPanning[0], -40);                                  // ST3's default left, 3
    EXPECT_EQ(s.channelPanning[1], 40);                                   // and right, 12
    EXPECT_EQ(s.instruments[0].sample, (Bytes{0x80, 0x81, 0x82, 0x83}));  // 16-bit: high bytes
    EXPECT_EQ(s.instruments[0].c2Rate, 8363u);
    EXPECT_EQ(Bytes(s.patterns[0].begin(), s.patterns[0].begin() + 4),
              (Bytes{0x20 | 1, 0x40, 1, 0}));
    EXPECT_FALSE(c.warnings.empty());
}

TEST(ConvertS3m, NotesInOneLineWhenAnotherTrackerSavedTheFile) {
    const struct {
        int version;
        bool noted;
    } cases[] = {{0x1300, false}, {0x1320, false}, {0x3216, true}, {0x5131, true}, {0x0000, true}};
    for (const auto& c : cases) {
        Bytes file = s3mFile();
        file[0x28] = static_cast<std::uint8_t>(c.version);  // the header's version word
        file[0x29] = static_cast<std::uint8_t>(c.version >> 8);
        const music::Converted converted = music::convertModule(file);
        const auto notes = std::count_if(
            converted.warnings.begin(), converted.warnings.end(),
            [](const std::string& w) { return w.find("another tracker") != std::string::npos; });
        EXPECT_EQ(notes, c.noted ? 1 : 0) << std::hex << c.version;
        char word[8];
        std::snprintf(word, sizeof word, "0x%04X", c.version);
        if (c.noted) {
            EXPECT_TRUE(std::any_of(
                converted.warnings.begin(), converted.warnings.end(),
                [&](const std::string& w) { return w.find(word) != std::string::npos; }));
        }
    }
}

TEST(ConvertMtm, TracksAreLaidOutPerChannel) {
    const music::Converted c = music::convertModule(mtmFile());
    const sound::ImageContents& s = c.contents;
    EXPECT_EQ(s.mpID, 2);
    ASSERT_EQ(s.patterns.size(), 2u);  // pattern 0: track 0 for channel 0, track 1 for channel 1
    EXPECT_EQ(s.patterns[0], Bytes(192, 0));
    EXPECT_EQ(s.patterns[1][0], 12 << 2);
    EXPECT_EQ(s.instruments[0].finetune, 14);
    EXPECT_EQ(s.instruments[0].sample, (Bytes{0, 10, 20, 30}));
    EXPECT_EQ(s.channelPanning[0], -64);
    EXPECT_EQ(s.channelPanning[1], 64);
}

// The image of a converted file, and the loader's verdict on it (empty when it loads).
std::string refusalOf(const Bytes& file) {
    return music::loaderRefusal(sound::buildModuleImage(music::convertModule(file).contents));
}

// S3M fixture with its one pattern's first note byte replaced.
Bytes s3mFileWithNote(std::uint8_t note) {
    Bytes b = s3mFile();
    b[0x182 + 1] = note;
    return b;
}

TEST(ConvertS3m, NotesPastTheOctaveCountOnIntoTheNextAsTrackersPlayThem) {
    struct Case {
        std::uint8_t in, out;
        bool warned;
    };
    const Case cases[] = {
        {0x4C, 0x50, true},
        {0x4F, 0x53, true},
        {0xEF, 0xF3, true},
        {0xFC, sound::s3mNoNote, true},  // past the highest octave: the instrument alone
        {0x4B, 0x4B, false},
        {sound::s3mNoteCut, sound::s3mNoteCut, false},
    };
    for (const Case& c : cases) {
        const Bytes file = s3mFileWithNote(c.in);
        const music::Converted converted = music::convertModule(file);
        const std::vector<std::uint8_t>& block = converted.contents.patterns[0];
        EXPECT_EQ(block[1], c.out) << int(c.in);
        bool warned = false;
        for (const std::string& w : converted.warnings) warned |= w.find("semitone") != w.npos;
        EXPECT_EQ(warned, c.warned) << int(c.in);
        EXPECT_EQ(refusalOf(file), "") << int(c.in);
    }
}

TEST(ConvertS3m, OrderListsWithNothingToPlayAreRefused) {
    for (const Bytes& orders : {Bytes{255, 0}, Bytes{254, 255}, Bytes{254, 254}}) {
        Bytes file = s3mFile();
        std::copy(orders.begin(), orders.end(), file.begin() + 0x60);
        try {
            music::convertModule(file);
            ADD_FAILURE() << int(orders[0]) << "," << int(orders[1]) << " converted";
        } catch (const music::ConvertError& e) {
            EXPECT_NE(std::string(e.what()).find("order list"), std::string::npos);
        }
    }
    Bytes skipFirst = s3mFile();
    skipFirst[0x60] = 254;
    skipFirst[0x61] = 0;  // skip, then pattern 0
    EXPECT_EQ(refusalOf(skipFirst), "");
}

TEST(ConvertS3m, InitialSpeedZeroPlaysAsSix) {
    Bytes file = s3mFile();
    file[0x31] = 0;
    EXPECT_EQ(music::convertModule(file).contents.initialSpeed, 6);
}

// The header's master volume byte: bit 7 stereo, the rest the song's level, which the image keeps
// (0 there would mean an image without one).
TEST(ConvertS3m, TheMasterMultiplierSetsTheSongsLevel) {
    const struct {
        std::uint8_t masterVolume;
        int kept;
    } cases[] = {
        {0x80 | 48, 48},  // the usual
        {0x80 | 82, 82},  // a loud song
        {48, 48},         // mono: the same level
        {0x80 | 8, 16},   // trackers play anything below 16 at 16
        {0x80, 16},       // and 0 too, which the image keeps for "none"
    };
    for (const auto& c : cases) {
        Bytes file = s3mFile();
        file[0x33] = c.masterVolume;
        EXPECT_EQ(music::convertModule(file).contents.masterMultiplier, c.kept) << c.masterVolume;
    }
}

// The name field of each format, as the page announces it: cut at its first 0, other bytes than
// printable ASCII turned into spaces, and the padding around it gone.
TEST(Convert, TitleIsThePrintableNameField) {
    struct Case {
        Bytes file;
        std::size_t at;
        std::string_view stored;  // with its closing 0
        const char* title;
    };
    const Case cases[] = {
        {s3mFile(), 0, "  Night\x81Tune  \0"sv, "Night Tune"},        // 28 bytes at 0
        {modFile("M.K.", 4), 0, "carnival\0hidden\0"sv, "carnival"},  // 20 bytes at 0
        {mtmFile(), 4, "\x01\x02\0"sv, ""},                           // 20 bytes at 4
    };
    for (const Case& c : cases) {
        Bytes file = c.file;
        std::copy(c.stored.begin(), c.stored.end(),
                  file.begin() + static_cast<std::ptrdiff_t>(c.at));
        EXPECT_EQ(music::convertModule(file).title, c.title) << c.title;
    }
}

// Every cut of a valid file either fails with a message or gives an image the show loads.
TEST(Convert, EveryTruncationEndsInAClearErrorOrAnImageThatLoads) {
    for (const Bytes& whole : {modFile("M.K.", 4), modFile("12CH", 12), s3mFile(), mtmFile()}) {
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            try {
                EXPECT_EQ(refusalOf(cut), "") << n << " bytes";
            } catch (const music::ConvertError& e) {
                EXPECT_STRNE(e.what(), "");
            }
        }
    }
}

// The real modules of the game packages the accuracy test plays from (the build makes the tests
// only where they are installed): each folder gives at least one module the converter reads.
TEST(Convert, InstalledModulesGiveImagesThatLoad) {
    namespace fs = std::filesystem;
    const char* const folders[] = {"/usr/share/games/gl-117/music",
                                   "/usr/share/games/circuslinux/data/music",
                                   "/usr/share/games/tecnoballz/musics"};
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        int converted = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".s3m" && ext != ".mod" && ext != ".mtm") continue;
            try {
                EXPECT_EQ(refusalOf(music::readFile(entry.path().string())), "") << entry.path();
                ++converted;
            } catch (const music::ConvertError&) {
                // Not a format the converter reads (one of them is an XM file named .mod).
            }
        }
        EXPECT_GT(converted, 0);
    }
}

}  // namespace
