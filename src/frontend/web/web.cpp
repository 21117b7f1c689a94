#include "frontend/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/core/clock_stepped_audio_out.h"
#include "frontend/core/monitor.h"
#include "frontend/core/picture.h"
#include "frontend/core/png_layout.h"
#include "frontend/core/start_at.h"
#include "frontend/core/terminal_panel.h"
#include "frontend/core/watch.h"
#include "frontend/files/exit_codes.h"
#include "frontend/web/browser_clock.h"
#include "frontend/web/music_intake.h"
#include "frontend/web/web_audio_out.h"

namespace frontend::web {

namespace {

// The page's side (ntcarn-page.js): Module.page.
// The picture at its own size and the canvas's pixels are handed over in place, in the
// program's memory, with the rectangle of the canvas that changed.
EM_JS(void, pageShowFrame,
      (const std::uint8_t* rgba, int width, int height, const std::uint8_t* canvas, int canvasWidth,
       int canvasHeight, int left, int top, int changedWidth, int changedHeight, double index),
      {
          Module.page.showFrame(
              rgba, width, height, canvas, canvasWidth, canvasHeight,
              {left : left, top : top, width : changedWidth, height : changedHeight}, index);
      });
EM_JS(void, pageCaptureFrame, (double index), { Module.page.captureFrame(index); });
EM_JS(void, pageFramePublished, (int published, double index),
      { Module.page.framePublished(published, index); });
EM_JS(void, pageWrite, (const char* bytes, int length, int isError),
      { Module.page.write(UTF8ToString(bytes, length), isError != 0); });
EM_JS(void, pageShowPanel, (const char* ansi), { Module.page.showPanel(UTF8ToString(ansi)); });
EM_JS(void, pageFinished, (int code, int quit), { Module.page.finished(code, quit != 0); });
EM_JS(void, pageHoldingClosingScreen, (), { Module.page.holdingClosingScreen(); });
EM_JS(void, pagePlayingAgain, (), { Module.page.playingAgain(); });
EM_JS(void, pageScene, (const char* name), { Module.page.scene(UTF8ToString(name)); });
// The show's scenes as "name frame" pairs, comma-separated, and the frame it ends at.
EM_JS(void, pageTimeline, (const char* scenes, double end),
      { Module.page.timeline(UTF8ToString(scenes), end); });
EM_JS(void, pageMusicVerdict,
      (int playable, const char* refusal, const char* title, const char* type, double seconds,
       const std::uint8_t* image, int imageBytes),
      {
          Module.page.musicVerdict({
              playable : playable != 0,
              refusal : UTF8ToString(refusal),
              title : UTF8ToString(title),
              type : UTF8ToString(type),
              seconds : seconds,
              image : HEAPU8.slice(image, image + imageBytes)
          });
      });

void writeToPage(std::string_view text, bool isError) {
    pageWrite(text.data(), static_cast<int>(text.size()), isError ? 1 : 0);
}

// What the page asked of the show being watched, kept across its runs: each move to another
// moment is a new run from the start with the same seed and the same setup answers, run ahead
// in virtual time to that frame.
struct Watching {
    Watch watch;  // what every control leads to, as in the window and the terminal
    std::optional<std::int64_t> moveTo;  // end this run and watch one from this frame on
    bool paused = false;
    std::int64_t heldFrame = 0;  // while paused: the frame on screen, the last one let through
    bool timelineKnown = false;
    std::deque<machine::TimedKey> answers;  // the setup's answers, as the first run took them
    bool soundThere = false;                // whether the page could play sound at the start
};

Watching watching;

// One run of the program in the page: its machine, its output and the frame the page shows.
struct WebRun {
    WebRun(const Options& options, std::int64_t startFrame)
        : machine(config(options), clockFor(options)),
          startFrame(startFrame),
          capturedFrames(options.frames) {
        if (!options.frames.last()) capturedFrames.reset();
        stopAfter = options.frames.last();
        liveAudio.settle(watching.soundThere);
        liveAudio.pause(watching.paused);
        if (browserClock && startFrame > 0) {
            browserClock->runAheadUntil(machine::retraceStart(startFrame));
            liveAudio.skipUntil(machine::retraceStart(startFrame));
        }
    }

    static machine::MachineConfig config(const Options& options) {
        machine::MachineConfig config = machineConfig(options);
        config.replayedKeys = watching.answers;
        return config;
    }

    std::unique_ptr<machine::Clock> clockFor(const Options& options) {
        if (options.headless) return std::make_unique<PacedVirtualClock>();
        auto clock = std::make_unique<BrowserClock>();
        browserClock = clock.get();
        return clock;
    }

    // While paused, time goes no further than the frame held on screen.
    void hold() {
        if (!browserClock) return;
        if (watching.paused)
            browserClock->holdBelow(machine::retraceStart(watching.heldFrame + 1));
        else
            browserClock->holdBelow(std::nullopt);
    }

