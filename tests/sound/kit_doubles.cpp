/*
 * Describes three small modules, one for each mpID from 0 to 2, which tests turn into bytes with
 * the image builder. Each fills rows or tracks of cells, leaves the unused ones at their defaults
 * and packs them in the layout of its type. All three share one instrument, so they differ in
 * format and notes, not in sound data.
 */
#include "kit_doubles.h"

namespace sound::testing {

namespace {

// 64 bytes hold exactly four periods of 16, so the jump from the loop's end to its start continues
// the wave without a break.
ImageInstrument squareInstrument() {
    ImageInstrument instrument;
    instrument.sample = squareWave(64, 16);
    instrument.looping = true;
    instrument.loopStart = 0;
    instrument.loopEnd = 64;
    return instrument;
}

}  // namespace

ImageContents s3mContents() {
    ImageContents contents;
    contents.mpID = 0;
    contents.numChannels = 2;
    contents.orders = {0, 255};
    contents.instruments = {squareInstrument()};
    std::vector<std::array<S3mCell, 32>> rows(rowsPerPattern);
    // The note sits on the second channel, which leaves the first without an event in this row.
    rows[0][1] = S3mCell{0x40, 1, 40, 0, 0};
    contents.patterns = {packS3mPattern(rows, contents.numChannels)};
    return contents;
}

ImageContents modContents() {
    ImageContents contents;
    contents.mpID = 1;
    contents.numChannels = 2;
    contents.orders = {0, 0};
    contents.instruments = {squareInstrument()};
    std::vector<std::array<ModCell, 32>> rows(rowsPerPattern);
    rows[0][0] = ModCell{0x20, 1, 12, 32};
    rows[1][0] = ModCell{0x24, 1, 0, 0};
    rows[1][1] = ModCell{0, 0, 15, 6};  // every channel has an event: no closing 0
    contents.patterns = {packModPattern(rows, contents.numChannels)};
    return contents;
}

ImageContents mtmContents() {
    ImageContents contents;
    contents.mpID = 2;
    contents.numChannels = 2;
    contents.orders = {0};
    contents.instruments = {squareInstrument()};
    std::vector<MtmCell> track(rowsPerPattern);
    track[0] = MtmCell{37, 1, 0, 0};
    // Here the entries are single tracks, not whole patterns: the first holds the note, the second
    // is empty.
    contents.patterns = {packMtmTrack(track), packMtmTrack(std::vector<MtmCell>(rowsPerPattern))};
    return contents;
}

}  // namespace sound::testing
