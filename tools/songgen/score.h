// A small tracker score: one pattern as a grid of S3M-type cells, written a line at a time from
// text that reads like the music.
//
// Melody lines: tokens separated by spaces, one note each, "|" between bars for the reader:
//   NOTE[~][\][:ROWS][@Xhh]
//   NOTE   C-B with # or b and an octave digit (C#5, Bb4); "^" cuts the sound, "-" holds
//   ~      glide into the note with tone portamento (G) instead of striking it
//   \      let the note die away: vibrato with a volume slide (K) through its second half
//   :ROWS  length in rows (16 to a bar), 1 when absent
//   @Xhh   command letter and hex info on every row of the note (an arpeggio @J37, ...)
// Notes of six rows or more get a vibrato (H) from their fourth row, the way a player leans on a
// held note.
//
// Drum lines: one character a row ("." nothing, spaces and "|" ignored), each character mapped
// to an instrument and volume by a kit.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "sound/image_builder.h"

namespace songgen {

constexpr int rowsPerBar = 16;

struct Hit {
    std::uint8_t instrument;
    std::uint8_t volume;
};
using Kit = std::map<char, Hit>;

struct MelodyStyle {
    std::uint8_t volume = 255;  // volume column on struck notes; 255 keeps the default
    // Slides and vibrato work in period units, which shrink as pitch rises: these suit the
    // lead's range around octave 5, a glide of a few semitones in a third of a second and a
    // vibrato of about a quarter tone.
    std::uint8_t glideSpeed = 0x01;    // G info for "~" notes
    std::uint8_t vibrato = 0x51;       // H info on held notes; 0 for none
    std::uint8_t dieAwaySlide = 0x01;  // K info through the second half of a dying note
};

class Pattern {
  public:
    explicit Pattern(int numChannels) : numChannels_(numChannels), rows_(sound::rowsPerPattern) {}

    void melody(int channel, std::uint8_t instrument, int row, std::string_view line,
                const MelodyStyle& style = {});
    void drums(int channel, int row, std::string_view line, const Kit& kit);
    // Chord names from the voicing table, one token per chord with its length (Dm:16), sounded
    // on three consecutive channels from firstChannel; a gliding line moves each voice to its
    // next note with tone portamento instead of striking it again.
    void chords(int firstChannel, int row, std::string_view line, std::uint8_t volume, bool glide,
                int octaveShift = 0);
    // Volume column from `from` to `to` across rows [first, last], on rows without a note.
    void ramp(int channel, int first, int last, std::uint8_t from, std::uint8_t to);
    // Replays channel `from` on channel `to`, later by delayRows rows and delayTicks ticks (SDx),
    // at percent of the volume (notes without a volume byte count as sourceVolume): an echo on a
    // spare channel.
    void echo(int from, int to, int delayRows, int delayTicks, int percent,
              std::uint8_t sourceVolume);
    void command(int row, int channel, char letter, std::uint8_t info);
    // A song-wide command (speed, tempo, break) on any channel with a free command slot.
    void global(int row, char letter, std::uint8_t info);

    const sound::S3mCell& cell(int row, int channel) const { return rows_[row][channel]; }
    std::vector<std::uint8_t> pack() const;

  private:
    sound::S3mCell& at(int row, int channel);
    int numChannels_;
    std::vector<std::array<sound::S3mCell, 32>> rows_;
};

// S3M note byte of a name such as "C#5" or "Bb1".
std::uint8_t noteByte(std::string_view name);

}  // namespace songgen