    // A run that is being left: it ends as fast as virtual time, shown no more.
    void leave() {
        leaving = true;
        if (browserClock) {
            browserClock->holdBelow(std::nullopt);
            browserClock->runAheadUntil(std::numeric_limits<machine::ClockUnits>::max());
        }
        machine.requestQuit();
    }

    BrowserClock* browserClock = nullptr;  // before the machine, which owns it
    machine::Machine machine;
    // Real time plays through WebAudio; virtual time pulls in step with the clock, as headless.
    WebAudioOut liveAudio;
    ClockSteppedAudioOut steppedAudio;
    std::int64_t startFrame = 0;              // the frames before it are run through, not shown
    std::optional<FrameList> capturedFrames;  // frames the page keeps a copy of, when listed
    std::optional<std::int64_t> stopAfter;
    bool leaving = false;

    machine::Frame shown{};
    std::int64_t shownIndex = -1;  // none yet
    machine::Frame drawn{};
    std::int64_t drawnIndex = -1;
    bool dialogueShown = false;  // whether the setup's keys were being read at the last frame

    bool programDone = false;
    bool released = false;  // a key let the closing screen go
    double doneAtMs = 0;
};

WebRun* activeRun = nullptr;

// Each palette colour as the canvas takes it: the bytes r, g, b and an opaque alpha.
std::array<std::uint32_t, 256> canvasColours(const IndexedImage& image) {
    std::array<std::uint32_t, 256> colours{};
    for (std::size_t i = 0; i < image.palette.size(); ++i) {
        const machine::Rgb6& c = image.palette[i];
        colours[i] = 0xFF000000u | machine::dacTo8Bit(c.b) << 16 | machine::dacTo8Bit(c.g) << 8 |
                     machine::dacTo8Bit(c.r);
    }
    return colours;
}

// The picture last handed to the page, at its own size, and its frame.
IndexedImage lastDrawn;
std::int64_t lastDrawnIndex = -1;
// The look the canvas is drawn in (&look=, the bar's control, v); the canvas's fourth channel
// is its opacity, which no look touches.
Look pageLook = Look::Sharp;
constexpr int kOpacityChannel = 3;

// Smooth motion (&motion=smooth): at each animation frame, the mix of the two latest frames
// that looked new around the moment one show frame ago, as the window mixes them. The moment is
// the page's time against the page time those frames were published at, evened out over the
// last sixteen; a pause or a move, which shifts it by more than 50 ms, starts afresh.
Motion pageMotion = Motion::Exact;
struct SmoothPicture {
    machine::Frame frames[2]{};  // the earlier and the later
    std::int64_t indices[2] = {-1, -1};
    double lateness = 0;  // page ms against the show's ms of the frames' publishing
    bool paced = false;
    bool mixShown = false;  // the canvas shows a mix, not the frame drawn last
    // Each of the two frames enlarged once to the canvas, and their mix.
    struct Enlarged {
        std::optional<PictureScaler> scaler;
        std::vector<std::uint8_t> pixels;
        std::int64_t index = -1;
    };
    Enlarged enlarged[2];
    std::vector<std::uint8_t> mixed;
};
SmoothPicture smoothPicture;
constexpr std::int64_t kMostFramesMixed = 8;

// The page's canvas is the picture's area of its stage, in device pixels, and the picture is
// enlarged onto it here by the shared rule: the browser then lays it on the screen pixel for
// pixel. Enlarging it on the page (a whole-number step on a canvas, then the browser's smooth
// step as it composes the page) cost the browser's compositor most of its time in software.
// Only the part of the canvas that a change of the picture reaches is enlarged and handed over
// again: the browser then copies only that part to the screen.
struct CanvasPicture {
    int width = 0, height = 0;  // the canvas: the picture's area of the stage
    std::optional<PictureScaler> scaler;
    int sourceWidth = 0, sourceHeight = 0;
    std::vector<std::uint32_t> source;  // the picture at its own size, which captures keep
    std::vector<std::uint32_t> enlarged;
};
CanvasPicture canvasPicture;

// Brings the picture at its own size to the image's colours; returns the rectangle whose colours
// changed (all of it for a picture of another size).
Area takeColours(CanvasPicture& canvas, const IndexedImage& image,
                 const std::array<std::uint32_t, 256>& colours) {
    if (canvas.sourceWidth != image.width || canvas.sourceHeight != image.height) {
        canvas.sourceWidth = image.width;
        canvas.sourceHeight = image.height;
        canvas.source.assign(image.pixels.size(), 0);
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            canvas.source[i] = colours[image.pixels[i]];
        return {0, 0, image.width, image.height};
    }
    int left = image.width, right = -1, top = image.height, bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t& kept = canvas.source[row + x];
            const std::uint32_t colour = colours[image.pixels[row + x]];
            if (kept == colour) continue;
            kept = colour;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

// whole: the canvas lost its pixels (it was resized), so all of it is handed over.
void handOver(const IndexedImage& image, std::int64_t index, bool whole) {
    CanvasPicture& canvas = canvasPicture;
    const std::array<std::uint32_t, 256> colours = canvasColours(image);
    const Area changed = takeColours(canvas, image, colours);
    Area redrawn;
    canvas.enlarged.resize(static_cast<std::size_t>(canvas.width) * canvas.height);
    if (!canvas.enlarged.empty()) {
        auto* pixels = reinterpret_cast<std::uint8_t*>(canvas.enlarged.data());
        const auto* palette = reinterpret_cast<const std::uint8_t*>(colours.data());
        redrawn = canvas.scaler->scaleChange(image, palette, pixels, canvas.width * 4, changed);
        if (whole) {
            // The scaler redrew the part that changed; the canvas needs the rest too.
            redrawn = canvas.scaler->area();
        }
    }
    pageShowFrame(reinterpret_cast<const std::uint8_t*>(canvas.source.data()), image.width,
                  image.height, reinterpret_cast<const std::uint8_t*>(canvas.enlarged.data()),
                  canvas.width, canvas.height, redrawn.left, redrawn.top, redrawn.width,
                  redrawn.height, static_cast<double>(index));
}

// The picture is kept before it is handed over: a page that finds its stage resized asks for
// it again from within.
void draw(WebRun& run, std::int64_t index) {
    lastDrawn = drawFrame(run.shown, index, textCellWidth(pageLook));
    lastDrawnIndex = index;
    run.drawn = run.shown;
    run.drawnIndex = index;
    handOver(lastDrawn, index, false);
}

// The page redraws only what looks new, as the window does: a still picture costs the browser
// nothing from one animation frame to the next.
void drawWhenNew(WebRun& run, std::int64_t index) {
    if (run.drawnIndex >= 0 && looksTheSame(run.shown, index, run.drawn, run.drawnIndex)) return;
    draw(run, index);
}

// What a published frame asks of the page (ntcarn-page.js reads the same numbers).
enum class Published {
    lookingTheSame = 0,
    lookingNew = 1,  // to be drawn at the page's next animation frame
    drawable = 2,    // looking new, and the page may draw it at once
};

// A run kept to the page's clock has its new frames drawn the moment they are published (the
// page keeps to one a display refresh), as the window does: the canvas is a low-latency one,
// so the picture goes to the screen when the program next waits, without an animation frame
// of the page, whose lifecycle cost Chromium about half a millisecond each. The setup's
// screens still go through animation frames (the page reads their end there), and so does a
// virtual run, which publishes frames faster than any display shows them. A frame that looks
// as the one drawn asks for nothing: a still picture costs the browser nothing.
void publish(WebRun& run, const machine::Machine& state, std::int64_t index) {
    run.shown = state.snapshot();
    run.shownIndex = index;
    const bool dialogue = state.dialogueActive();
    const bool looksNew = run.drawnIndex < 0 || dialogue != run.dialogueShown ||
                          !looksTheSame(run.shown, index, run.drawn, run.drawnIndex);
    SmoothPicture& smooth = smoothPicture;
    if (pageMotion == Motion::Smooth && run.browserClock &&
        (smooth.indices[1] < 0 ||
         !looksTheSame(run.shown, index, smooth.frames[1], smooth.indices[1]))) {
        smooth.frames[0] = smooth.frames[1];
        smooth.indices[0] = smooth.indices[1];
        smooth.frames[1] = run.shown;
        smooth.indices[1] = index;
        const double lateness =
            emscripten_get_now() - static_cast<double>(index) * 1000 / machine::retraceHz;
        if (!smooth.paced || std::abs(lateness - smooth.lateness) > 50)
            smooth.lateness = lateness;
        else
            smooth.lateness += (lateness - smooth.lateness) / 16;
        smooth.paced = true;
    }
    run.dialogueShown = dialogue;
    Published published = Published::lookingTheSame;
    if (looksNew)
        published = run.browserClock && !dialogue ? Published::drawable : Published::lookingNew;
    pageFramePublished(static_cast<int>(published), static_cast<double>(index));
}

void onFrames(WebRun& run, std::int64_t first, std::int64_t last, const machine::Machine& state) {
    if (run.leaving || last < run.startFrame) return;
    first = std::max(first, run.startFrame);
    watching.watch.reached(last);
    publish(run, state, last);
    if (run.capturedFrames)
        for (std::int64_t f = first; f <= last; ++f)
            if (run.capturedFrames->contains(f)) {
                draw(run, f);
                pageCaptureFrame(static_cast<double>(f));
            }
    if (run.stopAfter && last >= *run.stopAfter) {
        // The page keeps showing the frame the run stops at.
        run.shownIndex = std::max(first, *run.stopAfter);
        run.machine.requestQuit();
    }
}

bool holdsClosingScreen(const WebRun& run) {
    return !run.machine.quitRequested() && machine::isTextMode(run.machine.mode);
}

// The show's scenes and its end, from a rehearsal with the answers known so far; false when the
// rehearsal met a setup screen a person still has to answer (the timeline waits for the answers).
bool learnTimeline(const Options& options, const machine::Program& program, bool soundThere,
                   Timeline& timeline) {
    bool askedPerson = false;
    const bool answered = options.startAt || !options.keys.empty() || !watching.answers.empty();
    // A setup screen with no answer to give ends the rehearsal: a person is to answer it first.
    const auto stopAtQuestion = [&](machine::Machine& m) {
        m.onFrames = [&](std::int64_t, std::int64_t, const machine::Machine& state) {
            if (answered || !state.dialogueActive()) return;
            askedPerson = true;
            m.requestQuit();
        };
    };
    timeline = rehearseTimeline(options, program, soundThere, watching.answers,
                                std::make_unique<PacedVirtualClock>(), stopAtQuestion);
    if (askedPerson) return false;
    std::string list;
    for (const auto& [frame, name] : timeline.scenes)
        list += (list.empty() ? "" : ",") + name + " " + std::to_string(frame);
    pageTimeline(list.c_str(), static_cast<double>(timeline.endFrame));
    watching.timelineKnown = true;
    watching.watch.timelineFound(timeline);
    return true;
}

// One run, watched from startFrame on, until it ends or the page moves to another moment.
int watchFrom(const Options& options, const machine::Program& program, std::int64_t startFrame,
              bool moved) {
    WebRun run(options, startFrame);
    machine::Machine& m = run.machine;
    if (options.headless)
        m.audio = &run.steppedAudio;
    else
        m.audio = &run.liveAudio;
    // A move's run says again what the page has shown already: only what comes after the
    // frame moved to is written.
    const auto saysNew = [&run, moved] {
        return !run.leaving && !(moved && run.machine.framesPublished() < run.startFrame);
    };
    m.onStdout = [saysNew](std::string_view text) {
        if (saysNew()) writeToPage(text, false);
    };
    m.onStderr = [saysNew](std::string_view text) {
        if (saysNew()) writeToPage(text, true);
    };
    m.onFrames = [&run](std::int64_t first, std::int64_t last, const machine::Machine& state) {
        onFrames(run, first, last, state);
    };
    m.onTrace = [&run](const machine::TraceEvent& event) {
        if (event.event != "scene" || run.leaving) return;
        watching.watch.sceneMet(event.name, event.frame);
        pageScene(event.name.c_str());
        // The first scene comes after the setup: with its answers known, the timeline can be
        // rehearsed, and the show goes on from here in a run that replays them.
        if (!watching.timelineKnown && run.browserClock && event.frame >= run.startFrame) {
            watching.answers.assign(run.machine.keysTaken().begin(), run.machine.keysTaken().end());
            watching.moveTo = event.frame;
            run.leave();
        }
    };
    if (watching.paused) watching.heldFrame = startFrame;
    run.hold();
    activeRun = &run;

    const machine::ProgramResult result = program(m);
    activeRun = nullptr;
    if (watching.moveTo) return 0;
    activeRun = &run;
    // The program's last screen (the closing screen, or a fatal line) was drawn after the last
    // retrace it waited for; a run that was stopped keeps the frame it stopped at.
    if (!m.quitRequested()) publish(run, m, m.framesPublished());
    if (result.exitCode == 0 && result.leftOnTerminal.rows > 0)
        pageShowPanel(cellsForTerminal(result.leftOnTerminal).c_str());
    run.programDone = true;
    run.doneAtMs = emscripten_get_now();
    const bool closingScreen = holdsClosingScreen(run);
    watching.watch.ended(true, closingScreen);
    if (closingScreen) {
        pageHoldingClosingScreen();
        // A key lets the closing screen go; a move back plays on from an earlier moment.
        while (!run.released && !watching.moveTo) emscripten_sleep(20);
    }
    run.liveAudio.close();
    activeRun = nullptr;
    if (watching.moveTo) {
        pagePlayingAgain();
        return 0;
    }
    return result.exitCode;
}

}  // namespace

int runWeb(const Options& options, const machine::Program& program) {
    pageLook = options.look;
    pageMotion = options.motion;
    smoothPicture.indices[0] = smoothPicture.indices[1] = -1;
    smoothPicture.paced = false;
    if (canvasPicture.scaler) canvasPicture.scaler->setLook(pageLook, kOpacityChannel);
    // --capture names no folder here: the page keeps the frames --frames lists. The options a
    // page cannot honour (files, the terminal, the window's) were refused by the option table.
    watching = Watching{};
    Timeline timeline;
    watching.soundThere = WebAudioOut().available();
    const bool soundThere = options.headless || watching.soundThere;
    // Virtual time is watched by no one: it needs the timeline only to find where to start.
    if (!options.headless || options.startAt) learnTimeline(options, program, soundThere, timeline);
    std::int64_t startFrame = 0;
    bool moved = false;
    if (options.startAt) {
        startFrame = options.startAt->frame;
        if (!options.startAt->scene.empty()) {
            const auto& scenes = timeline.scenes;
            const auto scene = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) {
                return s.second == options.startAt->scene;
            });
            if (scene == scenes.end()) {
                writeToPage(
                    "ntcarn: this run never reaches the scene " + options.startAt->scene + ".\n",
                    true);
                return kBadOptionExitCode;
            }
            startFrame = scene->first;
        } else if (!watching.watch.startAt(startFrame)) {
            writeToPage("ntcarn: --start-at: " + pastTheEnd(timeline.endFrame) + "\n", true);
            return kBadOptionExitCode;
        }
    }
    for (;;) {
        const int code = watchFrom(options, program, startFrame, moved);
        if (!watching.moveTo) return code;
        moved = true;
        startFrame = *watching.moveTo;
        watching.moveTo.reset();
        if (!watching.timelineKnown) learnTimeline(options, program, soundThere, timeline);
    }
}

