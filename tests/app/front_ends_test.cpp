// Every front end runs the same run: with the same seed and keys, the headless run, the window
// (on SDL's dummy video and audio drivers) and the terminal (on a pseudo-terminal) capture the
// same frames, byte for byte, and write the same trace. The live front ends keep virtual time to
// the host's pace, so they meet every retrace the headless run meets.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_program.h"
#include "../support/watch_scripts.h"
#include "frontend/core/picture.h"
#include "frontend/core/watch.h"
#include "frontend/outputs/png_file.h"

namespace {

namespace fs = std::filesystem;

struct FrontEnd {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> environment;
    bool onTerminal = false;
};

// SDL and the drivers it loads keep allocations to the end of the process, which a sanitizer
// build's leak check would turn into exit code 1.
const std::pair<std::string, std::string> kNoLeakCheck{"ASAN_OPTIONS", "detect_leaks=0"};

const FrontEnd kFrontEnds[] = {
    {"headless", {"--headless"}, {}},
    {"window", {}, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, kNoLeakCheck}},
    {"terminal", {"--tty"}, {{"SDL_AUDIODRIVER", "dummy"}, kNoLeakCheck}, true},
};

// A text screen, the point engine, and the plasma, at moments a few seconds in.
struct ShowRun {
    const char* scene;
    const char* frames;
};
const ShowRun kRuns[] = {{"melt", "20,150"}, {"titles", "90,300"}, {"part3", "1,120"}};

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The files of a capture folder by name.
std::map<std::string, std::string> captured(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = contents(entry.path());
    return files;
}

// The window's last picture as the dummy video driver saved it, as 8-bit r, g, b rows.
std::optional<std::vector<std::uint8_t>> lastWindowPicture(const fs::path& dir, int width,
                                                           int height) {
    fs::path last;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".bmp" && entry.path() > last) last = entry.path();
    SDL_Surface* saved = last.empty() ? nullptr : SDL_LoadBMP(last.c_str());
    if (!saved) return std::nullopt;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(saved, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(saved);
    if (!rgb || rgb->w != width || rgb->h != height) return std::nullopt;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[static_cast<std::size_t>(y) * width * 3],
                    static_cast<const std::uint8_t*>(rgb->pixels) + y * rgb->pitch,
                    static_cast<std::size_t>(width) * 3);
    SDL_FreeSurface(rgb);
    return pixels;
}

// The trace without the lines only a live front end writes (the pictures the window showed, the
// frames and bytes the terminal sent each second, the sound output running dry on a loaded
// host) and the exit: a run stopped after its last
// listed frame stops within the wait that frame falls in, which a live front end takes in slices
// of 10 ms and virtual time a retrace at a time.
std::string sharedTrace(const fs::path& path) {
    std::istringstream in(contents(path));
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        bool shared = true;
        for (const char* own :
             {"pictures", "present", "exit", "frames-per-second", "bytes-per-second", "underrun"})
            shared =
                shared && line.find("\"event\": \"" + std::string(own) + "\"") == std::string::npos;
        if (shared) kept += line + "\n";
    }
    return kept;
}

TEST(FrontEnds, TheSameSeedGivesTheSameFramesAndTraceInEveryFrontEnd) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path root = fs::temp_directory_path() / ("ntcarn-faces-" + std::to_string(getpid()));
    for (const ShowRun& run : kRuns) {
        std::map<std::string, std::string> firstFrames;
        std::string firstTrace;
        for (const FrontEnd& face : kFrontEnds) {
            SCOPED_TRACE(std::string(run.scene) + " in the " + face.name);
            const fs::path dir = root / face.name;
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
            std::vector<std::string> args = face.args;
            args.insert(args.end(), {"--seed", "1996", "--scene", run.scene, "--capture", "frames",
                                     "--frames", run.frames, "--trace", "run.trace"});
            test_support::ChildSetup setup{dir, face.environment};
            setup.onTerminal = face.onTerminal;
            const test_support::ChildRun result = test_support::runChild(ntcarn, args, setup);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(result.terminalRestored);
            const auto frames = captured(dir / "frames");
            const std::string trace = sharedTrace(dir / "run.trace");
            // A live face's trace ends with the pictures it showed, counted, as every face
            // writes its counted lines.
            if (std::string(face.name) != "headless") {
                EXPECT_NE(contents(dir / "run.trace").find("\"event\": \"pictures\", \"count\": "),
                          std::string::npos);
            }
            ASSERT_FALSE(frames.empty());
            if (firstFrames.empty()) {
                firstFrames = frames;
                firstTrace = trace;
                continue;
            }
            ASSERT_EQ(frames.size(), firstFrames.size());
            for (const auto& [name, bytes] : frames)
                EXPECT_TRUE(firstFrames[name] == bytes) << name << " differs from the headless one";
            EXPECT_EQ(trace, firstTrace);
        }
    }
    fs::remove_all(root);
}

