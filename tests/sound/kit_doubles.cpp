#include "kit_doubles.h"

namespace sound::testing {

namespace {

ImageInstrument squareInstrument() {
    ImageInstrument instrument;
    instrument.sample = squareWave(64, 16);
    instrument.looping = true;
    instrument.loopStart = 0;
    instrument.loopEnd = 64;
    return instrument;
}

}  // namespace

ImageSpec s3mSpec() {
    ImageSpec spec;
    spec.mpID = 0;
    spec.numChannels = 2;
    spec.orders = {0, 255};
    spec.instruments = {squareInstrument()};
    std::vector<std::array<S3mCell, 32>> rows(rowsPerPattern);
    rows[0][1] = S3mCell{0x40, 1, 40, 0, 0};
    spec.patterns = {packS3mPattern(rows, spec.numChannels)};
    return spec;
}

ImageSpec modSpec() {
    ImageSpec spec;
    spec.mpID = 1;
    spec.numChannels = 2;
    spec.orders = {0, 0};
    spec.instruments = {squareInstrument()};
    std::vector<std::array<ModCell, 32>> rows(rowsPerPattern);
    rows[0][0] = ModCell{0x20, 1, 12, 32};
    rows[1][0] = ModCell{0x24, 1, 0, 0};
    rows[1][1] = ModCell{0, 0, 15, 6};  // every channel has an event: no closing 0
    spec.patterns = {packModPattern(rows, spec.numChannels)};
    return spec;
}

ImageSpec mtmSpec() {
    ImageSpec spec;
    spec.mpID = 2;
    spec.numChannels = 2;
    spec.orders = {0};
    spec.instruments = {squareInstrument()};
    std::vector<MtmCell> track(rowsPerPattern);
    track[0] = MtmCell{37, 1, 0, 0};
    spec.patterns = {packMtmTrack(track), packMtmTrack(std::vector<MtmCell>(rowsPerPattern))};
    return spec;
}

}  // namespace sound::testing
