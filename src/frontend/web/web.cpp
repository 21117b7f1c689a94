#include "frontend/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/core/clock_stepped_audio_out.h"
#include "frontend/core/monitor.h"
#include "frontend/core/picture.h"
#include "frontend/core/terminal_panel.h"
#include "frontend/web/browser_clock.h"
#include "frontend/web/music_intake.h"
#include "frontend/web/web_audio_out.h"

namespace frontend::web {

namespace {

// The page's side (ntcarn-page.js): Module.page.
EM_JS(void, pageShowFrame, (const std::uint8_t* rgba, int width, int height, double index), {
    Module.page.showFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, index);
});
EM_JS(void, pageCaptureFrame, (double index), { Module.page.captureFrame(index); });
EM_JS(void, pageWrite, (const char* bytes, int length, int isError),
      { Module.page.write(UTF8ToString(bytes, length), isError != 0); });
EM_JS(void, pageShowPanel, (const char* ansi), { Module.page.showPanel(UTF8ToString(ansi)); });
EM_JS(void, pageFinished, (int code, int quit), { Module.page.finished(code, quit != 0); });
EM_JS(void, pageHoldingClosingScreen, (), { Module.page.holdingClosingScreen(); });
EM_JS(void, pageScene, (const char* name), { Module.page.scene(UTF8ToString(name)); });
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

// One run of the program in the page: its machine, its output and the frame the page shows.
struct WebRun {
    explicit WebRun(const Options& options)
        : machine(machineConfig(options), clockFor(options)), capturedFrames(options.frames) {
        if (!options.frames.last()) capturedFrames.reset();
        stopAfter = options.frames.last();
    }

    static std::unique_ptr<machine::Clock> clockFor(const Options& options) {
        if (options.headless) return std::make_unique<PacedVirtualClock>();
        return std::make_unique<BrowserClock>();
    }

    machine::Machine machine;
    // Real time plays through WebAudio; virtual time pulls in step with the clock, as headless.
    WebAudioOut liveAudio;
    ClockSteppedAudioOut steppedAudio;
    std::optional<FrameList> capturedFrames;  // frames the page keeps a copy of, when listed
    std::optional<std::int64_t> stopAfter;

    machine::Frame shown{};
    std::int64_t shownIndex = 0;
    machine::Frame drawn{};
    std::int64_t drawnIndex = -1;
    std::vector<std::uint32_t> rgba;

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

// The picture last handed to the page, at its own size.
IndexedImage lastDrawn;

void draw(WebRun& run, std::int64_t index) {
    IndexedImage image = drawFrame(run.shown, index);
    const std::array<std::uint32_t, 256> colours = canvasColours(image);
    run.rgba.resize(image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); ++i) run.rgba[i] = colours[image.pixels[i]];
    pageShowFrame(reinterpret_cast<const std::uint8_t*>(run.rgba.data()), image.width, image.height,
                  static_cast<double>(index));
    run.drawn = run.shown;
    run.drawnIndex = index;
    lastDrawn = std::move(image);
}

// The page redraws only what looks new, as the window does: a still picture costs the browser
// nothing from one animation frame to the next.
void drawWhenNew(WebRun& run, std::int64_t index) {
    if (run.drawnIndex >= 0 && looksTheSame(run.shown, index, run.drawn, run.drawnIndex)) return;
    draw(run, index);
}

void publish(WebRun& run, const machine::Machine& state, std::int64_t index) {
    run.shown = state.snapshot();
    run.shownIndex = index;
}

void onFrames(WebRun& run, std::int64_t first, std::int64_t last, const machine::Machine& state) {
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

}  // namespace

int runWeb(const Options& options, const machine::Program& program) {
    // --capture names no folder here: the page keeps the frames --frames lists.
    if (options.wavPath || options.tracePath) {
        writeToPage("ntcarn: --wav and --trace write files; a page has none to write.\n", true);
        return 2;
    }
    WebRun run(options);
    machine::Machine& m = run.machine;
    if (options.headless)
        m.audio = &run.steppedAudio;
    else
        m.audio = &run.liveAudio;
    m.onStdout = [](std::string_view text) { writeToPage(text, false); };
    m.onStderr = [](std::string_view text) { writeToPage(text, true); };
    m.onFrames = [&run](std::int64_t first, std::int64_t last, const machine::Machine& state) {
        onFrames(run, first, last, state);
    };
    m.onTrace = [](const machine::TraceEvent& event) {
        if (event.event == "scene") pageScene(event.name.c_str());
    };
    activeRun = &run;

    const machine::ProgramResult result = program(m);
    // The program's last screen (the closing screen, or a fatal line) was drawn after the last
    // retrace it waited for; a run that was stopped keeps the frame it stopped at.
    if (!m.quitRequested()) publish(run, m, m.framesPublished());
    if (result.exitCode == 0 && result.leftOnTerminal.rows > 0)
        pageShowPanel(cellsForTerminal(result.leftOnTerminal).c_str());
    run.programDone = true;
    run.doneAtMs = emscripten_get_now();
    if (holdsClosingScreen(run)) {
        pageHoldingClosingScreen();
        while (!run.released) emscripten_sleep(20);
    }
    run.liveAudio.close();
    activeRun = nullptr;
    return result.exitCode;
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
    if (key == machine::Key::Escape && !m.dialogueActive())
        m.requestQuit();
    else if (key)
        m.pressKey(*key);
}

// Draws the published frame when it looks new; after the show the closing screen keeps blinking
// on the page's clock. Returns the index of the frame shown, or -1 before a run.
EMSCRIPTEN_KEEPALIVE double ntcarn_web_present() {
    using frontend::web::activeRun;
    if (!activeRun) return -1;
    frontend::web::WebRun& run = *activeRun;
    std::int64_t index = run.shownIndex;
    if (run.programDone && frontend::web::holdsClosingScreen(run))
        index += static_cast<std::int64_t>((emscripten_get_now() - run.doneAtMs) *
                                           machine::retraceHz / 1000.0);
    frontend::web::drawWhenNew(run, index);
    return static_cast<double>(index);
}

// Whether the sound card setup screens are reading the keyboard.
EMSCRIPTEN_KEEPALIVE int ntcarn_web_in_dialogue() {
    using frontend::web::activeRun;
    return activeRun && activeRun->machine.dialogueActive() ? 1 : 0;
}

// The card's next frames of sound as interleaved stereo floats.
EMSCRIPTEN_KEEPALIVE const float* ntcarn_web_audio_render(int frames) {
    using frontend::web::activeRun;
    if (!activeRun) return nullptr;
    return activeRun->liveAudio.render(frames);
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
// sourceWidth x sourceHeight: the 4:3 area (left, top, width, height) and the whole-number
// factors (x, y) of the sharp step before the one smooth step to the area. Valid until the next
// call.
EMSCRIPTEN_KEEPALIVE const int* ntcarn_web_picture_place(int stageWidth, int stageHeight,
                                                         int sourceWidth, int sourceHeight) {
    static int place[6];
    const frontend::Area area = frontend::monitorArea(stageWidth, stageHeight);
    place[0] = area.left;
    place[1] = area.top;
    place[2] = area.width;
    place[3] = area.height;
    place[4] = frontend::wholeFactor(sourceWidth, area.width);
    place[5] = frontend::wholeFactor(sourceHeight, area.height);
    return place;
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
    frontend::PictureScaler(width, height, 4)
        .scale(lastDrawn, reinterpret_cast<const std::uint8_t*>(colours.data()), rgba.data(),
               width * 4);
    return rgba.data();
}

}  // extern "C"