// The window shows the frame on screen enlarged by the picture rule, exactly as the video scales
// it: the same pixels as the frame's capture put through the shared scaler, at two common screen
// sizes, for a text screen (640 x 400) and a mode 13h picture (320 x 200), in the exact look and
// (for the picture, whose capture holds all the monitor is given) in the VGA monitor's.
TEST(FrontEnds, TheWindowEnlargesByThePictureRule) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path dir = fs::temp_directory_path() / ("ntcarn-window-" + std::to_string(getpid()));
    const std::pair<int, int> sizes[] = {{1280, 800}, {1920, 1080}};
    struct LookRun {
        ShowRun run;
        frontend::Look look;
    };
    const LookRun runs[] = {{{"melt", "30"}, frontend::Look::Sharp},
                            {{"part3", "12"}, frontend::Look::Sharp},
                            {{"part3", "12"}, frontend::Look::Vga}};
    for (const auto& [width, height] : sizes)
        for (const auto& [run, look] : runs) {
            SCOPED_TRACE(std::string(run.scene) + " at " + std::to_string(width) + "x" +
                         std::to_string(height) + " " + std::string(frontend::lookName(look)));
            fs::remove_all(dir);
            fs::create_directories(dir);
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            const auto result =
                test_support::runChild(ntcarn,
                                       {"--seed", "1996", "--scene", run.scene, "--capture",
                                        "frames", "--frames", run.frames, "--window-size", size,
                                        "--look", std::string(frontend::lookName(look))},
                                       {dir,
                                        {{"SDL_VIDEODRIVER", "dummy"},
                                         {"SDL_VIDEO_DUMMY_SAVE_FRAMES", "1"},
                                         {"SDL_AUDIODRIVER", "dummy"},
                                         kNoLeakCheck}});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06d.png", std::atoi(run.frames));
            frontend::IndexedImage capture;
            std::string error;
            ASSERT_TRUE(frontend::readIndexedPng(dir / "frames" / name, &capture, &error)) << error;
            std::vector<std::uint8_t> expected(static_cast<std::size_t>(width) * height * 3);
            frontend::PictureScaler scaler(width, height, 3);
            scaler.setLook(look);
            scaler.scale(capture, frontend::rgbColours(capture).data(), expected.data(), width * 3);
            const auto shown = lastWindowPicture(dir, width, height);
            ASSERT_TRUE(shown);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < expected.size(); ++i)
                differing += (*shown)[i] != expected[i];
            EXPECT_EQ(differing, 0u);
        }
    fs::remove_all(dir);
}

