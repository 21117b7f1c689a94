// Reads the three tracker formats and writes what they hold into an image contents. Every read of
// the file goes through a bounds check, so a damaged file ends in a ConvertError, never in a
// read past its end.

#include "music/convert.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "music/music_file.h"
#include "sound/device.h"
#include "sound/players/periods.h"
#include "sound/players/tracker_player.h"
#include "sound/song_level.h"

namespace music {
namespace {

using sound::ImageContents;
using sound::ImageInstrument;

constexpr int rows = sound::rowsPerPattern;
constexpr std::size_t maxSampleBytes = 65535;  // the image's 16-bit length field
constexpr std::size_t maxPatterns = 16383;
constexpr int maxVolume = 64;

class Bytes;
std::string titleAt(const Bytes& file, std::size_t at, std::size_t length);

class Bytes {
  public:
    explicit Bytes(const std::vector<std::uint8_t>& data) : data_(data) {}
    std::size_t size() const { return data_.size(); }
    void need(std::size_t at, std::size_t count, const char* what) const {
        if (at > data_.size() || count > data_.size() - at) {
            throw ConvertError(std::string("the file ends inside ") + what);
        }
    }
    std::uint8_t u8(std::size_t at) const {
        need(at, 1, "a header");
        return data_[at];
    }
    std::uint16_t le16(std::size_t at) const {
        return static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8);
    }
    std::uint16_t be16(std::size_t at) const {
        return static_cast<std::uint16_t>(u8(at) << 8 | u8(at + 1));
    }
    std::uint32_t le32(std::size_t at) const {
        return le16(at) | std::uint32_t{le16(at + 2)} << 16;
    }
    bool matches(std::size_t at, const char* text) const {
        const std::size_t n = std::strlen(text);
        return at + n <= data_.size() && std::memcmp(&data_[at], text, n) == 0;
    }
    const std::uint8_t* at(std::size_t offset) const { return data_.data() + offset; }

  private:
    const std::vector<std::uint8_t>& data_;
};

// 8-bit unsigned mono from the file's sample data: signed bytes are shifted, 16-bit words keep
// their high byte, and stereo halves (left block, then right block) are averaged.
std::vector<std::uint8_t> toUnsigned8Mono(const Bytes& file, std::size_t offset, std::size_t frames,
                                          bool isSigned, bool is16Bit, bool stereo) {
    const std::size_t bytesPerValue = is16Bit ? 2 : 1;
    const std::size_t values = frames * (stereo ? 2 : 1);
    file.need(offset, values * bytesPerValue, "a sample");
    auto value = [&](std::size_t i) {
        const std::uint8_t* p = file.at(offset + i * bytesPerValue);
        const int high = is16Bit ? p[1] : p[0];
        return isSigned ? (high ^ 0x80) : high;
    };
    std::vector<std::uint8_t> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<std::uint8_t>(stereo ? (value(i) + value(i + frames)) / 2 : value(i));
    }
    return out;
}

void checkSampleLength(std::size_t length, int instrument) {
    if (length > maxSampleBytes) {
        throw ConvertError("instrument " + std::to_string(instrument) + " has " +
                           std::to_string(length) + " sample bytes; an image holds at most 65535");
    }
}

// Loop points kept inside the sample; a loop that cannot play becomes no loop.
void setLoop(ImageInstrument& instrument, std::size_t start, std::size_t end, bool looping) {
    const std::size_t length = instrument.sample.size();
    end = std::min(end, length);
    instrument.looping = looping && start < end;
    instrument.loopStart = static_cast<std::uint16_t>(instrument.looping ? start : 0);
    instrument.loopEnd = static_cast<std::uint16_t>(instrument.looping ? end : 0);
}

