#include "frontend/window/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "frontend/core/controls.h"
#include "frontend/core/monitor.h"
#include "frontend/core/picture.h"
#include "frontend/core/start_at.h"
#include "frontend/core/terminal_panel.h"
#include "frontend/files/output_file.h"
#include "frontend/files/stop_signals.h"
#include "frontend/live/library_output.h"
#include "frontend/live/live_session.h"
#include "frontend/outputs/run_outputs.h"
#include "frontend/outputs/snapshot.h"

namespace frontend {

namespace {

constexpr int kNoDisplayExitCode = kNoScreenExitCode;

// The text modes blink the cursor every 8 frames (and blinking text every 16): the closing
// screen, left up after the show, changes at those frames.
constexpr std::int64_t kBlinkFrames = cursorBlinkFrames;

// Wakes the window's thread from another thread through one event in its queue at a time.
class Waker {
  public:
    explicit Waker(Uint32 wakeEvent) : wakeEvent_(wakeEvent) {}

    void wake() {
        if (pending_.exchange(true)) return;
        SDL_Event event{};
        event.type = wakeEvent_;
        if (SDL_PushEvent(&event) < 0) pending_ = false;
    }
    // Called on the window's thread for each wake-up event it takes from its queue.
    bool isWakeUp(const SDL_Event& event) {
        if (event.type != wakeEvent_) return false;
        pending_ = false;
        return true;
    }

  private:
    const Uint32 wakeEvent_;
    std::atomic<bool> pending_{false};
};

std::optional<machine::Key> machineKey(const SDL_Keysym& key) {
    switch (key.sym) {
        case SDLK_UP:
            return machine::Key::Up;
        case SDLK_DOWN:
            return machine::Key::Down;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return machine::Key::Enter;
        case SDLK_BACKSPACE:
            return machine::Key::Backspace;
        case SDLK_ESCAPE:
            return machine::Key::Escape;
        default:
            break;
    }
    if (key.sym >= SDLK_KP_1 && key.sym <= SDLK_KP_9)
        return machine::keyFromChar(static_cast<char>('1' + key.sym - SDLK_KP_1));
    if (key.sym == SDLK_KP_0) return machine::keyFromChar('0');
    if (key.sym >= 0 && key.sym < 128) return machine::keyFromChar(static_cast<char>(key.sym));
    return std::nullopt;
}

// The window's frame (title bar and borders) around its drawing area, in pixels.
struct Frame {
    int top = 0, left = 0, bottom = 0, right = 0;
};

int fittingFactor(const SDL_Rect& usable, const Frame& frame) {
    return fittingWindowFactor(usable.w, usable.h, frame.left + frame.right,
                               frame.top + frame.bottom);
}

// What a window manager's frame usually adds, until the window's own is known: a title bar and
// thin borders.
constexpr Frame kLikelyFrame{32, 4, 4, 4};

// Draws into the window's own surface: the enlargement is done here, once per new picture, and
// the host is handed the finished pixels (shared memory on X11). No GPU is needed, and with
// one this costs about as much as uploading a texture would.
class Presenter {
  public:
    bool create(const Options& options) {
        look_ = options.look;
        // SDL would otherwise put the window surface on an OpenGL texture, which on a machine
        // without a GPU costs a software renderer's work for every picture.
        if (const char* driver = SDL_GetCurrentVideoDriver(); driver && !std::strcmp(driver, "x11"))
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        const Uint32 flags =
            SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        // Without --scale or --window-size: the largest whole multiple of the picture that
        // fits the display, guessed with a usual frame and corrected once the frame is known.
        SDL_Rect usable{};
        const bool fit = !options.windowSize && !options.scale &&
                         SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 &&
                         usable.h > 0;
        int factor = options.scale.value_or(fit ? fittingFactor(usable, kLikelyFrame) : 3);
        const auto [width, height] =
            options.windowSize.value_or(std::pair{320 * factor, 240 * factor});
        window_ = SDL_CreateWindow("Nightcarnival", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, flags);
        if (!window_) return report("SDL_CreateWindow");
        if (SDL_ShowCursor(SDL_DISABLE) < 0) report("SDL_ShowCursor");
        if (fit && !options.fullscreen) {
            if (const std::optional<Frame> frame = windowFrame()) {
                const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
                if (SDL_GetDisplayUsableBounds(display, &usable) == 0 &&
                    fittingFactor(usable, *frame) != factor) {
                    factor = fittingFactor(usable, *frame);
                    SDL_SetWindowSize(window_, 320 * factor, 240 * factor);
                    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
                }
            }
        }
        return true;
    }