// What the window presents, from its trace's present lines: in exact motion each show frame as
// it is, in order; in smooth motion mixes of two show frames (the later's weight between 0 and
// 256), never going back in the show.
TEST(FrontEnds, TheWindowPresentsExactFramesOrMixesOfThem) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path dir = fs::temp_directory_path() / ("ntcarn-motion-" + std::to_string(getpid()));
    for (const char* motion : {"exact", "smooth"}) {
        SCOPED_TRACE(motion);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const auto result = test_support::runChild(
            ntcarn,
            {"--seed", "1996", "--scene", "part3", "--capture", "frames", "--frames", "140",
             "--motion", motion, "--window-size", "640x480", "--trace", "run.trace"},
            {dir, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, kNoLeakCheck}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::istringstream in(contents(dir / "run.trace"));
        std::int64_t presents = 0, mixes = 0;
        double lastAt = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"event\": \"present\"") == std::string::npos) continue;
            const std::int64_t frame = std::stoll(line.substr(line.find(':') + 1));
            const auto count = line.find("\"count\": ");
            const int weight = count == std::string::npos ? 0 : std::stoi(line.substr(count + 9));
            ASSERT_GE(weight, 0);
            ASSERT_LE(weight, 256);
            mixes += weight > 0 && weight < 256;
            // Where in the show the picture stands.
            const double at = static_cast<double>(frame) - 1 + weight / 256.0;
            EXPECT_GE(at, lastAt) << line;
            lastAt = at;
            ++presents;
        }
        EXPECT_GT(presents, 50);
        if (std::string(motion) == "exact")
            EXPECT_EQ(mixes, 0);
        else
            EXPECT_GT(mixes, presents / 2);
    }
    fs::remove_all(dir);
}

// The frame the scene starts at in a headless run of the whole show at seed 1996.
std::int64_t sceneStart(const std::string& ntcarn, const fs::path& dir, const std::string& scene) {
    fs::create_directories(dir);
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat",
                  fs::copy_options::overwrite_existing);
    test_support::runChild(ntcarn, {"--headless", "--seed", "1996", "--trace", "run.trace"}, {dir});
    std::istringstream in(contents(dir / "run.trace"));
    for (std::string line; std::getline(in, line);)
        if (line.find("\"name\": \"" + scene + "\"") != std::string::npos)
            return std::stoll(line.substr(line.find(':') + 1));
    return -1;
}

// Starting at a moment, given as a scene, a frame number or a time, shows the frames of watching
// the whole show up to it, in every front end: the live ones run there as fast as virtual time
// and play on at the host's pace.
TEST(FrontEnds, StartingAtAMomentShowsTheFramesOfWatchingUpToIt) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path root = fs::temp_directory_path() / ("ntcarn-start-" + std::to_string(getpid()));
    const std::int64_t titles = sceneStart(ntcarn, root / "reference", "titles");
    ASSERT_GT(titles, 0);
    const std::string frames = std::to_string(titles + 3) + "," + std::to_string(titles + 90);
    char time[32];
    const double seconds = titles * 718'400 / 50'350'000.0;
    std::snprintf(time, sizeof time, "%d:%06.3f", static_cast<int>(seconds / 60),
                  std::floor((seconds - 60 * static_cast<int>(seconds / 60)) * 1000) / 1000);
    const std::string starts[] = {"titles", std::to_string(titles), time};
    const auto reference = [&] {
        test_support::runChild(
            ntcarn, {"--headless", "--seed", "1996", "--capture", "frames", "--frames", frames},
            {root / "reference"});
        return captured(root / "reference" / "frames");
    }();
    ASSERT_EQ(reference.size(), 2u);
    for (const FrontEnd& face : kFrontEnds)
        for (const std::string& start : starts) {
            SCOPED_TRACE(std::string(face.name) + " from " + start);
            const fs::path dir = root / face.name;
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
            std::vector<std::string> args = face.args;
            args.insert(args.end(), {"--seed", "1996", "--start-at", start, "--capture", "frames",
                                     "--frames", frames});
            test_support::ChildSetup setup{dir, face.environment};
            setup.onTerminal = face.onTerminal;
            const auto result = test_support::runChild(ntcarn, args, setup);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(captured(dir / "frames") == reference);
        }
    fs::remove_all(root);
}

// A live face the control scripts are typed into, started with its status line on.
class ScriptedFace {
  public:
    virtual ~ScriptedFace() = default;
    // Whether its status line says this within the limit.
    virtual bool shows(const std::string& text, std::chrono::milliseconds limit) = 0;
    virtual void press(frontend::Control control) = 0;
    virtual void quit() = 0;
    virtual test_support::ChildRun wait() = 0;
};

// Starts a face in a folder with the arguments every face takes; none when it could not start
// (the reason reported as a failure).
using StartFace = std::function<std::unique_ptr<ScriptedFace>(
    const fs::path& dir, const std::vector<std::string>& args)>;