// Used instruments must be uploaded, so a used one without sample bytes gets a short silent
// sample: its instrument numbers keep their effect on volume and the offset counter.
void markUsed(ImageContents& contents, const std::set<int>& used, Converted& out) {
    for (std::size_t i = 0; i < contents.instruments.size(); ++i) {
        ImageInstrument& instrument = contents.instruments[i];
        instrument.usedFlag = used.count(static_cast<int>(i) + 1) ? 1 : 0;
        if (instrument.usedFlag == 1 && instrument.sample.empty()) {
            instrument.sample.assign(2, 128);
            instrument.looping = false;
            out.warnings.push_back("instrument " + std::to_string(i + 1) +
                                   " is played but has no sample: it plays silence");
        }
    }
}

void checkCounts(const ImageContents& contents) {
    if (contents.orders.empty()) throw ConvertError("the order list is empty");
    if (contents.patterns.empty()) throw ConvertError("the module has no patterns");
    if (contents.patterns.size() > maxPatterns) {
        throw ConvertError("the module needs " + std::to_string(contents.patterns.size()) +
                           " pattern blocks; an image holds at most 16383");
    }
    for (const auto& block : contents.patterns) {
        if (block.size() > 65535) throw ConvertError("a pattern packs into more than 65535 bytes");
    }
}

// ---- MOD ----

struct ModSignature {
    const char* tag;
    int channels;
};
constexpr ModSignature modSignatures[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4},
                                          {"4CHN", 4}, {"6CHN", 6}, {"8CHN", 8},
                                          {"OKTA", 8}, {"CD81", 8}, {"FLT8", 8}};
constexpr std::size_t modSignatureAt = 1080;

int modChannels(const Bytes& file) {
    if (file.size() < modSignatureAt + 4) return 0;
    for (const ModSignature& s : modSignatures) {
        if (file.matches(modSignatureAt, s.tag)) return s.channels;
    }
    // "xCHN" and "xxCH" / "xxCN" for other counts.
    const std::uint8_t* tag = file.at(modSignatureAt);
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    if (digit(tag[0]) && tag[1] == 'C' && tag[2] == 'H' && tag[3] == 'N') return tag[0] - '0';
    if (digit(tag[0]) && digit(tag[1]) && tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N')) {
        return (tag[0] - '0') * 10 + (tag[1] - '0');
    }
    return 0;
}

// The note (octave * 16 + semitone) whose period at finetune 0 is nearest to a MOD period.
int modNoteOfPeriod(int period) {
    int best = 0, bestDistance = 1 << 30;
    for (int octave = 0; octave <= 5; ++octave) {
        for (int s = 0; s < 12; ++s) {
            const int distance = std::abs(sound::periods::modPeriod(octave, s, 0) - period);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = octave * 16 + s;
            }
        }
    }
    // Octave 0 C is note value 0, which means no note; the nearest playable one is C#.
    return best == 0 ? 1 : best;
}