void reportExit(int code) {
    pageFinished(code, 0);
}

}  // namespace frontend::web

// ---- what the page calls ----------------------------------------------------------------------

namespace {

std::optional<machine::Key> keyOfCode(int code) {
    switch (code) {
        case static_cast<int>(machine::Key::Up):
            return machine::Key::Up;
        case static_cast<int>(machine::Key::Down):
            return machine::Key::Down;
        case static_cast<int>(machine::Key::Enter):
            return machine::Key::Enter;
        case static_cast<int>(machine::Key::Escape):
            return machine::Key::Escape;
        case static_cast<int>(machine::Key::Backspace):
            return machine::Key::Backspace;
        default:
            break;
    }
    if (code > 0 && code < 128) return machine::keyFromChar(static_cast<char>(code));
    return std::nullopt;
}

// The snapshot being saved: its picture and its image data before compression.
frontend::IndexedImage snapshotImage;
std::vector<std::uint8_t> snapshotRows;
std::vector<std::uint8_t> snapshotCells;

// A run watched in real time, past its setup: the only kind the page's controls act on.
frontend::web::WebRun* controlledRun() {
    using frontend::web::activeRun;
    if (!activeRun || !activeRun->browserClock || activeRun->programDone || activeRun->leaving ||
        !frontend::web::watching.timelineKnown)
        return nullptr;
    return activeRun;
}

}  // namespace

