#pragma once
// Doubles for the kit's tests: an audio output pulled by hand that notes what the kit asks of it,
// a minimal module player, a fixture with a fresh machine, and small module images.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "sound/image_builder.h"
#include "sound/kit.h"
#include "sound/module.h"
#include "sound/player.h"

namespace sound::testing {

// What happened, in order, across the output, the player and the trace.
using EventLog = std::vector<std::string>;

class FakeAudioOut final : public machine::AudioOut {
  public:
    explicit FakeAudioOut(EventLog& log) : log_(log) {}
    bool hostHasOutput = true;
    bool opens = true;
    std::vector<machine::AudioFormat> opened;
    machine::AudioSource* source = nullptr;

    bool available() override { return hostHasOutput; }
    bool open(const machine::AudioFormat& format) override {
        opened.push_back(format);
        log_.push_back("open");
        return opens;
    }
    void setSource(machine::AudioSource* s) override {
        source = s;
        log_.push_back(s ? "source" : "no source");
    }
    void close() override { log_.push_back("close"); }
    void lock() override { log_.push_back("lock"); }
    void unlock() override { log_.push_back("unlock"); }

    // Pulls frames from the source as the host would; bytes in the last opened format.
    std::vector<std::uint8_t> pull(std::size_t frames) {
        std::vector<std::uint8_t> bytes(frames *
                                        static_cast<std::size_t>(opened.back().bytesPerFrame()));
        if (source) source->render(bytes.data(), frames);
        return bytes;
    }

  private:
    EventLog& log_;
};

// Starts instrument 1 (if uploaded) on its first channel at rateHz on the first tick, and counts
// ticks. Any of its steps can be told to fail.
class TestPlayer final : public ModulePlayer {
  public:
    explicit TestPlayer(EventLog* log = nullptr) : log_(log) {}
    std::uint32_t rateHz = 8000;
    int tempoBpm = 125;
    int ticks = 0;
    int failingTick = -1;  // the tick that returns an error; -1 none
    KitError initResult = kiterr::ok, playResult = kiterr::ok;
    KitError stopResult = kiterr::ok, closeResult = kiterr::ok;

    KitError init(SoundDevice& device) override {
        note("player init");
        device_ = &device;
        return initResult;
    }
    KitError play(const Module& module, int firstChannel, int, int) override {
        note("player play");
        module_ = &module;
        channel_ = firstChannel;
        return playResult;
    }
    KitError tick() override {
        if (ticks++ == failingTick) return kiterr::invalidHandle;
        if (ticks > 1 || module_->instruments.empty() || module_->instruments[0].handle == 0)
            return kiterr::ok;
        device_->setInstrument(channel_, module_->instruments[0].handle);
        device_->setVolume(channel_, 64);
        return device_->playSound(channel_, rateHz);
    }
    int tempo() const override { return tempoBpm; }
    KitError stop() override {
        note("player stop");
        return stopResult;
    }
    KitError close() override {
        note("player close");
        return closeResult;
    }

  private:
    void note(const char* what) {
        if (log_) log_->push_back(what);
    }
    EventLog* log_;
    SoundDevice* device_ = nullptr;
    const Module* module_ = nullptr;
    int channel_ = 0;
};

// The exit code a call ends the program with, or -1 when it returns.
inline int exitCodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const machine::ProgramExit& exit) {
        return exit.code;
    }
    return -1;
}

class KitTest : public ::testing::Test {
  protected:
    KitTest() {
        machine_.audio = &audio;
        machine_.onStderr = [this](std::string_view s) { stderrText += s; };
        machine_.onStdout = [](std::string_view) {};
        machine_.onTrace = [this](const machine::TraceEvent& e) {
            if (e.event.starts_with("music")) log.push_back(e.event);
        };
        soundKitDefaults();
    }
    ~KitTest() override { soundKitClose(); }

    machine::Machine machine_;
    machine::Bind bind_{machine_};
    EventLog log;
    FakeAudioOut audio{log};
    std::string stderrText;
};

// A looping square wave of period bytes, full scale.
inline std::vector<std::uint8_t> squareWave(int bytes, int period) {
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i)
        pcm[static_cast<std::size_t>(i)] = (i % period) < period / 2 ? 255 : 1;
    return pcm;
}

// Valid images of each type: two channels, instrument 1 a looping square wave, one pattern (or
// two tracks) that plays it.
ImageContents s3mContents();
ImageContents modContents();
ImageContents mtmContents();

}  // namespace sound::testing