Converted convertMod(const Bytes& file, int channels, int separationPercent) {
    Converted out;
    out.format = "MOD (" + std::to_string(channels) + " channels)";
    if (channels < 1 || channels > sound::maxChannels) {
        throw ConvertError("the MOD has " + std::to_string(channels) +
                           " channels; an image plays 1 to 32");
    }
    ImageContents& contents = out.contents;
    contents.mpID = static_cast<std::int16_t>(sound::ModuleType::Mod);
    contents.numChannels = static_cast<std::uint16_t>(channels);
    constexpr int instruments = 31;
    constexpr std::size_t recordsAt = 20, recordBytes = 30, songLengthAt = 950, ordersAt = 952;
    const int songLength = file.u8(songLengthAt);
    if (songLength < 1 || songLength > 128)
        throw ConvertError("the MOD's song length is not 1 to 128");
    int numPatterns = 0;
    for (int i = 0; i < 128; ++i) numPatterns = std::max(numPatterns, file.u8(ordersAt + i) + 1);
    for (int i = 0; i < songLength; ++i) contents.orders.push_back(file.u8(ordersAt + i));
    // Amiga channels play left, right, right, left; the width is the user's, as hard panning
    // tires on headphones and lets two loud channels on one side pass full scale.
    const int side = (sound::panRight * separationPercent + 50) / 100;
    for (int c = 0; c < channels; ++c)
        contents.channelPanning[c] =
            static_cast<std::int8_t>((c % 4 == 0 || c % 4 == 3) ? -side : side);

    std::set<int> used;
    std::size_t cursor = modSignatureAt + 4;
    const std::size_t patternBytes = std::size_t{rows} * channels * 4;
    for (int p = 0; p < numPatterns; ++p, cursor += patternBytes) {
        file.need(cursor, patternBytes, "a pattern");
        std::vector<std::array<sound::ModCell, 32>> grid(rows);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < channels; ++c) {
                const std::uint8_t* e = file.at(cursor + (std::size_t(r) * channels + c) * 4);
                const int period = (e[0] & 15) << 8 | e[1];
                const int instrument = (e[0] & 0xF0) | e[2] >> 4;
                sound::ModCell& cell = grid[r][c];
                cell.note = static_cast<std::uint8_t>(period ? modNoteOfPeriod(period) : 0);
                cell.instrument =
                    static_cast<std::uint8_t>(instrument <= instruments ? instrument : 0);
                cell.command = e[2] & 15;
                cell.info = e[3];
                if (cell.instrument) used.insert(cell.instrument);
            }
        }
        contents.patterns.push_back(sound::packModPattern(grid, channels));
    }
    for (int i = 0; i < instruments; ++i) {
        const std::size_t r = recordsAt + recordBytes * i;
        const std::size_t length = std::size_t{file.be16(r + 22)} * 2;
        checkSampleLength(length, i + 1);
        ImageInstrument instrument;
        instrument.name = titleAt(file, r, 22);
        instrument.finetune = file.u8(r + 24) & 15;
        instrument.volume = static_cast<std::uint8_t>(std::min<int>(file.u8(r + 25), maxVolume));
        const std::size_t available =
            cursor < file.size() ? std::min(length, file.size() - cursor) : 0;
        if (available < length)
            out.warnings.push_back("instrument " + std::to_string(i + 1) +
                                   "'s sample is cut short by the end of the file");
        instrument.sample = toUnsigned8Mono(file, cursor, available, true, false, false);
        const std::size_t loopStart = std::size_t{file.be16(r + 26)} * 2;
        const std::size_t loopLength = std::size_t{file.be16(r + 28)} * 2;
        setLoop(instrument, loopStart, loopStart + loopLength, loopLength > 2);
        contents.instruments.push_back(std::move(instrument));
        cursor += length;
    }
    markUsed(contents, used, out);
    return out;
}

// ---- S3M ----

constexpr int s3mChannelSlots = 32;
constexpr std::uint8_t s3mDefaultSpeed = 6;
constexpr int semitones = 12;
constexpr int highestOctave = 15;  // a note byte's high nibble

// The song must reach a pattern before the end marker (or the end of the list): a list of
// nothing but skip markers has no song in it, and the loader refuses it.
void checkS3mOrders(const std::vector<std::uint8_t>& orders) {
    for (const std::uint8_t order : orders) {
        if (order == sound::s3mEndOrder) break;
        if (order != sound::s3mSkipOrder) return;
    }
    throw ConvertError("the S3M's order list has no pattern to play before its end");
}

// Note bytes whose semitone nibble is above 11 are not notes of an image. Trackers count them
// on from the octave's C (0x4C plays as the next octave's C), so they are written that way;
// one past the highest octave has nowhere to go and is left out.
class S3mNoteRepairs {
  public:
    std::uint8_t note(std::uint8_t byte, int pattern) {
        const int octave = byte >> 4, semitone = byte & 15;
        if (byte >= sound::s3mNoteCut || semitone < semitones) return byte;
        if (!firstPattern_) firstPattern_ = pattern;
        const int counted = octave * semitones + semitone;
        if (counted / semitones > highestOctave) {
            ++dropped_;
            return sound::s3mNoNote;
        }
        ++moved_;
        return static_cast<std::uint8_t>((counted / semitones) << 4 | counted % semitones);
    }
    void report(Converted& out) const {
        if (!firstPattern_) return;
        out.warnings.push_back("note bytes with a semitone above 11 (first in pattern " +
                               std::to_string(*firstPattern_) + "): " + std::to_string(moved_) +
                               " play in the next octave, as trackers play them; " +
                               std::to_string(dropped_) + " past the highest octave are left out");
    }