extern "C" {

// A key press, as machine::Key's code (a character key: its ASCII code). Esc outside the setup
// screens ends the show through its normal shutdown; after the show any key lets the closing
// screen go.
EMSCRIPTEN_KEEPALIVE void ntcarn_web_key(int code) {
    using frontend::web::activeRun;
    if (!activeRun) return;
    if (activeRun->programDone) {
        activeRun->released = true;
        return;
    }
    machine::Machine& m = activeRun->machine;
    const auto key = keyOfCode(code);
    if (key == machine::Key::Escape && !m.dialogueActive()) {
        // A paused show ends too: time goes on for its shutdown.
        if (activeRun->browserClock) activeRun->browserClock->holdBelow(std::nullopt);
        m.requestQuit();
    } else if (key)
        m.pressKey(*key);
}

// Draws the published frame when it looks new; after the show the closing screen keeps blinking
// on the page's clock. Returns the index of the frame shown, or -1 before a run.
EMSCRIPTEN_KEEPALIVE double ntcarn_web_present() {
    using frontend::web::activeRun;
    if (!activeRun || activeRun->shownIndex < 0) return -1;
    frontend::web::WebRun& run = *activeRun;
    std::int64_t index = run.shownIndex;
    if (run.programDone && frontend::web::holdsClosingScreen(run))
        index += static_cast<std::int64_t>((emscripten_get_now() - run.doneAtMs) *
                                           machine::retraceHz / 1000.0);
    frontend::web::drawWhenNew(run, index);
    return static_cast<double>(index);
}

// Smooth motion's picture for an animation frame at page time nowMs: the mix of the two latest
// frames that looked new around the moment one show frame before, or the frame itself when the
// run is paused, over, in its setup or just moved. Returns the later frame's index and the
// later's weight in 1/256 in weight[0], or -1 before a run.
EMSCRIPTEN_KEEPALIVE double ntcarn_web_present_smooth(double nowMs, int* weight) {
    using namespace frontend::web;
    *weight = frontend::kMixSteps;
    if (!activeRun || activeRun->shownIndex < 0) return -1;
    WebRun& run = *activeRun;
    SmoothPicture& smooth = smoothPicture;
    const std::int64_t later = smooth.indices[1], earlier = smooth.indices[0];
    const bool mixing = pageMotion == frontend::Motion::Smooth && run.browserClock &&
                        !watching.paused && !run.programDone && !run.machine.dialogueActive() &&
                        smooth.paced && earlier >= 0 && later > earlier &&
                        later - earlier <= kMostFramesMixed && later == run.shownIndex;
    int mix = frontend::kMixSteps;
    if (mixing) {
        const double at = (nowMs - smooth.lateness) * machine::retraceHz / 1000 - 1;
        mix = static_cast<int>(std::clamp<double>(
            std::round((at - static_cast<double>(later - 1)) * frontend::kMixSteps), 0,
            frontend::kMixSteps));
    }
    CanvasPicture& canvas = canvasPicture;
    if (mix >= frontend::kMixSteps || canvas.enlarged.empty()) {
        const double shown = ntcarn_web_present();
        // The canvas showed a mix: the frame drawn last goes on it whole again.
        if (smooth.mixShown && !lastDrawn.pixels.empty()) handOver(lastDrawn, lastDrawnIndex, true);
        smooth.mixShown = false;
        return shown;
    }
    const std::size_t bytes = static_cast<std::size_t>(canvas.width) * canvas.height * 4;
    const frontend::Area size{0, 0, canvas.width, canvas.height};
    SmoothPicture::Enlarged* drawn[2] = {nullptr, nullptr};
    for (int which = 0; which < 2; ++which) {
        const std::int64_t index = smooth.indices[which];
        for (SmoothPicture::Enlarged& e : smooth.enlarged)
            if (e.index == index && e.scaler && e.scaler->area() == size &&
                e.scaler->look() == pageLook)
                drawn[which] = &e;
        if (drawn[which]) continue;
        SmoothPicture::Enlarged& e =
            &smooth.enlarged[0] == drawn[0] ? smooth.enlarged[1] : smooth.enlarged[0];
        if (!e.scaler || e.scaler->area() != size) {
            e.scaler = frontend::PictureScaler::filling(canvas.width, canvas.height, 4);
            e.pixels.assign(bytes, 0);
        }
        e.scaler->setLook(pageLook, kOpacityChannel);
        const frontend::IndexedImage image =
            frontend::drawFrame(smooth.frames[which], index, frontend::textCellWidth(pageLook));
        const std::array<std::uint32_t, 256> colours = canvasColours(image);
        e.scaler->scalePicture(image, reinterpret_cast<const std::uint8_t*>(colours.data()),
                               e.pixels.data(), canvas.width * 4);
        e.index = index;
        drawn[which] = &e;
    }
    smooth.mixed.resize(bytes);
    const int rowBytes = canvas.width * 4;
    for (int y = 0; y < canvas.height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * rowBytes;
        frontend::mixRow(&drawn[0]->pixels[at], &drawn[1]->pixels[at], &smooth.mixed[at], rowBytes,
                         mix);
    }
    smooth.mixShown = true;
    *weight = mix;
    pageShowFrame(reinterpret_cast<const std::uint8_t*>(canvas.source.data()), canvas.sourceWidth,
                  canvas.sourceHeight, smooth.mixed.data(), canvas.width, canvas.height, 0, 0,
                  canvas.width, canvas.height, static_cast<double>(later));
    return static_cast<double>(later);
}

// Whether the sound card setup screens are asking the visitor. Once the show is past them, a run
// catching up to a moment goes through them again, unseen (and its machine may still read keys
// on the first scene's first frame): the keys are the bar's from then on.
EMSCRIPTEN_KEEPALIVE int ntcarn_web_in_dialogue() {
    using frontend::web::activeRun;
    return activeRun && !frontend::web::watching.watch.controlsApply() &&
                   activeRun->machine.dialogueActive()
               ? 1
               : 0;
}

// The card's next frames of sound as interleaved stereo floats.
EMSCRIPTEN_KEEPALIVE const float* ntcarn_web_audio_render(int frames) {
    using frontend::web::activeRun;
    if (!activeRun) return nullptr;
    return activeRun->liveAudio.render(frames);
}

// ---- watching like a film: moves, pauses, steps, pictures kept -------------------------------

}  // extern "C"

