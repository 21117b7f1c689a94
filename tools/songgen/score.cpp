/*
 * Turns short lines of text into the cells of a pattern: melody, chords and drums split a line
 * into tokens or characters, move a row cursor along it and write notes, volumes and effects.
 * Effects go through command, which allows one per cell, so calls that share a channel must not
 * claim the same cell twice. The order of calls matters: echo and ramp read what is already in the
 * cells, and global takes whatever command slot is still free. A score error caught by require
 * ends the program.
 */
#include "score.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "instruments.h"

namespace songgen {
namespace {

// The score is the program's own data, so a slip in it is a bug: stop and say where.
void require(bool ok, std::string_view what, std::string_view where) {
    if (ok) return;
    std::fprintf(stderr, "songgen: %.*s in \"%.*s\"\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(where.size()), where.data());
    // Since this doesn't return, code after a require can rely on the condition, as voicingOf does
    // when it dereferences its search result.
    std::abort();
}

// The tokens are views into line, so they last only as long as its text does. A bar sign is
// dropped only when it stands alone between spaces.
std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        const std::string_view token = line.substr(pos, end - pos);
        if (!token.empty() && token != "|") out.push_back(token);
        pos = end + 1;
    }
    return out;
}

// 'A' is 1 and 'G' is 7, which leaves 0 free to mean a cell without a command.
std::uint8_t commandNumber(char letter) {
    return static_cast<std::uint8_t>(letter - 'A' + 1);
}

std::uint8_t hexByte(std::string_view digits) {
    return static_cast<std::uint8_t>(std::stoi(std::string(digits), nullptr, 16));
}

struct Token {
    std::string_view pitch;  // note name, "^" or "-"
    bool glide = false;
    bool dieAway = false;
    int rows = 1;
    char command = 0;
    std::uint8_t info = 0;
};

// Peels the parts off from the right, so they must be written as pitch, marks, rows, command:
// "A4~:8@H42" gives command H with info 0x42, then 8 rows, then the glide mark, and leaves the
// pitch "A4".
Token parseToken(std::string_view text) {
    Token token;
    if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
        require(text.size() == at + 4, "command must be @Xhh", text);
        token.command = text[at + 1];
        token.info = hexByte(text.substr(at + 2, 2));
        text = text.substr(0, at);
    }
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        token.rows = std::stoi(std::string(text.substr(colon + 1)));
        text = text.substr(0, colon);
    }
    while (!text.empty() && (text.back() == '~' || text.back() == '\\')) {
        (text.back() == '~' ? token.glide : token.dieAway) = true;
        text.remove_suffix(1);
    }
    token.pitch = text;
    return token;
}

// Three voices per chord, close and low enough to sit under the lead; each line moves by the
// smallest steps to the next chord.
struct Voicing {
    std::string_view name;
    std::array<std::string_view, 3> notes;
};
// Bbmaj7 has the same three notes as Dm, and Gm7 the same as Bb; only the bass line tells them
// apart.
constexpr std::array<Voicing, 11> voicings = {{
    {"Dm", {"D4", "F4", "A4"}},
    {"Bb", {"D4", "F4", "Bb4"}},
    {"Gm", {"D4", "G4", "Bb4"}},
    {"A", {"C#4", "E4", "A4"}},
    {"Asus", {"D4", "E4", "A4"}},
    {"F", {"C4", "F4", "A4"}},
    {"C", {"C4", "E4", "G4"}},
    {"Bbmaj7", {"D4", "F4", "A4"}},  // over a Bb in the bass
    {"Gm7", {"D4", "F4", "Bb4"}},    // over a G in the bass
    {"Am", {"C4", "E4", "A4"}},
    {"Eb", {"Eb4", "G4", "Bb4"}},
}};

const Voicing& voicingOf(std::string_view name) {
    const auto found = std::find_if(voicings.begin(), voicings.end(),
                                    [&](const Voicing& v) { return v.name == name; });
    require(found != voicings.end(), "unknown chord", name);
    return *found;
}

}  // namespace