  private:
    int moved_ = 0, dropped_ = 0;
    std::optional<int> firstPattern_;
};

// The header's version word names the tracker that saved the file: 0x13xx is Scream Tracker 3.
// Others (Impulse Tracker's 0x3xxx and more) played with their own pitch and panning rules.
bool savedByScreamTracker3(std::uint16_t version) {
    return version >> 12 == 1;
}

std::string otherTrackerNote(std::uint16_t version) {
    char word[8];
    std::snprintf(word, sizeof word, "0x%04X", version);
    return std::string("saved by another tracker than Scream Tracker 3 (version word ") + word +
           "); played by Scream Tracker 3's rules, so pitch and panning can differ a little";
}

// Where the header's fields lie in an S3M file.
namespace s3m_at {
constexpr std::size_t numOrders = 0x20;
constexpr std::size_t numInstruments = 0x22;
constexpr std::size_t numPatterns = 0x24;
constexpr std::size_t flags = 0x26;
constexpr std::size_t version = 0x28;
constexpr std::size_t sampleFormat = 0x2A;  // 1 signed, 2 unsigned
constexpr std::size_t globalVolume = 0x30;
constexpr std::size_t initialSpeed = 0x31;
constexpr std::size_t initialTempo = 0x32;
constexpr std::size_t masterVolume = 0x33;  // bit 7: stereo
constexpr std::size_t panTableMarker = 0x35;
constexpr std::size_t channelSettings = 0x40;
constexpr std::size_t orders = 0x60;
// An instrument record, at its pointer times 16.
constexpr std::size_t recordBytes = 0x50;
constexpr std::size_t recordKind = 0x00;  // 1 a sample
constexpr std::size_t recordDataHigh = 0x0D;
constexpr std::size_t recordDataLow = 0x0E;
constexpr std::size_t recordLength = 0x10;
constexpr std::size_t recordLoopStart = 0x14;
constexpr std::size_t recordLoopEnd = 0x18;
constexpr std::size_t recordVolume = 0x1C;
constexpr std::size_t recordPacking = 0x1E;
constexpr std::size_t recordFlags = 0x1F;
constexpr std::size_t recordC2Rate = 0x20;
constexpr std::size_t recordName = 0x30, recordNameBytes = 28;
}  // namespace s3m_at

constexpr std::uint8_t s3mRecordSample = 1;
constexpr std::uint8_t s3mSampleLoops = 1, s3mSampleStereo = 2, s3mSample16Bit = 4;
constexpr std::uint8_t s3mPanTablePresent = 252;
constexpr std::uint8_t s3mPanEntrySet = 0x20;
constexpr int s3mLastSampleChannel = 15;  // channel settings above are off or AdLib
constexpr int s3mLastLeftChannel = 7;
constexpr int s3mDefaultLeftPan = 3, s3mDefaultRightPan = 12;
constexpr std::uint8_t s3mStereo = 0x80;
constexpr std::uint8_t s3mMasterMultiplierMask = 0x7F;  // the master volume byte's other bits
constexpr std::size_t s3mParagraph = 16;                // pointers count 16-byte paragraphs
constexpr std::uint16_t screamTracker300 = 0x1300;

// What the header says and where the rest of the file is.
struct S3mHeader {
    int numOrders = 0;
    int numInstruments = 0;
    int numPatterns = 0;
    std::uint16_t flags = 0;
    std::uint16_t version = 0;
    bool signedSamples = false;
    bool stereo = false;
    bool hasPanTable = false;
    std::size_t instrumentPointers = 0;
    std::size_t patternPointers = 0;
    std::size_t panTable = 0;
    // Enabled sample channels get image channels in order; the rest are left out (-1).
    std::array<int, s3mChannelSlots> imageChannel{};
    int channels = 0;
};

