#pragma once
// Note periods of the three module types and the rates they play at. A period is the time one
// sample byte lasts in units of a type's clock: the larger the period, the lower the pitch.

#include <array>
#include <cstdint>

namespace sound::periods {

inline constexpr int semitones = 12;
inline constexpr int finetunes = 16;

// Clock constants: a period p plays at constant / p Hz.
inline constexpr std::uint32_t s3mClock = 14317056;
inline constexpr std::uint32_t modClockFourChannels = 3546895;
inline constexpr std::uint32_t modClockOtherChannels = 3579364;
inline constexpr std::uint32_t mtmClock = 3579545;
// Scales T(0, semitone) into the S3M-type's periods, before the division by c2Rate.
inline constexpr std::uint32_t s3mPeriodScale = 133808;

// Periods of octave 0 by finetune (0-7 up, 8-15 down in eighths of a semitone) and semitone.
extern const std::array<std::array<std::uint16_t, semitones>, finetunes> octaveZero;

// The MTM-type's table: notes 1 to 63 of each finetune, entry n - 1 for note n.
inline constexpr int mtmNotes = 63;
extern const std::array<std::array<std::uint16_t, mtmNotes>, finetunes> mtmPeriods;

// The tracker's published period table, octaves 1 to 3 (C of octave 1 is 856 at finetune 0).
inline constexpr int trackerNotes = 36;
extern const std::array<std::array<std::uint16_t, trackerNotes>, finetunes> trackerTable;

// S3M-type: 0 when c2Rate is 0 (the instrument is silent).
int s3mPeriod(int octave, int semitone, std::uint32_t c2Rate);
// MOD-type: octave 0 to 7, semitone 0 to 11.
int modPeriod(int octave, int semitone, int finetune);
// MTM-type: note 1 to 63.
int mtmPeriod(int note, int finetune);

}  // namespace sound::periods