// The control scripts' paused landings in a live face, keys typed with their spacing: each lands
// where the watch alone lands it from the frame the face paused at, its snapshot has the watch's
// name, and the picture is the headless capture of that frame.
void landTheControlScripts(const std::string& faceName, const StartFace& start) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path root =
        fs::temp_directory_path() / ("ntcarn-scripts-" + faceName + "-" + std::to_string(getpid()));
    const watch_scripts::Table table = watch_scripts::readTable();
    const auto savedNow = [](const fs::path& folder) {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().extension() == ".png")
                    names.push_back(entry.path().stem().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    std::map<std::int64_t, fs::path> landings;
    int index = 0;
    for (const watch_scripts::Script& script : table.scripts) {
        if (script.from != watch_scripts::Script::From::paused) continue;
        SCOPED_TRACE(script.what);
        const fs::path dir = root / std::to_string(index++);
        fs::create_directories(dir);
        fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
        frontend::Watch watch;
        watch.sceneMet(table.timeline.scenes.front().second, table.timeline.scenes.front().first);
        watch.timelineFound(table.timeline);
        const std::unique_ptr<ScriptedFace> face =
            start(dir, {"--seed", std::to_string(table.seed), "--keys", "enter", "--start-at",
                        std::to_string(script.fromFrame), "--pictures", "pictures", "--status"});
        ASSERT_TRUE(face);
        ASSERT_TRUE(face->shows(watch.sceneAt(script.fromFrame) + "  ", std::chrono::seconds(60)));
        // Paused, and the frame it paused at saved: the script counts from there. The scenes
        // ahead are known once a silent run has found them: a moment on a fast machine, seconds
        // under a sanitizer.
        face->press(frontend::Control::PauseOrPlay);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        face->press(frontend::Control::Snapshot);
        const auto saveLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (savedNow(dir / "pictures").empty() && std::chrono::steady_clock::now() < saveLimit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<std::string> first = savedNow(dir / "pictures");
        ASSERT_EQ(first.size(), 1u);
        const std::int64_t pausedAt = std::stoll(first[0].substr(7, 6));
        watch.control(frontend::Control::PauseOrPlay);
        watch.reached(watch.seekTo(pausedAt).frame);
        // Each press goes its gap after the one before began, so a press that takes a while to
        // send (a helper program's start) eats into the gap rather than adding to it.
        auto next = std::chrono::steady_clock::now();
        for (const watch_scripts::Press& press : script.presses) {
            std::this_thread::sleep_until(next);
            next = std::chrono::steady_clock::now() + std::chrono::milliseconds(press.gapMs);
            face->press(press.control);
            watch.control(press.control);
        }
        std::this_thread::sleep_until(next);
        // The picture on screen is saved until it is the landing: a run still catching up
        // shows (and saves) the frame before the move, and a slow build catches up slowly.
        const std::string expected = watch.snapshotName(watch.here());
        const auto landLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::string> saved;
        do {
            face->press(frontend::Control::Snapshot);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            saved = savedNow(dir / "pictures");
        } while (std::find(saved.begin(), saved.end(), expected) == saved.end() &&
                 std::chrono::steady_clock::now() < landLimit);
        face->quit();
        const test_support::ChildRun run = face->wait();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        saved = savedNow(dir / "pictures");
        EXPECT_NE(std::find(saved.begin(), saved.end(), expected), saved.end())
            << "saved: " << testing::PrintToString(saved);
        landings[watch.here()] = dir / "pictures" / (expected + ".png");
    }
    std::string frames;
    for (const auto& [frame, path] : landings)
        frames += (frames.empty() ? "" : ",") + std::to_string(frame);
    fs::create_directories(root / "reference");
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat",
                  root / "reference" / "music.dat");
    test_support::runChild(ntcarn,
                           {"--headless", "--seed", std::to_string(table.seed), "--keys", "enter",
                            "--capture", "frames", "--frames", frames},
                           {root / "reference"});
    for (const auto& [frame, path] : landings) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
        EXPECT_EQ(contents(path), contents(root / "reference" / "frames" / name))
            << "frame " << frame;
    }
    fs::remove_all(root);
}