S3mHeader readS3mHeader(const Bytes& file, Converted& out) {
    S3mHeader header;
    header.numOrders = file.le16(s3m_at::numOrders);
    header.numInstruments = file.le16(s3m_at::numInstruments);
    header.numPatterns = file.le16(s3m_at::numPatterns);
    header.flags = file.le16(s3m_at::flags);
    header.version = file.le16(s3m_at::version);
    header.signedSamples = file.le16(s3m_at::sampleFormat) == 1;
    ImageContents& contents = out.contents;
    contents.initialSpeed = file.u8(s3m_at::initialSpeed);
    contents.initialTempo = file.u8(s3m_at::initialTempo);
    if (contents.initialSpeed == 0) {
        contents.initialSpeed = s3mDefaultSpeed;
        out.warnings.push_back("the initial speed 0 plays as 6, as trackers play it");
    }
    header.stereo = file.u8(s3m_at::masterVolume) & s3mStereo;
    // The song's level (sound/song_level.h); trackers play a figure below 16 at 16, so a kept
    // multiplier is never 0, which stands for none.
    contents.masterMultiplier = static_cast<std::uint8_t>(std::max(
        file.u8(s3m_at::masterVolume) & s3mMasterMultiplierMask, sound::lowestMasterMultiplier));
    header.hasPanTable = file.u8(s3m_at::panTableMarker) == s3mPanTablePresent;
    if (header.numInstruments > 99 || header.numPatterns > 256)
        throw ConvertError("the S3M's counts are damaged");
    if (file.u8(s3m_at::globalVolume) != maxVolume)
        out.warnings.push_back(
            "the global volume in the header is not kept: an image starts at 64");
    for (int c = 0; c < s3mChannelSlots; ++c) {
        const bool samples = file.u8(s3m_at::channelSettings + c) <= s3mLastSampleChannel;
        header.imageChannel[c] = samples ? header.channels++ : -1;
    }
    if (header.channels == 0) throw ConvertError("the S3M has no sample channels");
    contents.numChannels = static_cast<std::uint16_t>(header.channels);
    // The pointer lists follow the order list; the pan table follows them.
    header.instrumentPointers = s3m_at::orders + header.numOrders;
    header.patternPointers = header.instrumentPointers + 2 * header.numInstruments;
    header.panTable = header.patternPointers + 2 * header.numPatterns;
    return header;
}

void readS3mOrders(const Bytes& file, const S3mHeader& header, ImageContents& contents) {
    for (int i = 0; i < header.numOrders; ++i)
        contents.orders.push_back(file.u8(s3m_at::orders + i));
    checkS3mOrders(contents.orders);
}

// Without stereo every channel is centred. Otherwise the first eight channel settings are left,
// the others right, unless the pan table sets a channel.
void readS3mPanning(const Bytes& file, const S3mHeader& header, ImageContents& contents) {
    for (int c = 0; c < s3mChannelSlots; ++c) {
        if (header.imageChannel[c] < 0) continue;
        int pan = file.u8(s3m_at::channelSettings + c) <= s3mLastLeftChannel ? s3mDefaultLeftPan
                                                                             : s3mDefaultRightPan;
        if (header.hasPanTable && (file.u8(header.panTable + c) & s3mPanEntrySet))
            pan = file.u8(header.panTable + c) & 15;
        contents.channelPanning[header.imageChannel[c]] =
            static_cast<std::int8_t>(header.stereo ? sound::nibblePanning[pan] : 0);
    }
}

// Flags 1, 16 and 64 mean in an image what they mean here; version 3.00 always slid fast.
void readS3mFlags(const S3mHeader& header, Converted& out) {
    out.contents.flags = header.flags & (sound::s3mFullDepthVibrato | sound::s3mAmigaLimits |
                                         sound::s3mFastVolumeSlides);
    if (header.version == screamTracker300) out.contents.flags |= sound::s3mFastVolumeSlides;
    if (!savedByScreamTracker3(header.version))
        out.warnings.push_back(otherTrackerNote(header.version));
}

