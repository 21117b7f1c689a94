// A person watching live pauses, steps, seeks back and forth across scenes and restarts: from
// every point on, the frames and the sound are those of one uninterrupted run with the same seed
// and the same setup answers, made in virtual time.

#include "frontend/live/live_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/watch_scripts.h"
#include "app/program.h"
#include "frontend/core/clock_stepped_audio_out.h"
#include "frontend/core/monitor.h"

namespace {

namespace fs = std::filesystem;
using frontend::Control;
using frontend::LiveSession;

// What a frame shows, as a number: its pixels and colours as the monitor draws them.
std::size_t digestOf(const machine::Machine& state, std::int64_t index) {
    const frontend::IndexedImage image = frontend::drawFrame(state.snapshot(), index);
    std::string bytes(image.pixels.begin(), image.pixels.end());
    for (const machine::Rgb6& c : image.palette) bytes += {char(c.r), char(c.g), char(c.b)};
    return std::hash<std::string>{}(bytes);
}

// Every frame a machine's runs show, by index: the reference writes each once, the live runs
// may show a frame again after a seek back, and must show the same.
struct FrameBook {
    std::mutex mutex;
    std::map<std::int64_t, std::size_t> digests;
    std::vector<std::string> differences;
    std::int64_t from = 0;  // frames before a run's start are its way there, not shown