    // The window's frame once the window manager has put one round it (it tells after mapping
    // the window, so a few passes of the event loop are waited for, 100 ms at most); none when
    // it does not tell, or puts none.
    std::optional<Frame> windowFrame() {
        Frame frame;
        for (int attempt = 0; attempt < 10; ++attempt) {
            SDL_PumpEvents();
            if (SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom,
                                         &frame.right) == 0 &&
                frame.top + frame.left + frame.bottom + frame.right > 0)
                return frame;
            SDL_Delay(10);
        }
        return std::nullopt;
    }

    ~Presenter() {
        if (shadow_) SDL_FreeSurface(shadow_);
        if (window_) SDL_DestroyWindow(window_);
    }

    void toggleFullscreen() {
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            report("SDL_SetWindowFullscreen");
    }

    // A new picture: enlarged into the window and shown, unless it is the one already shown.
    void show(IndexedImage image) {
        if (shown_ && image.pixels == picture_.pixels && image.palette == picture_.palette) return;
        picture_ = std::move(image);
        shown_ = true;
        draw(false);
    }

    // The look from the next picture on; show() draws the next picture even if it is the one
    // shown.
    void setLook(Look look) {
        look_ = look;
        shown_ = false;
    }
    Look look() const { return look_; }

    // After an expose, a resize or a full-screen change: the whole window again.
    void redraw() {
        if (shown_) draw(true);
    }

    std::int64_t picturesShown() const { return pictures_; }
    SDL_Window* window() const { return window_; }

  private:
    bool report(const char* call) {
        std::fprintf(stderr, "ntcarn: %s failed: %s\n", call, SDL_GetError());
        return false;
    }
    // A call that fails on every picture is reported once.
    void reportOnce(const char* call) {
        if (!failureReported_) report(call);
        failureReported_ = true;
    }

