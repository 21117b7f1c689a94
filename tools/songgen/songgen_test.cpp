/*
 * Builds the song image in memory and checks it: byte for byte against the stored music.dat, then
 * for structure, loop joins and playing time. Apart from the file comparison, the tests go through
 * walk, which turns the bytes into orders, instruments, decoded samples and, by way of
 * decodeS3mPattern, rows of events. secondsPerPass then plays those rows on paper. A change of
 * image layout must be matched in walk, since it holds its own offsets and shares no code with the
 * builder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "song.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian: bytes 0x34 0x12 give 0x1234. Indexing is unchecked, so at + 1 must lie inside the
// image.
unsigned u16At(const Bytes& image, std::size_t at) {
    return image[at] | (image[at + 1] << 8);
}

struct Event {
    int channel;
    // These defaults mean "absent": 255 for note and volume, 0 for instrument and command.
    int note = 255, instrument = 0, volume = 255, command = 0, info = 0;
};
using Row = std::vector<Event>;

struct Instrument {
    // In samples, one byte apiece; loopEnd is exclusive.
    unsigned length, loopStart, loopEnd;
    bool looping;
    int usedFlag;
    Bytes pcm;  // decoded
};

// The image read back the way the show's loader walks it, independently of the builder.
struct WalkedImage {
    int numChannels = 0;
    Bytes orders;
    std::vector<Instrument> instruments;
    std::vector<std::vector<Row>> patterns;
    std::size_t end = 0;  // one past the last sample byte
};

std::vector<Row> decodeS3mPattern(const Bytes& image, std::size_t at, std::size_t length) {
    // One row is open from the start; a 0 byte closes it and opens the next. So 64 zeros leave 65
    // rows, and the empty last one is popped.
    std::vector<Row> rows(1);
    const std::size_t end = at + length;
    while (at < end) {
        const int flag = image[at++];
        if (flag == 0) {
            rows.emplace_back();
            continue;
        }
        // The low five bits are the channel, the top three say which fields follow. 0xE6 is
        // channel 6 with note, instrument, volume, command and info: five more bytes.
        Event event{flag & 31};
        if (flag & 32) event.note = image[at++], event.instrument = image[at++];
        if (flag & 64) event.volume = image[at++];
        if (flag & 128) event.command = image[at++], event.info = image[at++];
        rows.back().push_back(event);
    }
    // The loop tests the end only between events, so a truncated event shows up as a cursor past
    // it.
    EXPECT_EQ(at, end) << "an event runs past its pattern block";
    EXPECT_TRUE(rows.back().empty()) << "the last row has no closing 0";
    rows.pop_back();
    return rows;
}

WalkedImage walk(const Bytes& image) {
    WalkedImage walked;
    walked.numChannels = static_cast<int>(u16At(image, 48));
    const unsigned songLength = u16At(image, 42), numInstruments = u16At(image, 44);
    const unsigned numPatterns = u16At(image, 46);
    // From here one cursor crosses the variable-length sections, so they must be read in file
    // order: orders, 64-byte instrument records, patterns, used flags, samples.
    std::size_t at = 105;
    walked.orders.assign(image.begin() + at, image.begin() + at + songLength);
    at += songLength;
    for (unsigned i = 0; i < numInstruments; ++i, at += 64) {
        walked.instruments.push_back({u16At(image, at + 49),
                                      u16At(image, at + 51),
                                      u16At(image, at + 53),
                                      image[at + 55] == 1,
                                      0,
                                      {}});
    }
    for (unsigned p = 0; p < numPatterns; ++p) {
        // The stored length leaves out its own two bytes.
        const unsigned length = u16At(image, at);
        walked.patterns.push_back(decodeS3mPattern(image, at + 2, length));
        at += 2 + length;
    }
    // All flags come before the first sample, hence two loops.
    for (Instrument& instrument : walked.instruments) instrument.usedFlag = image[at++];
    for (Instrument& instrument : walked.instruments) {
        if (instrument.usedFlag != 1 || instrument.length == 0) continue;
        // Samples are stored as differences, restarting from 0 for each instrument and wrapping at
        // 256: 250 followed by a difference of 10 gives 4.
        std::uint8_t value = 0;
        for (unsigned k = 0; k < instrument.length; ++k) {
            // at() throws when a sample runs past the image, which fails the test.
            value = static_cast<std::uint8_t>(value + image.at(at++));
            instrument.pcm.push_back(value);
        }
    }
    walked.end = at;
    return walked;
}

// Seconds one pass takes, following speed (A), tempo (T) and pattern breaks (C) as the player
// does; ticks come at tempo * 2 / 5 a second.
double secondsPerPass(const WalkedImage& song, int speed, int tempo) {
    // Speed and tempo carry over from pattern to pattern, as the closing slowdown needs.
    double seconds = 0;
    for (std::uint8_t order : song.orders) {
        if (order >= song.patterns.size()) continue;
        for (const Row& row : song.patterns[order]) {
            bool breaks = false;
            for (const Event& event : row) {
                if (event.command == 1 && event.info > 0) speed = event.info;
                if (event.command == 20 && event.info > 32) tempo = event.info;
                if (event.command == 3) breaks = true;
            }
            // Counted after the row's commands and before the break, so a breaking row still lasts
            // its full time. Speed 6 at tempo 116 gives 6 / 46.4 = 0.129 s.
            seconds += speed / (tempo * 2.0 / 5.0);
            if (breaks) break;
        }
    }
    return seconds;
}

TEST(Song, CommittedMusicDatIsWhatTheGeneratorWrites) {
    std::ifstream file(NTCARN_MUSIC_DAT, std::ios::binary);
    // Stops here, or a missing file would be compared as an empty one.
    ASSERT_TRUE(file) << "missing " << NTCARN_MUSIC_DAT << "; run ntcarn-songgen to write it";
    const Bytes committed{std::istreambuf_iterator<char>(file), {}};
    EXPECT_TRUE(committed == songgen::makeMusicImage())
        << "assets/music.dat is stale: rerun ntcarn-songgen assets/music.dat";
}

TEST(Song, ImageKeepsThePlayersInvariants) {
    const Bytes image = songgen::makeMusicImage();
    const WalkedImage song = walk(image);
    EXPECT_EQ(u16At(image, 4), 0u);  // S3M-type
    EXPECT_GE(song.numChannels, 6);
    EXPECT_LE(song.numChannels, 32);
    EXPECT_GE(song.instruments.size(), 8u);
    EXPECT_EQ(song.end, image.size());
    for (std::uint8_t order : song.orders) EXPECT_LT(order, song.patterns.size());

    for (const Instrument& instrument : song.instruments) {
        EXPECT_EQ(instrument.usedFlag, 1);
        EXPECT_GT(instrument.length, 0u);
        if (instrument.looping) {
            EXPECT_LT(instrument.loopStart, instrument.loopEnd);
            EXPECT_LE(instrument.loopEnd, instrument.length);
        }
    }
    for (const std::vector<Row>& pattern : song.patterns) {
        EXPECT_EQ(pattern.size(), 64u);
        for (const Row& row : pattern) {
            for (const Event& event : row) {
                EXPECT_LT(event.channel, song.numChannels);
                // The low four bits are the semitone, so 0x5B passes and 0x5C fails; 254 and 255
                // are the cut and the empty note.
                EXPECT_TRUE(event.note >= 254 || (event.note & 15) < 12) << event.note;
                EXPECT_TRUE(event.volume == 255 || event.volume <= 63) << event.volume;
                EXPECT_LE(event.command, 26);
                if (event.instrument != 0) {
                    // Instrument numbers start at 1; the assertion guards the index below.
                    ASSERT_LE(event.instrument, static_cast<int>(song.instruments.size()));
                    EXPECT_FALSE(song.instruments[event.instrument - 1].pcm.empty());
                }
            }
        }
    }
}

// A loop that does not join shows up as a click at the loop's rate; the jump back from the
// loop's last byte to its first must be no larger than the steps inside the loop.
TEST(Song, LoopsJoinWithoutAJump) {
    const WalkedImage song = walk(songgen::makeMusicImage());
    for (const Instrument& instrument : song.instruments) {
        if (!instrument.looping) continue;
        const Bytes& pcm = instrument.pcm;
        int largestStep = 0;
        // Starts one past loopStart so that only steps inside the loop count. With a largest step
        // of 5, a loop ending on 130 and starting on 127 passes.
        for (unsigned k = instrument.loopStart + 1; k < instrument.loopEnd; ++k) {
            largestStep = std::max(largestStep, std::abs(pcm[k] - pcm[k - 1]));
        }
        EXPECT_LE(std::abs(pcm[instrument.loopStart] - pcm[instrument.loopEnd - 1]), largestStep);
    }
}

// The song is shaped to the show's scenes, about 97 s in all; a pass must cover them before it
// repeats.
TEST(Song, OnePassFitsTheShow) {
    const Bytes image = songgen::makeMusicImage();
    // Bytes 53 and 54 supply the speed and tempo in force before the first command.
    const double seconds = secondsPerPass(walk(image), image[53], image[54]);
    EXPECT_GE(seconds, 95.0);
    EXPECT_LE(seconds, 130.0);
}

}  // namespace