    void record(std::int64_t first, std::int64_t last, const machine::Machine& state,
                const std::map<std::int64_t, std::size_t>* reference) {
        const std::lock_guard lock(mutex);
        for (std::int64_t k = std::max(first, from); k <= last; ++k) {
            const std::size_t digest = digestOf(state, k);
            digests[k] = digest;
            if (!reference) continue;
            const auto expected = reference->find(k);
            if (expected == reference->end() || expected->second != digest)
                differences.push_back("frame " + std::to_string(k));
        }
    }
};

class LiveSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ntcarn-session-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir_ / "music.dat",
                      fs::copy_options::overwrite_existing);
        previous_ = fs::current_path();
        fs::current_path(dir_);
        // SDL's file-writing driver is the sound device: what it wrote is what was heard.
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", (dir_ / "heard.raw").c_str(), 1);
        options_.seed = 4321;
    }
    void TearDown() override {
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // The whole show once in virtual time with these answers: its frames and its sound.
    void makeReference(const std::deque<machine::TimedKey>& answers) {
        machine::MachineConfig config = frontend::machineConfig(options_);
        config.virtualTime = true;
        config.paced = false;
        config.replayedKeys = answers;
        machine::Machine m(config);
        frontend::ClockSteppedAudioOut audio;
        audio.onSamples = [this](const machine::AudioFormat& format, const std::uint8_t* bytes,
                                 std::int64_t frames) {
            bytesPerFrame_ = format.bytesPerFrame();
            rate_ = format.rate;
            sound_.append(reinterpret_cast<const char*>(bytes),
                          static_cast<std::size_t>(frames * format.bytesPerFrame()));
        };
        m.audio = &audio;
        m.onStdout = [](std::string_view) {};
        m.onFrames = [this](std::int64_t first, std::int64_t last, const machine::Machine& s) {
            reference_.record(first, last, s, nullptr);
        };
        program_(m);
    }

    // Waits (within a generous bound) for the session's run to reach a frame.
    bool reaches(LiveSession& session, std::int64_t frame) {
        for (int i = 0; i < 3000 && session.frame() < frame; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return session.frame() >= frame;
    }

    // When the reference's sound is first other than silence, in seconds.
    double musicStartsAt() const {
        const auto frame = static_cast<std::size_t>(bytesPerFrame_);
        std::size_t at = frame;
        while (at + frame <= sound_.size() && sound_.compare(at, frame, sound_, 0, frame) == 0)
            at += frame;
        return double(at / frame) / rate_;
    }

    // Whether every sample frame of the stretch is the same: silence, or a level held.
    bool holdsOneValue(const std::string& stretch) const {
        const auto frame = static_cast<std::size_t>(bytesPerFrame_);
        for (std::size_t at = frame; at + frame <= stretch.size(); at += frame)
            if (stretch.compare(at, frame, stretch, 0, frame) != 0) return false;
        return true;
    }

    // Where stretches the device played last sit in the reference's sound, in seconds: each of
    // a few stretches of its last second that the reference holds exactly (a stretch with an
    // underrun's silence in it would not be there).
    std::vector<double> lastHeardAt() {
        std::ifstream file(dir_ / "heard.raw", std::ios::binary);
        const std::string heard((std::istreambuf_iterator<char>(file)), {});
        const std::size_t bytes = 1024 * static_cast<std::size_t>(bytesPerFrame_);
        std::vector<double> found;
        for (std::size_t k = 2; k <= 8 && heard.size() >= k * bytes; ++k) {
            const std::string stretch = heard.substr(heard.size() - k * bytes, bytes);
            // Silence is found wherever the show is silent, first at its start: it says nothing
            // of where the sound heard is.
            if (holdsOneValue(stretch)) continue;
            const auto at =
                std::search(sound_.begin(), sound_.end(),
                            std::boyer_moore_horspool_searcher(stretch.begin(), stretch.end()));
            if (at != sound_.end())
                found.push_back(double(at - sound_.begin()) / bytesPerFrame_ / rate_);
        }
        return found;
    }

    fs::path dir_, previous_;
    frontend::Options options_;
    machine::Program program_ = app::showProgram({}, std::nullopt);
    FrameBook reference_;
    std::string sound_;
    int bytesPerFrame_ = 1, rate_ = 1;
};

TEST_F(LiveSessionTest, AfterEverySeekPauseAndStepTheFramesAndSoundAreTheUninterruptedRuns) {
    FrameBook live;
    std::atomic<bool> checking{false};
    LiveSession session(
        options_, program_,
        {.seeking =
             [&live](std::int64_t, std::int64_t to) {
                 const std::lock_guard lock(live.mutex);
                 live.from = to;
             },
         .attach =
             [&](machine::Machine& m) {
                 m.onFrames = [&, previous = std::move(m.onFrames)](std::int64_t first,
                                                                    std::int64_t last,
                                                                    const machine::Machine& state) {
                     previous(first, last, state);
                     live.record(first, last, state, checking ? &reference_.digests : nullptr);
                 };
             }});
    session.start(0);

    // A person answers the setup screens with Enter, whenever the screen asks.
    for (int i = 0; i < 2000 && !session.controlsApply(); ++i) {
        if (session.machine().dialogueActive()) session.machine().pressKey(machine::Key::Enter);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ASSERT_TRUE(session.controlsApply());
    // The timeline is a rehearsal of the whole show: under a sanitizer on a busy machine it may
    // take far longer than the few seconds it takes here.
    std::optional<LiveSession::Timeline> timeline;
    for (int i = 0; i < 24000 && !(timeline = session.timeline()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(timeline);
    makeReference(session.answers());
    {
        // What was shown before the first control is the reference's too.
        const std::lock_guard lock(live.mutex);
        for (const auto& [k, digest] : live.digests)
            if (reference_.digests[k] != digest) live.differences.push_back("early frame");
    }
    checking = true;

    std::map<std::string, std::int64_t> sceneStart;
    for (const auto& [frame, name] : timeline->scenes) sceneStart[name] = frame;
    for (const char* scene : {"intro", "titles", "part2", "part3", "credits", "ending"})
        ASSERT_TRUE(sceneStart.count(scene)) << scene;
    const std::int64_t part2 = sceneStart["part2"], part3 = sceneStart["part3"];

    // Each control, and the frame the run is watched from after it, given the frame before.
    const std::int64_t back5 = 350, back30 = 2103;  // 5 s and 30 s of retraces, rounded
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<std::int64_t(std::int64_t before)> target;
    } steps[] = {
        {"into part two's middle", [&] { session.seekTo(part2 + 1000); },
         [&](std::int64_t) { return part2 + 1000; }},
        {"five seconds back", [&] { session.control(Control::Back5); },
         [&](std::int64_t before) { return before - back5; }},
        {"the next scene", [&] { session.control(Control::NextScene); },
         [&](std::int64_t) { return part3; }},
        {"back over the border", [&] { session.control(Control::Back30); },
         [&](std::int64_t before) { return before - back30; }},
        {"this scene's start", [&] { session.control(Control::PreviousScene); },
         [&](std::int64_t) { return part2; }},
        {"the start again", [&] { session.control(Control::Restart); },
         [&](std::int64_t) { return sceneStart["intro"]; }},
        {"into the credits", [&] { session.seekTo(sceneStart["credits"] + 100); },
         [&](std::int64_t) { return sceneStart["credits"] + 100; }},
        {"into the ending", [&] { session.seekTo(sceneStart["ending"] + 50); },
         [&](std::int64_t) { return sceneStart["ending"] + 50; }},
        {"forward into the music", [&] { session.seekTo(sceneStart["titles"] + 500); },
         [&](std::int64_t) { return sceneStart["titles"] + 500; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::int64_t expected = step.target(session.frame());
        step.act();
        {
            const std::lock_guard lock(live.mutex);
            EXPECT_EQ(live.from, expected);
        }
        EXPECT_TRUE(reaches(session, expected + 20));
    }

    // Paused, the run stands; each step lets exactly one frame by; resumed, it plays on.
    session.control(Control::PauseOrPlay);
    const std::int64_t held = session.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(session.frame(), held);
    for (int i = 1; i <= 3; ++i) {
        session.control(Control::StepFrame);
        EXPECT_TRUE(reaches(session, held + i));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(session.frame(), held + i);
    }
    session.seekTo(session.frame() + 200);  // a seek while paused stays paused
    EXPECT_TRUE(session.paused());
    session.control(Control::PauseOrPlay);
    EXPECT_TRUE(reaches(session, held + 3 + 200 + 70));

    // The sound the device played last is the uninterrupted run's, where the picture is.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double pictureAt =
        double(machine::retraceStart(session.frame())) / machine::unitsPerSecond;
    const std::vector<double> heardAt = lastHeardAt();
    EXPECT_TRUE(session.status().ends_with("  playing")) << session.status();
    session.requestQuit();
    session.join();
    // The show over (the window's closing screen), its status line says so.
    EXPECT_TRUE(session.status().ends_with("  over")) << session.status();
    ASSERT_FALSE(heardAt.empty()) << "the last sound heard is nowhere in the uninterrupted run's";
    for (double at : heardAt) EXPECT_NEAR(at, pictureAt, 0.5);

    const std::lock_guard lock(live.mutex);
    EXPECT_EQ(live.differences, std::vector<std::string>{});
    EXPECT_GT(live.digests.size(), 500u) << "frames of every stretch watched were compared";
}

// The control scripts every face is run through, with their keys' real spacing: quick presses
// while a move still catches up land where the watch alone lands them, with its status line and
// snapshot name, and every frame shown on the way and from there is the uninterrupted run's.
TEST_F(LiveSessionTest, TheControlScriptsLandWhereTheWatchLandsThem) {
    const watch_scripts::Table table = watch_scripts::readTable();
    options_.seed = table.seed;
    options_.keys = {machine::Key::Enter};  // the setup answered as --keys enter answers it
    FrameBook live;
    std::atomic<bool> checking{false};
    std::int64_t lastSought = -1;
    LiveSession session(
        options_, program_,
        {.seeking =
             [&](std::int64_t, std::int64_t to) {
                 const std::lock_guard lock(live.mutex);
                 live.from = to;
                 lastSought = to;
             },
         .attach =
             [&](machine::Machine& m) {
                 m.onFrames = [&, previous = std::move(m.onFrames)](std::int64_t first,
                                                                    std::int64_t last,
                                                                    const machine::Machine& state) {
                     previous(first, last, state);
                     live.record(first, last, state, checking ? &reference_.digests : nullptr);
                 };
             }});
    session.start(0);
    bool setupKeysTried = false;
    for (int i = 0; i < 2000 && !session.controlsApply(); ++i) {
        if (session.machine().dialogueActive() && !setupKeysTried) {
            // During the setup the keys are the setup's: no control moves the run.
            for (Control c : {Control::Forward5, Control::NextScene})
                EXPECT_FALSE(session.control(c));
            setupKeysTried = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_TRUE(setupKeysTried);
    ASSERT_TRUE(session.controlsApply());
    std::optional<LiveSession::Timeline> timeline;
    for (int i = 0; i < 24000 && !(timeline = session.timeline()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(timeline);
    ASSERT_EQ(timeline->scenes, table.timeline.scenes);
    ASSERT_EQ(timeline->endFrame, table.timeline.endFrame);
    makeReference(session.answers());
    checking = true;

    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    for (const watch_scripts::Script& script : table.scripts) {
        using From = watch_scripts::Script::From;
        if (script.from == From::setup) continue;  // tried above, while the setup asked
        SCOPED_TRACE(script.what);
        if (script.from == From::over) {
            if (session.paused()) session.control(Control::PauseOrPlay);
            session.seekTo(table.timeline.endFrame);
            ASSERT_TRUE(waitFor([&] { return session.over(); }));
        } else {
            if (session.paused() != (script.from == From::paused))
                session.control(Control::PauseOrPlay);
            session.seekTo(script.fromFrame);
            ASSERT_TRUE(waitFor([&] { return session.frame() >= script.fromFrame; }));
        }
        const std::int64_t before = session.frame();
        lastSought = -1;
        for (const watch_scripts::Press& press : script.presses) {
            session.control(press.control);
            std::this_thread::sleep_for(std::chrono::milliseconds(press.gapMs));
        }
        if (!script.frame) {
            EXPECT_EQ(lastSought, -1) << "nothing moves";
            if (script.from == From::over) {
                EXPECT_TRUE(session.over());
            }
            EXPECT_GE(session.frame(), before);
        } else if (script.from == From::paused) {
            EXPECT_TRUE(waitFor([&] { return session.frame() == *script.frame; }))
                << session.frame();
        } else {
            // Played on from there: the last move was to the frame the table gives, and the
            // sound heard a moment later is the uninterrupted run's where the picture is (before
            // the music the card is not open, and nothing is heard).
            EXPECT_EQ(lastSought, *script.frame);
            EXPECT_TRUE(waitFor([&] { return session.frame() > *script.frame; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const double pictureAt =
                double(machine::retraceStart(session.frame())) / machine::unitsPerSecond;
            if (pictureAt > musicStartsAt() + 1) {
                for (double heardAt : lastHeardAt()) EXPECT_NEAR(heardAt, pictureAt, 0.5);
            }
        }
        if (script.status) {
            EXPECT_TRUE(waitFor([&] { return session.status() == *script.status; }))
                << session.status();
        }
        if (script.snapshot) {
            EXPECT_EQ(session.snapshotName(session.frames().latest().second), *script.snapshot);
        }
    }
    // Resumed after steps, the first sound heard is that of the frame shown, not the sound
    // mixed before the steps (30 steps: 0.43 s of show time).
    {
        const std::int64_t at = table.timeline.scenes[2].first + 1000;  // part two's music
        if (!session.paused()) session.control(Control::PauseOrPlay);
        session.seekTo(at);
        ASSERT_TRUE(waitFor([&] { return session.frame() == at; }));
        for (int i = 1; i <= 30; ++i) {
            session.control(Control::StepFrame);
            ASSERT_TRUE(waitFor([&] { return session.frame() == at + i; }));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.control(Control::PauseOrPlay);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::ifstream file(dir_ / "heard.raw", std::ios::binary);
        const std::string heard((std::istreambuf_iterator<char>(file)), {});
        // The paused device played silence (the device opened for the move, so the file holds
        // only what came after it): where its last tenth of a second or more ends, the sound
        // after the resume begins.
        const auto frameSilent = [&](std::size_t frame) {
            for (int b = 0; b < bytesPerFrame_; ++b)
                if (heard[frame * bytesPerFrame_ + b] != 0) return false;
            return true;
        };
        const std::size_t frames = heard.size() / bytesPerFrame_;
        std::size_t resumed = 0, run = 0;
        for (std::size_t f = frames; f-- > 0;) {
            run = frameSilent(f) ? run + 1 : 0;
            if (run >= static_cast<std::size_t>(rate_ / 10)) {
                resumed = f + run;
                break;
            }
        }
        const std::size_t bytes = 1024 * static_cast<std::size_t>(bytesPerFrame_);
        ASSERT_GT(resumed, 0u);
        ASSERT_LE(resumed * bytesPerFrame_ + bytes, heard.size());
        const std::string stretch = heard.substr(resumed * bytesPerFrame_, bytes);
        // Music repeats itself: looked for within two seconds of the picture.
        const double shownAt = double(machine::retraceStart(at + 30)) / machine::unitsPerSecond;
        const auto near = [&](double seconds) {
            const auto offset = static_cast<std::size_t>(std::max(seconds, 0.0) * rate_) *
                                static_cast<std::size_t>(bytesPerFrame_);
            return sound_.begin() + static_cast<std::ptrdiff_t>(std::min(offset, sound_.size()));
        };
        const auto found =
            std::search(near(shownAt - 2), near(shownAt + 2),
                        std::boyer_moore_horspool_searcher(stretch.begin(), stretch.end()));
        ASSERT_NE(found, near(shownAt + 2)) << "the sound after the steps is nowhere near";
        const double heardAt = double(found - sound_.begin()) / bytesPerFrame_ / rate_;
        EXPECT_NEAR(heardAt, shownAt, 0.1) << "the steps' sound was heard after them";
    }
    session.requestQuit();
    session.join();
    const std::lock_guard lock(live.mutex);
    EXPECT_EQ(live.differences, std::vector<std::string>{});
}

}  // namespace