// Packs the octave into the high four bits and the semitone into the low four: "C4" is 0x40 and
// "Bb4" is 0x4A.
std::uint8_t noteByte(std::string_view name) {
    // A letter's position is its semitone above C, with spaces holding the places of the sharps: E
    // is 4, F is 5, B is 11.
    constexpr std::string_view letters = "C D EF G A B";
    require(name.size() >= 2 && name.size() <= 3, "bad note", name);
    const std::size_t letter = letters.find(name[0]);
    require(letter != std::string_view::npos && name[0] != ' ', "bad note letter", name);
    int semitone = static_cast<int>(letter);
    if (name[1] == '#') ++semitone;
    if (name[1] == 'b') --semitone;
    int octave = name.back() - '0';
    require(octave >= 0 && octave <= 7, "bad octave", name);
    // An accidental can cross the octave line: "Cb4" becomes semitone 11 of octave 3, and "B#4"
    // semitone 0 of octave 5.
    if (semitone < 0) semitone += 12, --octave;
    if (semitone > 11) semitone -= 12, ++octave;
    return static_cast<std::uint8_t>(octave * 16 + semitone);
}

sound::S3mCell& Pattern::at(int row, int channel) {
    require(row >= 0 && row < sound::rowsPerPattern, "row out of the pattern", "");
    require(channel >= 0 && channel < numChannels_, "channel out of range", "");
    return rows_[row][channel];
}

// A "-" writes no note and no cut, so an earlier note keeps sounding through it, while "^" cuts
// the channel on its first row. Either may still carry a command.
void Pattern::melody(int channel, std::uint8_t instrument, int row, std::string_view line,
                     const MelodyStyle& style) {
    constexpr int vibratoFromRow = 3;
    constexpr int vibratoMinRows = 6;
    for (std::string_view text : tokens(line)) {
        const Token token = parseToken(text);
        require(row + token.rows <= sound::rowsPerPattern, "line runs past the pattern", line);
        if (token.pitch == "^") {
            at(row, channel).note = sound::s3mNoteCut;
        } else if (token.pitch != "-") {
            sound::S3mCell& start = at(row, channel);
            start.note = noteByte(token.pitch);
            start.instrument = instrument;
            start.volume = style.volume;
            if (token.glide) {
                // The speed stands on the first row only; in Scream Tracker a zero argument
                // repeats the last one, so up to two more rows carry the glide on.
                for (int r = 0; r < std::min(token.rows, 3); ++r) {
                    command(row + r, channel, 'G', r == 0 ? style.glideSpeed : 0);
                }
            } else if (token.command == 0 && style.vibrato != 0 && token.rows >= vibratoMinRows) {
                // A 12-row note that dies away fades from its row 6: H on rows 3 to 5, then K on
                // 6, 8 and 10 with H between. K slides the volume and keeps the vibrato going.
                // Without the mark fadeFrom equals the length, so no row slides.
                const int fadeFrom = token.dieAway ? token.rows / 2 : token.rows;
                for (int r = vibratoFromRow; r < token.rows; ++r) {
                    // Even a slow slide on every row would silence the lead in a few rows;
                    // sliding on every other row spreads the fade over the note's second half.
                    const bool slide = r >= fadeFrom && (r - fadeFrom) % 2 == 0;
                    const std::uint8_t info = r == vibratoFromRow ? style.vibrato : 0;
                    command(row + r, channel, slide ? 'K' : 'H', slide ? style.dieAwaySlide : info);
                }
            }
        }
        // A written command fills all the token's rows, which is why vibrato is left out above.
        // Combined with a glide mark it would claim the first cell twice and stop the program.
        if (token.command != 0) {
            for (int r = 0; r < token.rows; ++r)
                command(row + r, channel, token.command, token.info);
        }
        row += token.rows;
    }
}

// Each character is one row, and '.' is a row without a hit; spaces and bars take no time, so
// "x..x |x" strikes on rows 0, 3 and 4.
void Pattern::drums(int channel, int row, std::string_view line, const Kit& kit) {
    for (char c : line) {
        if (c == ' ' || c == '|') continue;
        if (c != '.') {
            const auto hit = kit.find(c);
            require(hit != kit.end(), "no such drum in the kit", line);
            sound::S3mCell& cell = at(row, channel);
            cell.note = noteByte("C4");
            cell.instrument = hit->second.instrument;
            cell.volume = hit->second.volume;
        }
        ++row;
    }
}