namespace {

// Ends the run watched (or the closing screen's wait) for one watched from this frame on: a new
// run from the start, with the same seed and setup answers, run ahead to it. Moves asked for while
// the run being left ends: the last one wins.
void moveRun(std::int64_t frame) {
    using frontend::web::activeRun;
    using frontend::web::watching;
    if (activeRun && activeRun->leaving && watching.moveTo) {
        watching.moveTo = frame;
        return;
    }
    if (!activeRun) return;
    watching.moveTo = frame;
    if (!activeRun->programDone) activeRun->leave();
}

// Pauses (time holds at the frame on screen) or lets the show go on.
void pauseRun(bool paused, std::optional<std::int64_t> heldFrame = std::nullopt) {
    using frontend::web::watching;
    watching.paused = paused;
    frontend::web::WebRun* run = controlledRun();
    if (!run) return;
    if (heldFrame)
        watching.heldFrame = *heldFrame;
    else if (paused)
        watching.heldFrame = std::max(run->machine.framesPublished(), run->startFrame);
    run->liveAudio.pause(paused);
    run->hold();
}

// What the watch decided, carried out on the page's run: 0 nothing, 1 a pause, a play or a step,
// 2 a move to another moment.
int carryOut(const frontend::WatchMove& move) {
    using Kind = frontend::WatchMove::Kind;
    switch (move.kind) {
        case Kind::nothing:
            return 0;
        case Kind::pause:
        case Kind::play:
            pauseRun(move.kind == Kind::pause);
            return 1;
        case Kind::step:
            pauseRun(true, move.frame);
            return 1;
        case Kind::seek:
            moveRun(move.frame);
            return 2;
    }
    return 0;
}

// The controls by the page's key names (KeyboardEvent.key); the snapshot and the status line are
// the bar's own.
std::optional<frontend::Control> controlOfKey(std::string_view key) {
    using frontend::Control;
    if (key == "ArrowLeft") return Control::Back5;
    if (key == "ArrowRight") return Control::Forward5;
    if (key == "ArrowDown") return Control::Back30;
    if (key == "ArrowUp") return Control::Forward30;
    if (key == "PageUp") return Control::PreviousScene;
    if (key == "PageDown") return Control::NextScene;
    if (key == "Home") return Control::Restart;
    if (key.size() == 1) {
        const auto control = frontend::controlOfChar(key[0]);
        if (control && *control != Control::Snapshot && *control != Control::StatusLine)
            return control;
    }
    return std::nullopt;
}

// Whether the watch's controls reach the page's run: a run in real time past its setup, or the
// closing screen it holds.
bool controlsReach() {
    using frontend::web::activeRun;
    if (!activeRun || !activeRun->browserClock || !frontend::web::watching.timelineKnown)
        return false;
    if (activeRun->programDone) return !activeRun->released && !activeRun->machine.quitRequested();
    return true;
}

}  // namespace