    void draw(bool wholeWindow) {
        SDL_Surface* window = SDL_GetWindowSurface(window_);
        if (!window) return reportOnce("SDL_GetWindowSurface");
        const bool direct = SDL_PIXELTYPE(window->format->format) == SDL_PIXELTYPE_PACKED32 &&
                            SDL_PIXELLAYOUT(window->format->format) == SDL_PACKEDLAYOUT_8888;
        SDL_Surface* target = direct ? window : shadowFor(window);
        if (!target) return;
        if (window->w != windowWidth_ || window->h != windowHeight_) {
            windowWidth_ = window->w;
            windowHeight_ = window->h;
            wholeWindow = true;
        }
        if (!scaler_ || scalerWidth_ != window->w || scalerHeight_ != window->h) {
            scaler_.emplace(window->w, window->h, 4);
            scalerWidth_ = window->w;
            scalerHeight_ = window->h;
        }
        scaler_->setLook(look_, unusedByte(target->format));
        const Area area = scaler_->area();
        if (area.width <= 0 || area.height <= 0) return;
        const SDL_Rect rect{area.left, area.top, area.width, area.height};
        if (wholeWindow && SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0)))
            return reportOnce("SDL_FillRect");
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0)
            return reportOnce("SDL_LockSurface");
        enlarge(target);
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        if (!direct && SDL_BlitSurface(shadow_, nullptr, window, nullptr) != 0)
            return reportOnce("SDL_BlitSurface");
        const int failed = wholeWindow ? SDL_UpdateWindowSurface(window_)
                                       : SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
        if (failed) return reportOnce("SDL_UpdateWindowSurface");
        ++pictures_;
    }

    // The byte of a 32-bit pixel that holds no colour, or -1.
    static int unusedByte(const SDL_PixelFormat* format) {
        const Uint32 used = format->Rmask | format->Gmask | format->Bmask;
        for (int byte = 0; byte < 4; ++byte) {
            const int shift = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * byte : 8 * (3 - byte);
            if (!((used >> shift) & 0xFF)) return byte;
        }
        return -1;
    }

    // For a window whose pixels are not 32-bit: a surface to draw in that SDL then converts.
    SDL_Surface* shadowFor(SDL_Surface* window) {
        if (shadow_ && shadow_->w == window->w && shadow_->h == window->h) return shadow_;
        if (shadow_) SDL_FreeSurface(shadow_);
        shadow_ =
            SDL_CreateRGBSurfaceWithFormat(0, window->w, window->h, 32, SDL_PIXELFORMAT_RGB888);
        if (!shadow_) reportOnce("SDL_CreateRGBSurfaceWithFormat");
        return shadow_;
    }

    // The picture rule's scaler, on the surface's own 32-bit pixels taken as four channels.
    void enlarge(SDL_Surface* target) {
        std::uint8_t colours[256 * 4] = {};
        for (std::size_t i = 0; i < picture_.palette.size() && i < 256; ++i) {
            const machine::Rgb6& c = picture_.palette[i];
            const Uint32 pixel = SDL_MapRGB(target->format, machine::dacTo8Bit(c.r),
                                            machine::dacTo8Bit(c.g), machine::dacTo8Bit(c.b));
            std::memcpy(&colours[i * 4], &pixel, 4);
        }
        scaler_->scalePicture(picture_, colours, static_cast<std::uint8_t*>(target->pixels),
                              target->pitch);
    }

    SDL_Window* window_ = nullptr;
    SDL_Surface* shadow_ = nullptr;
    IndexedImage picture_;
    bool shown_ = false;
    bool failureReported_ = false;
    int windowWidth_ = 0, windowHeight_ = 0;
    std::optional<PictureScaler> scaler_;
    int scalerWidth_ = 0, scalerHeight_ = 0;
    Look look_ = Look::Sharp;
    std::int64_t pictures_ = 0;
};

// Without a display SDL falls back to a driver that draws nowhere; a show played there would be
// seen by no one, so that counts as no display unless the user asked for the driver by name.
bool drawsNowhere() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return invisible && !(asked && *asked);  // an empty setting names no driver
}

struct SdlVideo {
    bool ok = [] {
        LibraryOutputMuted muted;  // without a display, the Wayland client says so on its own
        return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }();
    ~SdlVideo() { SDL_Quit(); }
};

// Milliseconds until the text screen's next blink, on the retrace count of clock time t.
int msToNextBlink(machine::ClockUnits t) {
    const std::int64_t next = (machine::retraceIndexAt(t) / kBlinkFrames + 1) * kBlinkFrames;
    return static_cast<int>((machine::retraceStart(next) - t) / machine::unitsPerMs) + 1;
}

std::optional<Control> controlOf(const SDL_Keysym& key) {
    switch (key.sym) {
        case SDLK_LEFT:
            return Control::Back5;
        case SDLK_RIGHT:
            return Control::Forward5;
        case SDLK_DOWN:
            return Control::Back30;
        case SDLK_UP:
            return Control::Forward30;
        case SDLK_PAGEUP:
            return Control::PreviousScene;
        case SDLK_PAGEDOWN:
            return Control::NextScene;
        case SDLK_HOME:
            return Control::Restart;
        default:
            break;
    }
    if ((key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) || key.sym < 0 || key.sym >= 128)
        return std::nullopt;
    return controlOfChar(static_cast<char>(key.sym));
}

// The window's title: the show's name, the status line when asked for, and for a moment what a
// key just did. In ASCII: the program keeps the C locale, in which X11 takes no other title.
class Title {
  public:
    Title(SDL_Window* window, bool status) : window_(window), status_(status) {}