// An instrument record; one that holds no sample (an empty or AdLib record) stays empty.
ImageInstrument readS3mInstrument(const Bytes& file, const S3mHeader& header, int i,
                                  std::vector<int>& reduced) {
    const std::size_t r = std::size_t{file.le16(header.instrumentPointers + 2 * i)} * s3mParagraph;
    file.need(r, s3m_at::recordBytes, "an instrument");
    ImageInstrument instrument;
    instrument.name = titleAt(file, r + s3m_at::recordName, s3m_at::recordNameBytes);
    if (file.u8(r + s3m_at::recordKind) != s3mRecordSample) return instrument;
    const std::size_t data = (std::size_t{file.u8(r + s3m_at::recordDataHigh)} << 16 |
                              file.le16(r + s3m_at::recordDataLow)) *
                             s3mParagraph;
    const std::size_t length = file.le32(r + s3m_at::recordLength);
    const int sampleFlags = file.u8(r + s3m_at::recordFlags);
    checkSampleLength(length, i + 1);
    if (sampleFlags & (s3mSampleStereo | s3mSample16Bit)) reduced.push_back(i + 1);
    if (file.u8(r + s3m_at::recordPacking) != 0)
        throw ConvertError("instrument " + std::to_string(i + 1) +
                           " is packed; only plain samples can be converted");
    instrument.sample =
        toUnsigned8Mono(file, data, length, header.signedSamples, sampleFlags & s3mSample16Bit,
                        sampleFlags & s3mSampleStereo);
    setLoop(instrument, file.le32(r + s3m_at::recordLoopStart),
            file.le32(r + s3m_at::recordLoopEnd), sampleFlags & s3mSampleLoops);
    instrument.volume =
        static_cast<std::uint8_t>(std::min<int>(file.u8(r + s3m_at::recordVolume), maxVolume));
    instrument.c2Rate = file.le32(r + s3m_at::recordC2Rate);
    return instrument;
}

void readS3mInstruments(const Bytes& file, const S3mHeader& header, Converted& out) {
    std::vector<int> reduced;  // 16-bit or stereo samples made 8-bit mono
    for (int i = 0; i < header.numInstruments; ++i)
        out.contents.instruments.push_back(readS3mInstrument(file, header, i, reduced));
    if (!reduced.empty()) {
        std::string list;
        for (int i : reduced) list.append(" ").append(std::to_string(i));
        out.warnings.push_back("16-bit or stereo samples reduced to 8-bit mono: instruments" +
                               list);
    }
}

// One pattern's packed bytes, read in order. The length word counts the packed bytes after it;
// some writers add its own two, so the data may also end with the file.
class S3mPatternBytes {
  public:
    S3mPatternBytes(const Bytes& file, std::size_t at, int pattern)
        : file_(file),
          pattern_(pattern),
          next_(at + 2),
          end_(std::min(file.size(), next_ + file.le16(at))) {}
    bool more() const { return next_ < end_; }
    std::uint8_t next() {
        if (!more())
            throw ConvertError("pattern " + std::to_string(pattern_) + " ends inside a row");
        return file_.u8(next_++);
    }

  private:
    const Bytes& file_;
    int pattern_;
    std::size_t next_;
    std::size_t end_;
};

// The event that follows a flag byte, its note repaired and an instrument the file does not
// have taken out.
sound::S3mCell readS3mEvent(S3mPatternBytes& in, std::uint8_t flag, const S3mHeader& header,
                            int pattern, S3mNoteRepairs& repairs) {
    sound::S3mCell cell;
    if (flag & sound::s3mHasNote) {
        cell.note = repairs.note(in.next(), pattern);
        cell.instrument = in.next();
    }
    if (flag & sound::s3mHasVolume) cell.volume = in.next();
    if (flag & sound::s3mHasCommand) {
        cell.command = in.next();
        cell.info = in.next();
    }
    if (cell.instrument > header.numInstruments || cell.instrument >= 128) cell.instrument = 0;
    return cell;
}