extern "C" {

// A key of the control bar (KeyboardEvent.key), as the window's and the terminal's keys: what the
// watch makes of it, carried out. -1 for a key that is no control, else as carryOut.
EMSCRIPTEN_KEEPALIVE int ntcarn_web_control(const char* key) {
    const auto control = controlOfKey(key);
    if (!control) return -1;
    if (!controlsReach()) return 0;
    return carryOut(frontend::web::watching.watch.control(*control));
}

// Watches the show from this frame on (the timeline), kept within the show as every move is.
// Paused, it stays paused there.
// Returns as ntcarn_web_control.
EMSCRIPTEN_KEEPALIVE int ntcarn_web_move(double frame) {
    if (frame < 0 || !controlsReach()) return 0;
    return carryOut(frontend::web::watching.watch.seekTo(static_cast<std::int64_t>(frame)));
}

EMSCRIPTEN_KEEPALIVE int ntcarn_web_paused() {
    return frontend::web::watching.watch.paused() ? 1 : 0;
}

// The frame the controls count from: the one last asked for until the page's run reaches it.
EMSCRIPTEN_KEEPALIVE double ntcarn_web_here() {
    return static_cast<double>(frontend::web::watching.watch.here());
}

// The show's time at a frame, in seconds.
EMSCRIPTEN_KEEPALIVE double ntcarn_web_seconds(double frame) {
    return static_cast<double>(machine::retraceStart(static_cast<std::int64_t>(frame))) /
           machine::unitsPerSecond;
}

// The scene of a frame, and the status line for the frame on screen, as the window's; valid
// until the next call.
EMSCRIPTEN_KEEPALIVE const char* ntcarn_web_scene_at(double frame) {
    static std::string scene;
    scene = frontend::web::watching.watch.sceneAt(static_cast<std::int64_t>(frame));
    return scene.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* ntcarn_web_status(double frame) {
    static std::string status;
    status = frontend::web::watching.watch.status(static_cast<std::int64_t>(frame));
    return status.c_str();
}

// The frame on screen as --capture writes it, to be saved: {its name (without an extension), the
// PNG's image data before compression (each row a filter byte and its palette indices), its
// bytes, the text cells (text modes) and their bytes}. The page deflates the image data and hands
// it to ntcarn_web_snapshot_png. Valid until the next call; all zero before a frame is shown.
EMSCRIPTEN_KEEPALIVE const int* ntcarn_web_snapshot() {
    using frontend::web::activeRun;
    static int answer[5];
    static std::string name;
    std::fill(std::begin(answer), std::end(answer), 0);
    if (!activeRun || activeRun->shownIndex < 0) return answer;
    const machine::Frame& frame = activeRun->shown;
    snapshotImage = frontend::drawFrame(frame, activeRun->shownIndex);
    snapshotRows = frontend::pngImageData(snapshotImage);
    name = frontend::web::watching.watch.snapshotName(activeRun->shownIndex);
    snapshotCells.clear();
    if (machine::isTextMode(frame.mode)) snapshotCells.assign(frame.text.begin(), frame.text.end());
    answer[0] = static_cast<int>(reinterpret_cast<std::uintptr_t>(name.c_str()));
    answer[1] = static_cast<int>(reinterpret_cast<std::uintptr_t>(snapshotRows.data()));
    answer[2] = static_cast<int>(snapshotRows.size());
    answer[3] = snapshotCells.empty()
                    ? 0
                    : static_cast<int>(reinterpret_cast<std::uintptr_t>(snapshotCells.data()));
    answer[4] = static_cast<int>(snapshotCells.size());
    return answer;
}

// The snapshot's PNG, its image data deflated (a zlib stream of `bytes` bytes at `deflated`):
// {the file's bytes, their count}. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const int* ntcarn_web_snapshot_png(const std::uint8_t* deflated, int bytes) {
    static int answer[2];
    static std::vector<std::uint8_t> png;
    png = frontend::indexedPng(snapshotImage,
                               std::vector<std::uint8_t>(deflated, deflated + std::max(bytes, 0)));
    answer[0] = static_cast<int>(reinterpret_cast<std::uintptr_t>(png.data()));
    answer[1] = static_cast<int>(png.size());
    return answer;
}

// Judges a file the visitor chose (size bytes at `bytes`, or none when the file is too large to
// read: fileBytes is its size) and hands the page the verdict: the music.dat to play, with its
// title, type and length, or the one sentence that refuses it.
EMSCRIPTEN_KEEPALIVE void ntcarn_web_judge_music(const std::uint8_t* bytes, int size,
                                                 double fileBytes, const char* name) {
    const std::vector<std::uint8_t> file(bytes, bytes + std::max(size, 0));
    const frontend::web::MusicVerdict verdict =
        frontend::web::judgeMusic(file, static_cast<std::uint64_t>(fileBytes), name);
    frontend::web::pageMusicVerdict(verdict.playable ? 1 : 0, verdict.refusal.c_str(),
                                    verdict.title.c_str(), verdict.type.c_str(), verdict.seconds,
                                    verdict.image.data(), static_cast<int>(verdict.image.size()));
}

// Where the picture goes on a stage of stageWidth x stageHeight device pixels, for a frame of
// sourceWidth x sourceHeight: the 4:3 area (left, top, width, height), which the canvas is from
// now on, and the whole-number factors (x, y) of the sharp step before the one smooth step to the
// area. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const int* ntcarn_web_picture_place(int stageWidth, int stageHeight,
                                                         int sourceWidth, int sourceHeight) {
    static int place[6];
    const frontend::Area area = frontend::monitorArea(stageWidth, stageHeight);
    frontend::web::CanvasPicture& canvas = frontend::web::canvasPicture;
    if (canvas.width != area.width || canvas.height != area.height) {
        canvas.width = area.width;
        canvas.height = area.height;
        canvas.scaler = frontend::PictureScaler::filling(area.width, area.height, 4);
        canvas.scaler->setLook(frontend::web::pageLook, frontend::web::kOpacityChannel);
    }
    place[0] = area.left;
    place[1] = area.top;
    place[2] = area.width;
    place[3] = area.height;
    place[4] = frontend::wholeFactor(sourceWidth, area.width);
    place[5] = frontend::wholeFactor(sourceHeight, area.height);
    return place;
}

