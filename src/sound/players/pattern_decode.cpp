/*
 * Unpacks the packed pattern data of the three module types into one grid of cells, row after row
 * with numChannels cells each, so that the player can run every type from the same notes and
 * effects. The S3M and MOD decoders walk a stream of flagged events through a bounded reader,
 * while the MTM decoder reads fixed three-byte rows and fills a single column per call.
 * Type-specific command numbers become shared Effect values on the way. Empty rows and fields are
 * never written, so the caller has to clear the grid first, as the player does each time it enters
 * a position.
 */
#include "sound/players/pattern_decode.h"

#include <algorithm>

#include "sound/module_image.h"

namespace sound {
namespace {

constexpr int rows = rowsPerPattern;
constexpr int semitonesPerOctave = 12;

// Reads bytes of one block; past its end it yields 0, which ends rows in every packed format.
class Reader {
  public:
    // Keeps a view, not a copy, so the block must outlive the reader.
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool atEnd() const { return at_ >= data_.size(); }
    // The position never moves past the end, so an event cut short gets 0 for its missing bytes.
    std::uint8_t next() { return atEnd() ? 0 : data_[at_++]; }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// Extended command 14 of the MOD- and MTM-type, by its sub-command; 0, 3, 4, 7 and 15 are
// ignored.
// clang-format off
constexpr Effect extendedBySub[16] = {
    Effect::none,             Effect::finePortaUp,  Effect::finePortaDown, Effect::none,            // 0-3
    Effect::none,             Effect::setFinetune,  Effect::patternLoop,   Effect::none,            // 4-7
    Effect::setPanningNibble, Effect::retrigger,    Effect::fineVolumeUp,  Effect::fineVolumeDown,  // 8-11
    Effect::noteCut,          Effect::noteDelay,    Effect::patternDelay,  Effect::none,            // 12-15
};
// clang-format on

void setTrackerCommand(Cell& cell, int command, int info) {
    static constexpr Effect byCommand[16] = {
        Effect::arpeggio,           Effect::portaUp,      Effect::portaDown,
        Effect::tonePorta,          Effect::vibrato,      Effect::tonePortaVolumeSlide,
        Effect::vibratoVolumeSlide, Effect::tremolo,      Effect::setPanning,
        Effect::sampleOffset,       Effect::volumeSlide,  Effect::positionJump,
        Effect::setVolume,          Effect::patternBreak, Effect::none,
        Effect::setSpeedOrTempo};
    cell.info = static_cast<std::uint8_t>(info);
    if (command == 0 && info == 0) return;  // an empty command, not an arpeggio
    if (command == 14) {
        // The high nibble picks the sub-command and the low nibble becomes its info: 0xA3 gives
        // sub-command 10, fineVolumeUp, with info 3.
        cell.effect = extendedBySub[(info >> 4) & 15];
        cell.info = static_cast<std::uint8_t>(info & 15);
        return;
    }
    cell.effect = byCommand[command & 15];
}

// S3M-type S command, by its sub-command: panning, pattern loop, note cut, note delay and
// pattern delay; the others are ignored.
// clang-format off
constexpr Effect specialBySub[16] = {
    Effect::none,             Effect::none,         Effect::none,          Effect::none,            // 0-3
    Effect::none,             Effect::none,         Effect::none,          Effect::none,            // 4-7
    Effect::setPanningNibble, Effect::none,         Effect::none,          Effect::patternLoop,     // 8-11
    Effect::noteCut,          Effect::noteDelay,    Effect::patternDelay,  Effect::none,            // 12-15
};
// clang-format on

void setS3mCommand(Cell& cell, int command, int info) {
    // Letters A to Z; M, N, P, W and Y are ignored, as is anything outside 1 to 26.
    static constexpr Effect byLetter[27] = {Effect::none,
                                            Effect::setSpeed,
                                            Effect::positionJump,
                                            Effect::patternBreak,  // A B C
                                            Effect::volumeSlide,
                                            Effect::portaDown,
                                            Effect::portaUp,  // D E F
                                            Effect::tonePorta,
                                            Effect::vibrato,
                                            Effect::tremor,  // G H I
                                            Effect::arpeggio,
                                            Effect::vibratoVolumeSlide,  // J K
                                            Effect::tonePortaVolumeSlide,
                                            Effect::none,
                                            Effect::none,  // L M N
                                            Effect::sampleOffset,
                                            Effect::none,
                                            Effect::retriggerVolume,  // O P Q
                                            Effect::tremolo,
                                            Effect::none,
                                            Effect::setTempo,  // R S T
                                            Effect::fineVibrato,
                                            Effect::setGlobalVolume,
                                            Effect::none,  // U V W
                                            Effect::setPanning,
                                            Effect::none,
                                            Effect::setPanningNibble};  // X Y Z
    // Returns before either field is written, so the cell keeps the effect and info it had.
    if (command < 1 || command > 26) return;
    cell.info = static_cast<std::uint8_t>(info);
    cell.effect = byLetter[command];
    // The letter table holds none for S, so the effect comes from the info's high nibble: 0xB2 is
    // a pattern loop with info 2.
    if (command == 19) {  // S
        cell.effect = specialBySub[(info >> 4) & 15];
        cell.info = static_cast<std::uint8_t>(info & 15);
    } else if (command == 26) {  // Z
        cell.info = static_cast<std::uint8_t>(info & 15);
    }
}

// Volume column bytes are capped here before they are narrowed to the cell's signed 8-bit field,
// which couldn't hold one above 127.
constexpr int s3mMaxVolume = 63;

}  // namespace

void decodeS3mPattern(std::span<const std::uint8_t> data, int numChannels, int numInstruments,
                      std::span<Cell> cells) {
    Reader in(data);
    for (int row = 0; row < rows && !in.atEnd(); ++row) {
        // A 0 flag closes the row. The reader also yields 0 at the end of the block, so this loop
        // ends on truncated data too.
        for (std::uint8_t flag = in.next(); flag != 0; flag = in.next()) {
            Cell scratch;
            const int channel = flag & eventChannelMask;
            // An event for a channel the module doesn't have is still read in full, into a
            // throwaway cell; skipping its bytes would put the next flag out of step.
            Cell& cell = channel < numChannels ? cells[row * numChannels + channel] : scratch;
            if (flag & s3mHasNote) {
                const int note = in.next();
                const int instrument = in.next();
                if (note == s3mNoteCut) {
                    cell.note = noteOff;
                } else if (note != s3mNoNote) {
                    // The high nibble is the octave and the low nibble the semitone, held to 11 so
                    // it can't spill into the next octave: 0x4A gives 4 * 12 + 10 = 58, and 0x4D
                    // gives 59.
                    cell.note = static_cast<std::int16_t>((note >> 4) * semitonesPerOctave +
                                                          std::min(note & 15, 11));
                }
                // Instruments count from 1. A number out of range is dropped but its note stays,
                // so the player sounds it with the channel's current instrument.
                if (instrument != 0 && instrument < 128 && instrument <= numInstruments) {
                    cell.instrument = static_cast<std::uint8_t>(instrument);
                }
            }
            if (flag & s3mHasVolume) {
                cell.volume = static_cast<std::int8_t>(std::min<int>(in.next(), s3mMaxVolume));
            }
            if (flag & s3mHasCommand) {
                // Read in its own statement because C++ doesn't fix the order in which call
                // arguments are evaluated; two reads inside the call could swap command and info.
                const int command = in.next();
                setS3mCommand(cell, command, in.next());
            }
        }
    }
}

void decodeModPattern(std::span<const std::uint8_t> data, int numChannels, std::span<Cell> cells) {
    Reader in(data);
    for (int row = 0; row < rows && !in.atEnd(); ++row) {
        // A row where every channel has an event carries no closing 0.
        for (int events = 0; events < numChannels; ++events) {
            const std::uint8_t flag = in.next();
            // With four channels, the byte after a fourth event is already the next row's first
            // flag, so the event count has to end the row there.
            if (flag == 0) break;
            Cell scratch;
            const int channel = flag & eventChannelMask;
            Cell& cell = channel < numChannels ? cells[row * numChannels + channel] : scratch;
            const bool hasNote = flag & modHasNote;
            const bool hasCommand = flag & modHasCommand;
            if (hasNote) {
                const int high = in.next();
                const int low = in.next();
                // Two bytes pack a 7-bit note, a 5-bit instrument and a 4-bit command. For 0x4B
                // 0x3C the note is 0x25, stored as 2 * 12 + 5 = 29, the instrument is 16 + 3 = 19
                // and the command is 12, setVolume.
                const int note = high >> 1;
                if (note != 0) {
                    cell.note = static_cast<std::int16_t>((note >> 4) * semitonesPerOctave +
                                                          std::min(note & 15, 11));
                }
                // Stored even when there is no note. It isn't checked against the module here; the
                // player ignores 0 and numbers past its instrument count.
                cell.instrument = static_cast<std::uint8_t>((high & 1) * 16 + (low >> 4));
                // The command number already sits in the low byte, so only the info follows, and
                // only if flagged. Without it the command still applies with info 0.
                const int info = hasCommand ? in.next() : 0;
                setTrackerCommand(cell, low & 15, info);
            } else if (hasCommand) {
                // Without a note there is no packed low byte, so the command takes a byte of its
                // own before the info.
                const int command = in.next();
                setTrackerCommand(cell, command & 15, in.next());
            }
        }
    }
}

// The channel isn't checked here, so it must be below numChannels; the player calls this once per
// channel with that channel's track.
void decodeMtmTrack(std::span<const std::uint8_t> track, int channel, int numChannels,
                    std::span<Cell> cells) {
    constexpr std::size_t bytesPerRow = 3;
    // Only complete rows are read: a track of 100 bytes fills 33 rows and leaves the others empty.
    for (int row = 0; row < rows && (row + 1) * bytesPerRow <= track.size(); ++row) {
        const std::uint8_t* bytes = &track[row * bytesPerRow];
        Cell& cell = cells[row * numChannels + channel];
        // The note is already a number from 1 to 63, as the MTM period table expects, so there is
        // no octave and semitone to convert. 0 means no note.
        if (bytes[0] >> 2) cell.note = static_cast<std::int16_t>(bytes[0] >> 2);
        // The instrument's six bits span two bytes: 0x66 0x2C holds note 25, instrument 2 * 16 + 2
        // = 34 and command 12.
        cell.instrument = static_cast<std::uint8_t>((bytes[0] & 3) * 16 + (bytes[1] >> 4));
        setTrackerCommand(cell, bytes[1] & 15, bytes[2]);
    }
}

}  // namespace sound
