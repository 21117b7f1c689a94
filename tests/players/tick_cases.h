#pragma once
// Per-tick tables: each case plays one pattern and compares one value of channel 0 (or of the
// song) with the expected value at every tick from the start.

#include <gtest/gtest.h>

#include "player_harness.h"

namespace players_test {

enum class Field { period, volume, panning, row, position, speed, tempo };

struct TickCase {
    const char* what;
    std::vector<Event> events;
    std::vector<int> expected;
    Field field = Field::period;
    std::uint16_t flags = 0;
    int speed = 3;
};

inline int fieldOf(const sound::TickTrace& t, Field field) {
    switch (field) {
        case Field::period:
            return t.channels[0].period;
        case Field::volume:
            return t.channels[0].volume;
        case Field::panning:
            return t.channels[0].panning;
        case Field::row:
            return t.row;
        case Field::position:
            return t.position;
        case Field::speed:
            return t.speed;
        case Field::tempo:
            return t.tempo;
    }
    return 0;
}

inline void runTickCases(sound::ModuleType type, const std::vector<TickCase>& cases) {
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.what);
        Song song;
        song.type = type;
        song.flags = c.flags;
        song.speed = c.speed;
        song.patterns = {c.events};
        const Played played = play(song, static_cast<int>(c.expected.size()));
        std::vector<int> actual;
        for (const sound::TickTrace& t : played.ticks) actual.push_back(fieldOf(t, c.field));
        EXPECT_EQ(actual, c.expected);
    }
}

}  // namespace players_test
