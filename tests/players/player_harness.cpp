#include "player_harness.h"

#include <memory>

namespace players_test {

using namespace sound;

std::vector<std::int64_t> RecordingDevice::values(const std::string& op, int channel) const {
    std::vector<std::int64_t> out;
    for (const DeviceCall& call : calls) {
        if (call.op == op && call.channel == channel) out.push_back(call.value);
    }
    return out;
}

namespace {

std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::vector<std::uint8_t> s3mBlock(const std::vector<Event>& events, int channels) {
    std::vector<std::array<S3mCell, 32>> rows(rowsPerPattern);
    for (const Event& e : events) {
        S3mCell& cell = rows[e.row][e.channel];
        cell.note = e.note == 0 ? s3mNoNote : static_cast<std::uint8_t>(e.note);
        cell.instrument = static_cast<std::uint8_t>(e.instrument);
        cell.volume = e.volume < 0 ? s3mNoVolume : static_cast<std::uint8_t>(e.volume);
        cell.command = static_cast<std::uint8_t>(e.command);
        cell.info = static_cast<std::uint8_t>(e.info);
    }
    return packS3mPattern(rows, channels);
}

std::vector<std::uint8_t> modBlock(const std::vector<Event>& events, int channels) {
    std::vector<std::array<ModCell, 32>> rows(rowsPerPattern);
    for (const Event& e : events) {
        rows[e.row][e.channel] = {
            static_cast<std::uint8_t>(e.note), static_cast<std::uint8_t>(e.instrument),
            static_cast<std::uint8_t>(e.command), static_cast<std::uint8_t>(e.info)};
    }
    return packModPattern(rows, channels);
}

std::vector<std::uint8_t> mtmTrack(const std::vector<Event>& events, int channel) {
    std::vector<MtmCell> rows(rowsPerPattern);
    for (const Event& e : events) {
        if (e.channel != channel) continue;
        rows[e.row] = {static_cast<std::uint8_t>(e.note), static_cast<std::uint8_t>(e.instrument),
                       static_cast<std::uint8_t>(e.command), static_cast<std::uint8_t>(e.info)};
    }
    return packMtmTrack(rows);
}

}  // namespace

Module moduleFromImage(std::vector<std::uint8_t>& image) {
    namespace at = image_layout;
    Module m;
    m.image = image.data();
    m.size = image.size();
    m.type = static_cast<ModuleType>(u16(image, at::mpID));
    const int songLength = u16(image, at::songLength);
    const int numInstruments = u16(image, at::numInstruments);
    const int numPatterns = u16(image, at::numPatterns);
    m.numChannels = u16(image, at::numChannels);
    m.flags = u16(image, at::flags);
    m.initialSpeed = image[at::initialSpeed];
    m.initialTempo = image[at::initialTempo];
    for (int c = 0; c < 32; ++c)
        m.channelPanning[c] = static_cast<std::int8_t>(image[at::channelPanning + c]);
    std::size_t cursor = at::headerSize;
    m.orders = {image.data() + cursor, static_cast<std::size_t>(songLength)};
    cursor += songLength;
    const std::size_t records = cursor;
    cursor += at::recordSize * numInstruments;
    for (int p = 0; p < numPatterns; ++p) {
        const std::size_t length = u16(image, cursor);
        m.patterns.emplace_back(image.data() + cursor + 2, length);
        cursor += length + 2;
    }
    const std::size_t used = cursor;
    cursor += numInstruments;
    std::uint16_t handle = 0;
    for (int i = 0; i < numInstruments; ++i) {
        const std::size_t r = records + at::recordSize * i;
        InstrumentView v;
        v.length = u16(image, r + at::recordLength);
        v.loopStart = u16(image, r + at::recordLoopStart);
        v.loopEnd = u16(image, r + at::recordLoopEnd);
        v.looping = image[r + at::recordLooping] == 1;
        v.volume = image[r + at::recordVolume];
        v.c2Rate = static_cast<std::uint32_t>(u16(image, r + at::recordC2Rate) |
                                              u16(image, r + at::recordC2Rate + 2) << 16);
        v.finetune = image[r + at::recordFinetune];
        if (image[used + i] == 1 && v.length != 0) {
            std::uint8_t value = 0;
            for (std::size_t k = 0; k < v.length; ++k)
                image[cursor + k] = value += image[cursor + k];
            v.sample = image.data() + cursor;
            v.handle = ++handle;
            cursor += v.length;
        }
        m.instruments.push_back(v);
    }
    return m;
}

ImageContents imageContents(const Song& song) {
    ImageContents contents;
    contents.mpID = static_cast<std::int16_t>(song.type);
    contents.numChannels = static_cast<std::uint16_t>(song.channels);
    contents.flags = song.flags;
    contents.initialSpeed = static_cast<std::uint8_t>(song.speed);
    contents.initialTempo = static_cast<std::uint8_t>(song.tempo);
    contents.orders = song.orders;
    contents.instruments = song.instruments;
    if (contents.instruments.empty()) {
        ImageInstrument loud;
        loud.sample.assign(4000, 128);
        loud.looping = true;
        loud.loopEnd = 4000;
        ImageInstrument quiet = loud;
        quiet.volume = 32;
        quiet.c2Rate = 16726;
        quiet.finetune = 8;
        contents.instruments = {loud, quiet};
    }
    for (std::vector<Event> events : song.patterns) {
        if (song.type != ModuleType::S3m && song.speed != 6) {
            events.push_back({0, song.channels - 1, 0, 0, 15, song.speed});
        }
        switch (song.type) {
            case ModuleType::S3m:
                contents.patterns.push_back(s3mBlock(events, song.channels));
                break;
            case ModuleType::Mod:
                contents.patterns.push_back(modBlock(events, song.channels));
                break;
            case ModuleType::Mtm:
                for (int c = 0; c < song.channels; ++c)
                    contents.patterns.push_back(mtmTrack(events, c));
                break;
        }
    }
    return contents;
}

Played play(const Song& song, int ticks) {
    std::vector<std::uint8_t> image = buildModuleImage(imageContents(song));
    const Module module = moduleFromImage(image);
    const Conventions conventions = song.type == ModuleType::S3m   ? Conventions::s3m()
                                    : song.type == ModuleType::Mod ? Conventions::mod()
                                                                   : Conventions::mtm();
    TrackerPlayer player(conventions);
    Played out;
    player.setTraceSink([&](const TickTrace& t) { out.ticks.push_back(t); });
    player.init(out.device);
    out.error = player.play(module, 0, 0, 32767);
    for (int i = 0; i < ticks && out.error == 0; ++i) out.error = player.tick();
    return out;
}

}  // namespace players_test