TEST(FrontEnds, TheTerminalLandsTheControlScriptsWhereTheWatchDoes) {
    class Terminal : public ScriptedFace {
      public:
        Terminal(const fs::path& dir, std::vector<std::string> args)
            : tty_(std::string(NTCARN_BINARY_DIR) + "/ntcarn", withTty(std::move(args)),
                   setup(dir)) {}
        bool shows(const std::string& text, std::chrono::milliseconds limit) override {
            return tty_.waitForTerminal(text, limit);
        }
        void press(frontend::Control control) override { tty_.type(bytesOf(control)); }
        void quit() override { tty_.type("q"); }
        test_support::ChildRun wait() override { return tty_.wait(); }

      private:
        static std::vector<std::string> withTty(std::vector<std::string> args) {
            args.insert(args.begin(), "--tty");
            return args;
        }
        static test_support::ChildSetup setup(const fs::path& dir) {
            test_support::ChildSetup setup{dir, {{"SDL_AUDIODRIVER", "dummy"}, kNoLeakCheck}};
            setup.onTerminal = true;
            return setup;
        }
        static std::string bytesOf(frontend::Control control) {
            using frontend::Control;
            switch (control) {
                case Control::PauseOrPlay:
                    return " ";
                case Control::StepFrame:
                    return ".";
                case Control::Back5:
                    return "\x1b[D";
                case Control::Forward5:
                    return "\x1b[C";
                case Control::Back30:
                    return "\x1b[B";
                case Control::Forward30:
                    return "\x1b[A";
                case Control::PreviousScene:
                    return "\x1b[5~";
                case Control::NextScene:
                    return "\x1b[6~";
                case Control::Restart:
                    return "\x1b[H";
                case Control::Snapshot:
                    return "s";
                default:
                    return "";
            }
        }
        test_support::ChildProgram tty_;
    };
    landTheControlScripts("terminal",
                          [](const fs::path& dir, const std::vector<std::string>& args) {
                              return std::make_unique<Terminal>(dir, args);
                          });
}

// The program of this name on the search path; empty if there is none.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0)
            return (fs::path(dir) / name).string();
    return {};
}