// A pattern as the image's channels see it: events of channels that are left out are read and
// dropped. A pattern pointer of 0 is an empty pattern.
std::vector<std::array<sound::S3mCell, 32>> readS3mPattern(const Bytes& file,
                                                           const S3mHeader& header, int p,
                                                           S3mNoteRepairs& repairs,
                                                           std::set<int>& used) {
    std::vector<std::array<sound::S3mCell, 32>> grid(rows);
    const std::size_t at = std::size_t{file.le16(header.patternPointers + 2 * p)} * s3mParagraph;
    if (at == 0) return grid;
    S3mPatternBytes in(file, at, p);
    for (int row = 0; row < rows && in.more(); ++row) {
        for (std::uint8_t flag = in.next(); flag != 0; flag = in.more() ? in.next() : 0) {
            const sound::S3mCell cell = readS3mEvent(in, flag, header, p, repairs);
            const int channel = header.imageChannel[flag & sound::eventChannelMask];
            if (channel < 0) continue;
            if (cell.instrument) used.insert(cell.instrument);
            grid[row][channel] = cell;
        }
    }
    return grid;
}

void readS3mPatterns(const Bytes& file, const S3mHeader& header, Converted& out) {
    std::set<int> used;
    S3mNoteRepairs repairs;
    for (int p = 0; p < header.numPatterns; ++p)
        out.contents.patterns.push_back(
            sound::packS3mPattern(readS3mPattern(file, header, p, repairs, used), header.channels));
    repairs.report(out);
    markUsed(out.contents, used, out);
}

Converted convertS3m(const Bytes& file) {
    Converted out;
    out.format = "S3M";
    out.contents.mpID = static_cast<std::int16_t>(sound::ModuleType::S3m);
    const S3mHeader header = readS3mHeader(file, out);
    readS3mOrders(file, header, out.contents);
    readS3mPanning(file, header, out.contents);
    readS3mFlags(header, out);
    readS3mInstruments(file, header, out);
    readS3mPatterns(file, header, out);
    return out;
}

// ---- MTM ----

Converted convertMtm(const Bytes& file) {
    Converted out;
    out.format = "MTM";
    ImageContents& contents = out.contents;
    contents.mpID = static_cast<std::int16_t>(sound::ModuleType::Mtm);
    const int numTracks = file.le16(24);
    const int lastPattern = file.u8(26);
    const int lastOrder = file.u8(27);
    const int commentLength = file.le16(28);
    const int numSamples = file.u8(30);
    const int rowsPerTrack = file.u8(32);
    const int channels = file.u8(33);
    if (rowsPerTrack != rows && rowsPerTrack != 0)
        throw ConvertError("the MTM's tracks have " + std::to_string(rowsPerTrack) +
                           " rows; an image's have 64");
    if (channels < 1 || channels > sound::maxChannels)
        throw ConvertError("the MTM has " + std::to_string(channels) +
                           " channels; an image plays 1 to 32");
    contents.numChannels = static_cast<std::uint16_t>(channels);
    for (int c = 0; c < channels; ++c)
        contents.channelPanning[c] =
            static_cast<std::int8_t>(sound::nibblePanning[file.u8(34 + c) & 15]);
    constexpr std::size_t headerBytes = 66, sampleRecordBytes = 37, trackBytes = 192;
    std::size_t cursor = headerBytes;
    std::vector<std::size_t> lengths;
    for (int i = 0; i < numSamples; ++i, cursor += sampleRecordBytes) {
        ImageInstrument instrument;
        instrument.name = titleAt(file, cursor, 22);
        const std::size_t length = file.le32(cursor + 22);
        const bool is16Bit = file.u8(cursor + 36) & 1;
        checkSampleLength(is16Bit ? length / 2 : length, i + 1);
        instrument.finetune = file.u8(cursor + 34) & 15;
        instrument.volume =
            static_cast<std::uint8_t>(std::min<int>(file.u8(cursor + 35), maxVolume));
        lengths.push_back(length);
        contents.instruments.push_back(instrument);
    }
    for (int i = 0; i <= lastOrder; ++i) {
        contents.orders.push_back(file.u8(cursor + i));
        if (contents.orders.back() > lastPattern) {
            throw ConvertError("the MTM's order list names a pattern that is not in the file");
        }
    }
    cursor += 128;
    file.need(cursor, std::size_t{trackBytes} * numTracks, "the tracks");
    const std::size_t tracksAt = cursor;
    cursor += trackBytes * numTracks;
    const std::size_t sequenceAt = cursor;
    cursor += 64 * (lastPattern + 1) + commentLength;
    std::set<int> used;
    for (int p = 0; p <= lastPattern; ++p) {
        for (int c = 0; c < channels; ++c) {
            const int track = file.le16(sequenceAt + 64 * p + 2 * c);
            std::vector<std::uint8_t> block(trackBytes, 0);
            if (track > numTracks)
                throw ConvertError("pattern " + std::to_string(p) +
                                   " names a track that is not in the file");
            if (track > 0)
                std::memcpy(block.data(), file.at(tracksAt + trackBytes * (track - 1)), trackBytes);
            for (int r = 0; r < rows; ++r) {
                const int instrument = (block[3 * r] & 3) << 4 | block[3 * r + 1] >> 4;
                if (instrument > numSamples) {
                    block[3 * r] &= 0xFC;  // an instrument the file does not have: none
                    block[3 * r + 1] &= 0x0F;
                } else if (instrument) {
                    used.insert(instrument);
                }
            }
            contents.patterns.push_back(std::move(block));
        }
    }
    for (int i = 0; i < numSamples; ++i) {
        ImageInstrument& instrument = contents.instruments[i];
        const std::size_t recordAt = headerBytes + sampleRecordBytes * i;
        const bool is16Bit = file.u8(recordAt + 36) & 1;
        const std::size_t frames = is16Bit ? lengths[i] / 2 : lengths[i];
        instrument.sample = toUnsigned8Mono(file, cursor, frames, false, is16Bit, false);
        const std::size_t divisor = is16Bit ? 2 : 1;
        const std::size_t loopEnd = file.le32(recordAt + 30) / divisor;
        setLoop(instrument, file.le32(recordAt + 26) / divisor, loopEnd, loopEnd > 2);
        cursor += lengths[i];
    }
    markUsed(contents, used, out);
    return out;
}