    void toggleStatus() { status_ = !status_; }
    bool status() const { return status_; }
    void say(std::string message) {
        message_ = std::move(message);
        messageUntil_ = SDL_GetTicks64() + kMessageMs;
    }
    // Milliseconds until the title next changes by itself; -1 for never.
    int msToNextChange(bool playing) const {
        if (!message_.empty()) return static_cast<int>(messageUntil_ - SDL_GetTicks64()) + 1;
        return status_ && playing ? kStatusEveryMs : -1;
    }
    void update(const std::string& statusLine) {
        if (!message_.empty() && SDL_GetTicks64() >= messageUntil_) message_.clear();
        std::string title = "Nightcarnival";
        if (!message_.empty())
            title += " - " + message_;
        else if (status_)
            title += " - " + statusLine;
        if (title == shown_) return;
        SDL_SetWindowTitle(window_, title.c_str());
        shown_ = title;
    }

  private:
    static constexpr Uint64 kMessageMs = 4000;
    static constexpr int kStatusEveryMs = 100;  // the status line's time counts tenths
    SDL_Window* window_;
    bool status_;
    std::string message_;
    Uint64 messageUntil_ = 0;
    std::string shown_ = "Nightcarnival";
};

// The window's side of a run: it sleeps until something changes what it shows (a new frame, an
// expose, a resize, a full-screen change, or after the show the blink of the closing screen's
// cursor) and passes the keyboard on: to the setup screens while they ask, to the controls after.
// After the show it keeps the last text screen up until a key or a close, as the screen stayed
// on a DOS machine; a user who quit is not kept waiting.
class WindowShow {
  public:
    WindowShow(Presenter& presenter, LiveSession& session, Waker& waker, const Options& options)
        : presenter_(presenter),
          session_(session),
          waker_(waker),
          title_(presenter.window(), options.status),
          picturesDir_(options.picturesDir.value_or("")) {}

    void run() {
        while (running_ && !StopSignals::caught()) {
            SDL_Event event;
            const bool showDone = session_.over();
            const int timeoutMs = showDone ? msToNextBlink(session_.machine().clock().now())
                                           : title_.msToNextChange(!session_.paused());
            bool gotEvent = SDL_WaitEventTimeout(&event, timeoutMs) == 1;
            fresh_ = false;
            redraw_ = false;
            for (; gotEvent; gotEvent = SDL_PollEvent(&event) == 1) take(event, showDone);
            if (showDone && session_.over()) afterTheShow();
            if (fresh_)
                presenter_.show(
                    drawFrame(shown_.first, shown_.second, textCellWidth(presenter_.look())));
            if (redraw_) presenter_.redraw();
            title_.update(session_.status());
        }
    }

  private:
    void take(const SDL_Event& event, bool showDone) {
        if (waker_.isWakeUp(event)) {
            if (auto fresh = session_.frames().takeFresh()) {
                shown_ = std::move(*fresh);
                fresh_ = true;
            }
        } else if (event.type == SDL_WINDOWEVENT) {
            const Uint8 what = event.window.event;
            redraw_ |= what == SDL_WINDOWEVENT_EXPOSED || what == SDL_WINDOWEVENT_SIZE_CHANGED;
        } else if (event.type == SDL_QUIT) {
            session_.requestQuit();
            if (showDone) running_ = false;
        } else if (event.type == SDL_KEYDOWN) {
            press(event.key.keysym, event.key.repeat != 0, showDone);
        }
    }

    void press(const SDL_Keysym& key, bool repeated, bool showDone) {
        machine::Machine& m = session_.machine();
        // Before the setup is over every key is the show's.
        const Control control =
            session_.controlsApply() ? controlOf(key).value_or(Control::None) : Control::None;
        // Held down, the frame step repeats; nothing else does (a seek is a new run each time).
        if (repeated && control != Control::StepFrame) return;
        if (key.sym == SDLK_RETURN && (key.mod & KMOD_ALT)) {
            presenter_.toggleFullscreen();
        } else if (control != Control::None) {
            // After the show a key ends its closing screen, but a move back, a picture or the
            // status line.
            if (!act(control) && showDone) running_ = false;
        } else if (showDone) {
            running_ = false;
        } else if ((key.sym == SDLK_ESCAPE || key.sym == SDLK_q) && !m.dialogueActive()) {
            session_.requestQuit();
        } else if (const auto machineKeyPressed = machineKey(key)) {
            m.pressKey(*machineKeyPressed);
        }
    }