// The window on an X server of its own, without a window manager: the window is found by the
// program's process id, given the input focus, and sent its keys by xdotool.
class XWindow : public ScriptedFace {
  public:
    static std::unique_ptr<ScriptedFace> start(const fs::path& dir,
                                               const std::vector<std::string>& args) {
        auto window = std::unique_ptr<XWindow>(new XWindow);
        fs::create_directories(dir / "x");
        fs::create_directories(dir / "xdotool");
        window->xdotoolFolder_ = dir / "xdotool";
        test_support::ChildSetup server{dir / "x", {}};
        server.catchStdout = true;
        // The server picks a free display and writes its number once it takes connections.
        window->server_.emplace(onPath("Xvfb"),
                                std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp",
                                                         "-screen", "0", "1024x768x24"},
                                server);
        const auto number = window->server_->readLine(std::chrono::seconds(60));
        if (!number || number->empty()) {
            ADD_FAILURE() << "Xvfb gave no display";
            return nullptr;
        }
        window->display_ = ":" + *number;
        window->program_.emplace(std::string(NTCARN_BINARY_DIR) + "/ntcarn", args,
                                 test_support::ChildSetup{dir,
                                                          {{"DISPLAY", window->display_},
                                                           {"SDL_VIDEODRIVER", "x11"},
                                                           {"SDL_AUDIODRIVER", "dummy"},
                                                           kNoLeakCheck}});
        return window;
    }
    ~XWindow() override {
        program_.reset();
        if (server_) {
            server_->stop(SIGTERM);
            server_->wait();
        }
    }

    bool shows(const std::string& text, std::chrono::milliseconds limit) override {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (window_.empty() && std::chrono::steady_clock::now() < until) {
            const std::string found = xdotool({"search", "--pid", std::to_string(program_->pid())});
            window_ = found.substr(0, found.find('\n'));
            if (window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (window_.empty()) return false;
        xdotool({"windowfocus", "--sync", window_});
        for (;;) {
            if (xdotool({"getwindowname", window_}).find(text) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void press(frontend::Control control) override {
        xdotool({"key", "--window", window_, keyOf(control)});
    }
    void quit() override { xdotool({"key", "--window", window_, "q"}); }
    test_support::ChildRun wait() override { return program_->wait(); }

  private:
    XWindow() = default;

    std::string xdotool(std::vector<std::string> args) const {
        test_support::ChildSetup setup{xdotoolFolder_, {{"DISPLAY", display_}}};
        setup.catchStdout = true;
        return test_support::runChild(onPath("xdotool"), args, setup).out;
    }
    static std::string keyOf(frontend::Control control) {
        using frontend::Control;
        switch (control) {
            case Control::PauseOrPlay:
                return "space";
            case Control::StepFrame:
                return "period";
            case Control::Back5:
                return "Left";
            case Control::Forward5:
                return "Right";
            case Control::Back30:
                return "Down";
            case Control::Forward30:
                return "Up";
            case Control::PreviousScene:
                return "Prior";
            case Control::NextScene:
                return "Next";
            case Control::Restart:
                return "Home";
            case Control::Snapshot:
                return "s";
            default:
                return "";
        }
    }

    std::optional<test_support::ChildProgram> server_;
    std::string display_;
    fs::path xdotoolFolder_;  // where its error output goes
    std::optional<test_support::ChildProgram> program_;
    std::string window_;
};

TEST(FrontEnds, TheWindowLandsTheControlScriptsWhereTheWatchDoes) {
    if (onPath("Xvfb").empty() || onPath("xdotool").empty())
        GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup.sh --tests installs them)";
    landTheControlScripts("window", XWindow::start);
}

// A live run on a machine without a sound device answers the setup another way (it preselects No
// Sound): a headless run told there is none shows its frames and writes its trace.
TEST(FrontEnds, AHeadlessRunWithoutASoundDeviceIsTheLiveRunWithoutOne) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path root =
        fs::temp_directory_path() / ("ntcarn-nodevice-" + std::to_string(getpid()));
    const std::pair<std::string, std::string> noDevice{"SDL_AUDIODRIVER", "no-such-driver"};
    const FrontEnd faces[] = {
        {"headless", {"--headless", "--no-audio-device"}, {}},
        {"window", {}, {{"SDL_VIDEODRIVER", "dummy"}, noDevice, kNoLeakCheck}},
        {"terminal", {"--tty"}, {noDevice, kNoLeakCheck}, true},
    };
    std::map<std::string, std::string> firstFrames;
    std::string firstTrace;
    for (const FrontEnd& face : faces) {
        SCOPED_TRACE(face.name);
        const fs::path dir = root / face.name;
        fs::create_directories(dir);
        fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
        std::vector<std::string> args = face.args;
        args.insert(args.end(), {"--seed", "1996", "--keys", "enter", "--capture", "frames",
                                 "--frames", "545,560", "--trace", "run.trace"});
        test_support::ChildSetup setup{dir, face.environment};
        setup.onTerminal = face.onTerminal;
        const test_support::ChildRun result = test_support::runChild(ntcarn, args, setup);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto frames = captured(dir / "frames");
        const std::string trace = sharedTrace(dir / "run.trace");
        EXPECT_NE(
            trace.find(R"({"frame": 545, "ms": 7776.250, "event": "scene", "name": "intro"})"),
            std::string::npos)
            << trace;
        if (firstFrames.empty()) {
            firstFrames = frames;
            firstTrace = trace;
            continue;
        }
        EXPECT_TRUE(frames == firstFrames);
        EXPECT_EQ(trace, firstTrace);
    }
    fs::remove_all(root);
}

// A moment past the show's end is refused the same way in every face: one line, exit code 2, and
// no run. The scene every run opens with is a moment too: its first frame.
TEST(FrontEnds, AMomentPastTheEndIsRefusedInEveryFaceAndTheOpeningSceneStartsAtFrameZero) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path root = fs::temp_directory_path() / ("ntcarn-past-" + std::to_string(getpid()));
    for (const FrontEnd& face : kFrontEnds)
        for (const char* start : {"9000", "2:07", "99:00"}) {
            SCOPED_TRACE(std::string(face.name) + " from " + start);
            const fs::path dir = root / face.name;
            fs::create_directories(dir);
            fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat",
                          fs::copy_options::overwrite_existing);
            std::vector<std::string> args = face.args;
            args.insert(args.end(), {"--seed", "1996", "--start-at", start});
            test_support::ChildSetup setup{dir, face.environment};
            setup.onTerminal = face.onTerminal;
            const auto result = test_support::runChild(ntcarn, args, setup);
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.err,
                      "ntcarn: --start-at: the show ends at frame 8863 (2:06.4), before the moment "
                      "asked for\n");
        }
    const fs::path dir = root / "melt";
    fs::create_directories(dir);
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
    const auto result = test_support::runChild(ntcarn,
                                               {"--headless", "--seed", "1996", "--start-at",
                                                "melt", "--capture", "frames", "--frames", "0"},
                                               {dir});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(dir / "frames" / "frame-000000.png"));
    fs::remove_all(root);
}

