/*
 * Turns short lists of note events into a module image, loads it and plays it tick by tick, so
 * that tests can compare traces and device calls with plain numbers. imageContents fills in
 * default instruments and packs each pattern in the layout of the song's type; play then builds
 * the image, loads it onto a recording device, runs the player and collects the result. A loaded
 * module keeps the address of its device for unloading, so the device must outlive it and stay in
 * place.
 */
#include "player_harness.h"

#include <gtest/gtest.h>

#include <memory>

namespace players_test {

using namespace sound;

// Matches come back in call order with repeats kept, so a test can compare the whole sequence;
// with no match the result is empty.
std::vector<std::int64_t> RecordingDevice::values(const std::string& op, int channel) const {
    std::vector<std::int64_t> out;
    for (const DeviceCall& call : calls) {
        if (call.op == op && call.channel == channel) out.push_back(call.value);
    }
    return out;
}

namespace {

// Note 0 in an event means no note, but volume 0 is a real volume, so only a negative one means
// none. Rows and channels index the arrays unchecked, and a later event replaces an earlier one in
// the same cell.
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

// These cells have no volume column, so an event's volume is dropped; a test sets it with command
// 12 instead.
std::vector<std::uint8_t> modBlock(const std::vector<Event>& events, int channels) {
    std::vector<std::array<ModCell, 32>> rows(rowsPerPattern);
    for (const Event& e : events) {
        rows[e.row][e.channel] = {
            static_cast<std::uint8_t>(e.note), static_cast<std::uint8_t>(e.instrument),
            static_cast<std::uint8_t>(e.command), static_cast<std::uint8_t>(e.info)};
    }
    return packModPattern(rows, channels);
}

// A track holds a single channel, so events of the others are skipped; a channel without events
// still yields a full, empty track.
std::vector<std::uint8_t> mtmTrack(const std::vector<Event>& events, int channel) {
    std::vector<MtmCell> rows(rowsPerPattern);
    for (const Event& e : events) {
        if (e.channel != channel) continue;
        rows[e.row] = {static_cast<std::uint8_t>(e.note), static_cast<std::uint8_t>(e.instrument),
                       static_cast<std::uint8_t>(e.command), static_cast<std::uint8_t>(e.info)};
    }
    return packMtmTrack(rows);
}

Conventions conventionsOf(ModuleType type) {
    switch (type) {
        case ModuleType::S3m:
            return Conventions::s3m();
        case ModuleType::Mod:
            return Conventions::mod();
        case ModuleType::Mtm:
            return Conventions::mtm();
    }
    return Conventions::s3m();
}

}  // namespace

// Takes ownership back from the raw pointer, because unloadModule wants a unique_ptr; a failed
// unload shows up as a test failure.
void Unload::operator()(Module* module) const {
    EXPECT_EQ(unloadModule(std::unique_ptr<Module>(module), *device), kiterr::ok);
}

// The module moves into a pointer whose deleter remembers the device. A refused image fails the
// test but does not stop it, so callers check the result for null.
LoadedModule loadOnto(std::vector<std::uint8_t>& image, SoundDevice& device, ModulePlayer* player) {
    std::unique_ptr<Module> module;
    const KitError err = loadModule(image.data(), image.size(), player, device, module);
    EXPECT_EQ(err, kiterr::ok) << "the loader refused the test's image";
    return LoadedModule(module.release(), Unload{&device});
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
    // Without instruments of its own a song gets two: number 1 with the default settings and
    // number 2 at half volume. Number 2 is retuned through both c2Rate and finetune, as S3M
    // periods use the first and MOD and MTM periods the second. The loop spans the whole sample,
    // so notes do not run out.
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
    // Copied by value, since a speed command may be added and the caller's song must stay as it
    // is.
    for (std::vector<Event> events : song.patterns) {
        // MOD and MTM songs get their speed from a command 15 on row 0 of the last channel. It is
        // added last, so it replaces any event a test puts in that cell.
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
                // One track per channel, in channel order: channel c of pattern p becomes track p
                // * channels + c.
                for (int c = 0; c < song.channels; ++c)
                    contents.patterns.push_back(mtmTrack(events, c));
                break;
        }
    }
    return contents;
}

// Stops at the first error, which is returned with the ticks traced so far.
Played play(const Song& song, int ticks, const std::function<void(Module&)>& alter) {
    std::vector<std::uint8_t> image = buildModuleImage(imageContents(song));
    TrackerPlayer player(conventionsOf(song.type));
    Played out;
    LoadedModule module = loadOnto(image, out.device, &player);
    if (!module) {
        out.error = kiterr::invalidModule;
        return out;
    }
    // The module is already loaded but not yet playing, so a test can put it in a state the loader
    // would refuse.
    if (alter) alter(*module);
    player.setTraceSink([&](const TickTrace& t) { out.ticks.push_back(t); });
    player.init(out.device);
    out.error = player.play(*module, 0, 0, 32767);
    for (int i = 0; i < ticks && out.error == 0; ++i) out.error = player.tick();
    module.reset();  // while its device is still where it was loaded
    return out;
}

}  // namespace players_test