// Hands the picture last drawn to the page again, enlarged to the canvas as it is now.
EMSCRIPTEN_KEEPALIVE void ntcarn_web_redraw() {
    using frontend::web::lastDrawn;
    if (!lastDrawn.pixels.empty())
        frontend::web::handOver(lastDrawn, frontend::web::lastDrawnIndex, true);
}

// The picture last drawn, placed and enlarged in software on a target of width x height by the
// shared rule, as the window and the video draw it, as RGBA: what the page's canvas must show on
// a stage of that size, for the browser test to compare with what the GPU drew. Valid until the
// next call.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* ntcarn_web_rule_picture(int width, int height) {
    using frontend::web::lastDrawn;
    static std::vector<std::uint8_t> rgba;
    rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (lastDrawn.pixels.empty()) return rgba.data();
    const std::array<std::uint32_t, 256> colours = frontend::web::canvasColours(lastDrawn);
    frontend::PictureScaler scaler(width, height, 4);
    scaler.setLook(frontend::web::pageLook, frontend::web::kOpacityChannel);
    scaler.scale(lastDrawn, reinterpret_cast<const std::uint8_t*>(colours.data()), rgba.data(),
                 width * 4);
    return rgba.data();
}

// The look from now on: 1 the VGA monitor's, 0 the exact pixels. The picture on the canvas is
// drawn again in it at once.
EMSCRIPTEN_KEEPALIVE void ntcarn_web_set_look(int vga) {
    using namespace frontend::web;
    const frontend::Look look = vga ? frontend::Look::Vga : frontend::Look::Sharp;
    if (look == pageLook) return;
    pageLook = look;
    if (canvasPicture.scaler) canvasPicture.scaler->setLook(look, kOpacityChannel);
    // The text screen's cells change their width with the look.
    canvasPicture.sourceWidth = canvasPicture.sourceHeight = 0;
    if (activeRun && activeRun->drawnIndex >= 0) {
        draw(*activeRun, activeRun->drawnIndex);
    } else if (!lastDrawn.pixels.empty()) {
        handOver(lastDrawn, lastDrawnIndex, true);
    }
}

}  // extern "C"