// Keys on the terminal: pause, one frame on, a picture of each, five seconds on. The pictures are
// the headless captures of two frames in a row, and the trace says where the seek went.
TEST(FrontEnds, TheTerminalsKeysPauseStepSaveAndSeekExactly) {
    const std::string ntcarn = std::string(NTCARN_BINARY_DIR) + "/ntcarn";
    const fs::path dir = fs::temp_directory_path() / ("ntcarn-keys-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(NTCARN_SOURCE_DIR) / "assets" / "music.dat", dir / "music.dat");
    test_support::ChildSetup setup{dir, {{"SDL_AUDIODRIVER", "dummy"}, kNoLeakCheck}};
    setup.onTerminal = true;
    test_support::ChildProgram tty(ntcarn,
                                   {"--tty", "--seed", "1996", "--start-at", "part2", "--pictures",
                                    "pictures", "--trace", "trace.jsonl", "--status"},
                                   setup);
    // The keys go once the status row says the run has reached the moment it starts at: a busy
    // machine may take a while to get there.
    ASSERT_TRUE(tty.waitForTerminal("part2", std::chrono::seconds(60)));
    for (const char* keys : {" ", "s", ".", "s", "\x1b[C", "q"}) {
        tty.type(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const test_support::ChildRun run = tty.wait();
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::vector<std::int64_t> saved;
    for (const auto& entry : fs::directory_iterator(dir / "pictures")) {
        const std::string name = entry.path().filename().string();  // ntcarn-NNNNNN-part2.png
        ASSERT_TRUE(name.starts_with("ntcarn-") && name.ends_with("-part2.png")) << name;
        saved.push_back(std::stoll(name.substr(7, 6)));
    }
    std::sort(saved.begin(), saved.end());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], saved[0] + 1) << "a step is one frame";

    const std::string frames = std::to_string(saved[0]) + "," + std::to_string(saved[1]);
    test_support::runChild(
        ntcarn, {"--headless", "--seed", "1996", "--capture", "frames", "--frames", frames}, {dir});
    for (std::int64_t frame : saved) {
        char name[32];
        std::snprintf(name, sizeof name, "%06lld", static_cast<long long>(frame));
        EXPECT_EQ(contents(dir / "pictures" / ("ntcarn-" + std::string(name) + "-part2.png")),
                  contents(dir / "frames" / ("frame-" + std::string(name) + ".png")))
            << "frame " << frame;
    }
    const std::string seek =
        "{\"frame\": " + std::to_string(saved[1]) + ", \"ms\": " /* the time between */;
    const std::string trace = contents(dir / "trace.jsonl");
    const std::string to =
        "\"event\": \"seek\", \"name\": \"" + std::to_string(saved[1] + 350) + "\"";
    EXPECT_NE(trace.find(seek), std::string::npos) << trace;
    EXPECT_NE(trace.find(to), std::string::npos) << trace;
    fs::remove_all(dir);
}

}  // namespace
