// The period tables of the three types.

#include "sound/players/periods.h"

#include <gtest/gtest.h>

namespace {

using namespace sound::periods;

// The published table starts at octave 1, so its first 12 entries are the notes one octave above
// octaveZero; the tolerance of 1 allows for rounding.
TEST(Periods, OctaveZeroIsTwiceThePublishedOctaveOne) {
    for (int ft = 0; ft < finetunes; ++ft) {
        for (int s = 0; s < semitones; ++s) {
            EXPECT_NEAR(octaveZero[ft][s], 2 * trackerTable[ft][s], 1)
                << "finetune " << ft << " semitone " << s;
        }
    }
}

TEST(Periods, PublishedTableFallsByOctaves) {
    // Each octave of the published table is about half the one below it (rounded to +-1).
    for (int ft = 0; ft < finetunes; ++ft) {
        // Starts at 12 because the lowest octave has nothing below it in this table. C-2 against
        // C-1 at finetune 0: 428 * 2 = 856.
        for (int n = 12; n < trackerNotes; ++n) {
            EXPECT_NEAR(trackerTable[ft][n] * 2, trackerTable[ft][n - 12], 2) << ft << " " << n;
        }
    }
}

// Finetunes 8 to 15 mean -8 to -1, and -8 is a full semitone down: note 12 at finetune 8 gives
// 907, the same as note 11 at finetune 0. Above the published table, periods go on halving with
// the fraction dropped: 856 / 16 = 53.5 gives 53 for note 60.
TEST(Periods, OfEachType) {
    struct Case {
        const char* what;
        int actual, expected;
    } cases[] = {
        {"S3M C-4 at c2Rate 8363 plays at very nearly c2Rate", s3mPeriod(4, 0, 8363), 1712},
        {"S3M B-5 at c2Rate 8363", s3mPeriod(5, 11, 8363), 453},
        {"S3M c2Rate 0 is silent", s3mPeriod(4, 0, 0), 0},
        {"MOD C-1 finetune 0", modPeriod(1, 0, 0), 856},
        {"MOD C-1 finetune 15 (-1)", modPeriod(1, 0, 15), 862},
        {"MOD octave 5 B", modPeriod(5, 11, 0), 28},
        {"MTM note 1 is C# of octave 0", mtmPeriod(1, 0), 1616},
        {"MTM note 11", mtmPeriod(11, 0), 907},
        {"MTM note 12: published C-1", mtmPeriod(12, 0), 856},
        {"MTM note 47: published B-3", mtmPeriod(47, 0), 113},
        {"MTM note 12, finetune 8", mtmPeriod(12, 8), 907},
        {"MTM note 47, finetune 12 (-4)", mtmPeriod(47, 12), 117},
        {"MTM note 48 continues the scale", mtmPeriod(48, 0), 107},
        {"MTM note 60", mtmPeriod(60, 0), 53},
        {"MTM note 63", mtmPeriod(63, 0), 45},
        {"MTM note 48 at finetune 8: a semitone lower", mtmPeriod(48, 8), 113},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
    const int topFinetuneZero[16] = {107, 101, 95, 90, 85, 80, 75, 71,
                                     67,  63,  60, 56, 53, 50, 48, 45};
    for (int n = 48; n <= 63; ++n) EXPECT_EQ(mtmPeriod(n, 0), topFinetuneZero[n - 48]) << n;
    // Periods must fall strictly even where one source of values hands over to the next, as from
    // 907 to 856 at note 12 and from 113 to 107 at note 48; a tie would make two neighbouring
    // notes sound alike.
    for (int ft = 0; ft < finetunes; ++ft) {
        for (int n = 2; n <= mtmNotes; ++n)
            EXPECT_LT(mtmPeriod(n, ft), mtmPeriod(n - 1, ft)) << ft << " " << n;
    }
}

}  // namespace