// The song's name field: zero-padded text in the tracker's own code page. Only printable ASCII is
// kept, so that the name can go into any message or page as it is; the rest become spaces.
std::string titleAt(const Bytes& file, std::size_t at, std::size_t length) {
    std::string title;
    for (std::size_t i = 0; i < length && at + i < file.size(); ++i) {
        const std::uint8_t c = file.u8(at + i);
        if (c == 0) break;
        title += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
    }
    const std::size_t first = title.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return title.substr(first, title.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string moduleFormatOf(const std::vector<std::uint8_t>& data) {
    const Bytes file(data);
    if (file.matches(0x2C, "SCRM")) return "S3M";
    if (file.matches(0, "MTM")) return "MTM";
    if (modChannels(file)) return "MOD";
    return {};
}

Converted convertModule(const std::vector<std::uint8_t>& data, const ConvertOptions& options) {
    const Bytes file(data);
    const std::string format = moduleFormatOf(data);
    // Where each format keeps its song name, and how long the field is.
    constexpr std::size_t s3mTitleBytes = 28, mtmTitleAt = 4, mtmTitleBytes = 20,
                          modTitleBytes = 20;
    Converted out;
    if (format == "S3M") {
        out = convertS3m(file);
        out.title = titleAt(file, 0, s3mTitleBytes);
    } else if (format == "MTM") {
        out = convertMtm(file);
        out.title = titleAt(file, mtmTitleAt, mtmTitleBytes);
    } else if (format == "MOD") {
        out = convertMod(file, modChannels(file), options.separationPercent);
        out.title = titleAt(file, 0, modTitleBytes);
    } else {
        const std::string kind = foreignKindOf(data);
        throw ConvertError((kind.empty() ? std::string("not") : "the file is " + kind + ", not") +
                           " an S3M, MTM or 31-instrument MOD module");
    }
    checkCounts(out.contents);
    out.contents.title = out.title;
    return out;
}

}  // namespace music
