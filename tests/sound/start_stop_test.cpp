// Starting and stopping the music while another thread pulls the output, as the host's audio
// thread does in a windowed run. CI runs this under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "kit_doubles.h"

namespace sound::testing {
namespace {

// Pulls the source on a thread of its own for as long as it is open, holding its lock while it
// renders, like a host audio callback.
class ThreadedAudioOut final : public machine::AudioOut {
  public:
    ~ThreadedAudioOut() override { close(); }
    bool available() override { return true; }
    bool open(const machine::AudioFormat& format) override {
        close();
        format_ = format;
        running_ = true;
        puller_ = std::thread([this] { pull(); });
        return true;
    }
    void setSource(machine::AudioSource* source) override {
        std::lock_guard guard(mutex_);
        source_ = source;
    }
    void close() override {
        running_ = false;
        if (puller_.joinable()) puller_.join();
        source_ = nullptr;
    }
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

  private:
    void pull() {
        std::vector<std::uint8_t> buffer(256 * static_cast<std::size_t>(format_.bytesPerFrame()));
        while (running_) {
            {
                std::lock_guard guard(mutex_);
                if (source_) source_->render(buffer.data(), 256);
            }
            std::this_thread::yield();
        }
    }

    machine::AudioFormat format_{};
    std::recursive_mutex mutex_;
    std::atomic<bool> running_{false};
    machine::AudioSource* source_ = nullptr;
    std::thread puller_;
};

TEST(StartStop, MusicStartsAndStopsWhileTheAudioThreadPulls) {
    for (int round = 0; round < 10; ++round) {
        machine::Machine m;
        machine::Bind bind(m);
        ThreadedAudioOut audio;
        m.audio = &audio;
        std::vector<std::uint8_t> image = buildModuleImage(modContents());
        TestPlayer player;

        soundKitDefaults();
        soundKitInit();
        Module* module = loadModuleImage(image.data(), image.size(), &player);
        soundKitPlay(module, 0);
        // Wait for the audio thread to tick the player a few times; no clock is involved.
        for (bool ticking = false; !ticking; std::this_thread::yield()) {
            audio.lock();
            ticking = player.ticks >= 3;
            audio.unlock();
        }
        soundKitStop(module);
        freeModuleImage(module);
        soundKitClose();
    }
}

}  // namespace
}  // namespace sound::testing