    // False when the control does nothing now.
    bool act(Control control) {
        switch (control) {
            case Control::StatusLine:
                title_.toggleStatus();
                return true;
            case Control::Snapshot:
                snapshot();
                return true;
            case Control::Look:
                presenter_.setLook(presenter_.look() == Look::Vga ? Look::Sharp : Look::Vga);
                title_.say("look: " + std::string(lookName(presenter_.look())));
                fresh_ = true;
                return true;
            default:
                return session_.control(control);
        }
    }

    // The picture on screen, as --capture writes it, into the pictures folder.
    void snapshot() {
        // The picture on screen, by the frame the run is at (a still picture is not redrawn).
        const auto [frame, index] = session_.frames().latest();
        std::string path, error;
        if (saveSnapshot(frame, index, session_.snapshotName(index), picturesDir_, &path, &error)) {
            std::fprintf(stderr, "ntcarn: saved the picture on screen to %s\n", path.c_str());
            title_.say("saved " + path);
        } else {
            std::fprintf(stderr, "ntcarn: the picture was not saved: %s\n", error.c_str());
            title_.say("not saved: " + error);
        }
    }

    // The closing screen blinks on in clock time; a graphics screen left by a quit is not kept.
    void afterTheShow() {
        machine::Machine& m = session_.machine();
        if (m.quitRequested()) running_ = false;
        auto [last, index] = session_.frames().latest();
        if (!machine::isTextMode(last.mode)) running_ = false;
        shown_ = {last, machine::retraceIndexAt(m.clock().now())};
        fresh_ = true;
    }

    Presenter& presenter_;
    LiveSession& session_;
    Waker& waker_;
    Title title_;
    const std::string picturesDir_;
    bool running_ = true;
    std::pair<machine::Frame, std::int64_t> shown_{};
    bool fresh_ = false;
    bool redraw_ = false;
};

}  // namespace

int runWindow(const Options& options, const machine::Program& program) {
    // Ctrl+C, kill, a closed terminal or Ctrl+\ close the window as its close button does, and
    // the run ends with the signal's code; the watch comes first, so every thread inherits it.
    const StopSignalWatch stopSignals([] {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SdlVideo video;
    if (!video.ok || drawsNowhere()) {
        std::fprintf(stderr,
                     "ntcarn: no display to open a window on (%s).\n"
                     "Run the show in this terminal instead, or without a window, for example:\n"
                     "  ntcarn --tty\n"
                     "  ntcarn --headless --wav show.wav --capture frames\n",
                     video.ok ? "no X11 or Wayland display" : SDL_GetError());
        return kNoDisplayExitCode;
    }
    RunOutputs outputs(options, StopSignals::caught);
    if (const auto error = outputs.open(program)) return outputs.refuse(*error);
    const Uint32 wakeEvent = SDL_RegisterEvents(1);
    if (wakeEvent == static_cast<Uint32>(-1)) {
        std::fprintf(stderr, "ntcarn: SDL_RegisterEvents failed: %s\n", SDL_GetError());
        return kNoDisplayExitCode;
    }
    Presenter presenter;
    if (!presenter.create(options)) return kNoDisplayExitCode;

    Waker waker(wakeEvent);
    LiveSession session(
        options, program,
        {.freshFrame = [&waker] { waker.wake(); },
         .showOver = [&waker] { waker.wake(); },
         .seeking = [&outputs](std::int64_t from, std::int64_t to) { outputs.seek(from, to); },
         .attach = [&outputs](machine::Machine& m) { outputs.attach(m); }});
    int startFailure = kBadOptionExitCode;
    const auto start =
        startFrameOrComplain(options, program, session.audio().available(), &startFailure);
    if (!start) return startFailure;
    outputs.startAt(*start);
    session.start(*start);

    WindowShow(presenter, session, waker, options).run();
    session.requestQuit();
    session.join();
    echoOnTerminal(session.machine(), session.result());
    session.audio().reportUnderruns();
    const machine::ClockUnits now = session.machine().clock().now();
    outputs.trace(
        {machine::retraceIndexAt(now), now, "pictures", {}, 0, presenter.picturesShown()});
    return outputs.finish(session.machine(), session.result().exitCode);
}

}  // namespace frontend