void Pattern::chords(int firstChannel, int row, std::string_view line, std::uint8_t volume,
                     bool glide, int octaveShift) {
    bool first = true;
    for (std::string_view text : tokens(line)) {
        const Token token = parseToken(text);
        if (token.pitch != "-") {
            const Voicing& chord = voicingOf(token.pitch);
            // The first chord of a line is struck even when gliding, as the line has no earlier
            // chord to slide from.
            const bool slide = glide && !first;
            first = false;
            for (int voice = 0; voice < 3; ++voice) {
                sound::S3mCell& cell = at(row, firstChannel + voice);
                // One octave is 16 because the octave sits in the high four bits: D4, 0x42,
                // shifted up once is 0x52.
                cell.note =
                    static_cast<std::uint8_t>(noteByte(chord.notes[voice]) + 16 * octaveShift);
                cell.instrument = pad;
                if (slide) {
                    command(row, firstChannel + voice, 'G', 0x02);
                    for (int r = 1; r < std::min(token.rows, 4); ++r) {
                        command(row + r, firstChannel + voice, 'G', 0);
                    }
                } else {
                    cell.volume = volume;
                }
            }
        }
        row += token.rows;
    }
}

void Pattern::ramp(int channel, int first, int last, std::uint8_t from, std::uint8_t to) {
    for (int row = first; row <= last; ++row) {
        sound::S3mCell& cell = at(row, channel);
        // A note with its own volume keeps it; empty cells and notes without a volume take the
        // ramp's value. Notes therefore have to be placed before the ramp.
        if (cell.note != sound::s3mNoNote && cell.volume != sound::s3mNoVolume) continue;
        // From 10 to 40 over rows 0 to 3 gives 10, 20, 30, 40. The max keeps a one-row ramp from
        // dividing by zero and yields from.
        cell.volume = static_cast<std::uint8_t>(from + (to - from) * (row - first) /
                                                           std::max(last - first, 1));
    }
}

void Pattern::echo(int from, int to, int delayRows, int delayTicks, int percent,
                   std::uint8_t sourceVolume) {
    // Source rows in the last delayRows of the pattern have no echo; it isn't carried into the
    // next pattern.
    for (int row = 0; row + delayRows < sound::rowsPerPattern; ++row) {
        const sound::S3mCell& source = rows_[row][from];
        const int echoRow = row + delayRows;
        const bool struck = source.note != sound::s3mNoNote;
        if (struck) {
            sound::S3mCell& copy = at(echoRow, to);
            copy.note = source.note;
            copy.instrument = source.instrument;
            if (source.note != sound::s3mNoteCut) {
                // A note without a volume of its own is taken to sound at sourceVolume, so at 50
                // percent a sourceVolume of 40 echoes at 20.
                const int volume =
                    source.volume == sound::s3mNoVolume ? sourceVolume : source.volume;
                copy.volume = static_cast<std::uint8_t>(volume * percent / 100);
            }
        }
        // The echo keeps the voice's colour (arpeggio, vibrato) and its fades, so it dies with
        // the voice instead of ringing on; where the voice glides, the echo simply strikes.
        const char letter = static_cast<char>('A' + source.command - 1);
        // An empty command gives '@' here, which matches none of the letters.
        if (letter == 'J' || letter == 'H' || letter == 'K') {
            command(echoRow, to, letter, source.info);
        } else if (struck && delayTicks > 0) {
            // SDx delays the note by x ticks, so delayTicks must fit in four bits: 3 gives 0xD3.
            // An echo that copies an effect has no slot left for this and strikes on the row
            // itself.
            command(echoRow, to, 'S', static_cast<std::uint8_t>(0xD0 | delayTicks));
        }
    }
}

void Pattern::command(int row, int channel, char letter, std::uint8_t info) {
    sound::S3mCell& cell = at(row, channel);
    require(cell.command == 0, "two commands in one cell", std::string_view(&letter, 1));
    cell.command = commandNumber(letter);
    cell.info = info;
}

// The channel doesn't matter for a song-wide command, so the search runs from the last one down.
// Call this after the voices are written, or it may take a slot that one of them needs.
void Pattern::global(int row, char letter, std::uint8_t info) {
    for (int channel = numChannels_ - 1; channel >= 0; --channel) {
        if (rows_[row][channel].command == 0) {
            command(row, channel, letter, info);
            return;
        }
    }
    require(false, "no free command slot", "");
}

std::vector<std::uint8_t> Pattern::pack() const {
    return sound::packS3mPattern(rows_, numChannels_);
}

}  // namespace songgen
