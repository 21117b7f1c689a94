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
        if (shown_ && !mixing_ && sameImage(image, picture_)) return;
        picture_ = std::move(image);
        shown_ = true;
        mixing_ = false;
        draw(false);
    }

    // Smooth motion: the picture between two show frames, the later weighing weight / kMixSteps,
    // unless it is the one already shown. Each show frame is enlarged once, into a picture of
    // its own, and the two are mixed into the window.
    void showMix(const IndexedImage& earlier, const IndexedImage& later, int weight) {
        if (weight <= 0 || weight >= kMixSteps || sameImage(earlier, later))
            return show(weight <= 0 ? earlier : later);
        if (shown_ && mixing_ && weight == mixWeight_ && sameImage(earlier, picture_) &&
            sameImage(later, laterPicture_))
            return;
        picture_ = earlier;
        laterPicture_ = later;
        mixWeight_ = weight;
        shown_ = mixing_ = true;
        draw(false);
    }
    bool mixing() const { return shown_ && mixing_; }

    // The look from the next picture on; show() draws the next picture even if it is the one
    // shown.
    void setLook(Look look) {
        look_ = look;
        shown_ = false;
        for (Enlarged& e : enlarged_) e.valid = false;
    }
    Look look() const { return look_; }

    // The display's refresh rate, in Hz; 60 where it says none.
    int refreshRate() const {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0)
            return 60;
        return mode.refresh_rate;
    }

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
        if (wholeWindow && SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0)))
            return reportOnce("SDL_FillRect");
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0)
            return reportOnce("SDL_LockSurface");
        const Area redrawn = enlarge(target, wholeWindow);
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        if (redrawn.width <= 0 || redrawn.height <= 0) return;  // no pixel changed
        const SDL_Rect rect{redrawn.left, redrawn.top, redrawn.width, redrawn.height};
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
    // Returns the part of the target redrawn. A picture after the one drawn last redraws only
    // what its changed pixels reach (the target still holds the rest), unless the whole window
    // is to be drawn.
    Area enlarge(SDL_Surface* target, bool wholeWindow) {
        if (mixing_) {
            mix(target);
            targetHoldsDrawn_ = false;
            return scaler_->area();
        }
        std::uint8_t colours[256 * 4];
        coloursOf(picture_, target->format, colours);
        auto* pixels = static_cast<std::uint8_t*>(target->pixels);
        Area redrawn = scaler_->area();
        if (wholeWindow || !targetHoldsDrawn_)
            scaler_->scalePicture(picture_, colours, pixels, target->pitch);
        else
            redrawn = scaler_->scaleChange(picture_, colours, pixels, target->pitch,
                                           changedBetween(drawn_, picture_));
        drawn_ = picture_;
        targetHoldsDrawn_ = true;
        return redrawn;
    }

    // The rectangle of b's pixels whose colours may differ from a's: all of it when the size or
    // the colours changed.
    static Area changedBetween(const IndexedImage& a, const IndexedImage& b) {
        if (a.width != b.width || a.height != b.height || a.palette != b.palette)
            return {0, 0, b.width, b.height};
        int left = b.width, right = -1, top = b.height, bottom = -1;
        for (int y = 0; y < b.height; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * b.width;
            if (std::equal(&a.pixels[row], &a.pixels[row] + b.width, &b.pixels[row])) continue;
            for (int x = 0; x < b.width; ++x)
                if (a.pixels[row + x] != b.pixels[row + x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            top = std::min(top, y);
            bottom = y;
        }
        if (right < 0) return {};
        return {left, top, right - left + 1, bottom - top + 1};
    }

    static void coloursOf(const IndexedImage& image, const SDL_PixelFormat* format,
                          std::uint8_t* colours) {
        std::memset(colours, 0, 256 * 4);
        for (std::size_t i = 0; i < image.palette.size() && i < 256; ++i) {
            const machine::Rgb6& c = image.palette[i];
            const Uint32 pixel = SDL_MapRGB(format, machine::dacTo8Bit(c.r),
                                            machine::dacTo8Bit(c.g), machine::dacTo8Bit(c.b));
            std::memcpy(&colours[i * 4], &pixel, 4);
        }
    }

    static bool sameImage(const IndexedImage& a, const IndexedImage& b) {
        return a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
               a.palette == b.palette;
    }

    // The two show frames of a mix, each enlarged once to the picture's area.
    struct Enlarged {
        std::optional<PictureScaler> scaler;
        std::vector<std::uint8_t> pixels;
        IndexedImage image;
        bool valid = false;
    };

    // The enlarged picture of image, drawn now unless one of the two holds it; not `other`.
    Enlarged& enlargedOf(const IndexedImage& image, const SDL_PixelFormat* format,
                         const Enlarged* other) {
        const Area area = scaler_->area();
        const Area size{0, 0, area.width, area.height};
        for (Enlarged& e : enlarged_)
            if (e.valid && e.scaler->area() == size && sameImage(e.image, image)) return e;
        Enlarged& e = &enlarged_[0] == other ? enlarged_[1] : enlarged_[0];
        if (!e.scaler || e.scaler->area() != size) {
            e.scaler.emplace(PictureScaler::filling(area.width, area.height, 4));
            e.pixels.assign(static_cast<std::size_t>(area.width) * area.height * 4, 0);
        }
        e.scaler->setLook(look_, unusedByte(format));
        std::uint8_t colours[256 * 4];
        coloursOf(image, format, colours);
        e.scaler->scalePicture(image, colours, e.pixels.data(), area.width * 4);
        e.image = image;
        e.valid = true;
        return e;
    }

    void mix(SDL_Surface* target) {
        const Area area = scaler_->area();
        const Enlarged& earlier = enlargedOf(picture_, target->format, nullptr);
        const Enlarged& later = enlargedOf(laterPicture_, target->format, &earlier);
        const std::size_t rowBytes = static_cast<std::size_t>(area.width) * 4;
        auto* pixels = static_cast<std::uint8_t*>(target->pixels);
        for (int y = 0; y < area.height; ++y)
            mixRow(
                &earlier.pixels[y * rowBytes], &later.pixels[y * rowBytes],
                pixels + static_cast<std::ptrdiff_t>(area.top + y) * target->pitch + area.left * 4,
                static_cast<int>(rowBytes), mixWeight_);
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
    // The picture the target holds as the scaler drew it last, when it holds one (not a mix).
    IndexedImage drawn_;
    bool targetHoldsDrawn_ = false;
    // Mixing: picture_ is the earlier show frame, this the later.
    bool mixing_ = false;
    IndexedImage laterPicture_;
    int mixWeight_ = 0;
    Enlarged enlarged_[2];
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
          picturesDir_(options.picturesDir.value_or("")),
          smooth_(options.motion == Motion::Smooth),
          refreshTicks_(SDL_GetPerformanceFrequency() / presenter.refreshRate()) {}

    void run() {
        while (running_ && !StopSignals::caught()) {
            SDL_Event event;
            const bool showDone = session_.over();
            int timeoutMs = showDone ? msToNextBlink(session_.machine().clock().now())
                                     : title_.msToNextChange(!session_.paused());
            if (smoothNow(showDone))
                timeoutMs = timeoutMs < 0 ? msToRefresh() : std::min(timeoutMs, msToRefresh());
            bool gotEvent = SDL_WaitEventTimeout(&event, timeoutMs) == 1;
            fresh_ = false;
            redraw_ = false;
            for (; gotEvent; gotEvent = SDL_PollEvent(&event) == 1) take(event, showDone);
            if (showDone && session_.over()) afterTheShow();
            if (smoothNow(session_.over())) {
                if (refreshDue()) presentBetween();
            } else if (fresh_ || presenter_.mixing()) {
                // Paused, a still picture is the frame on screen, not a mix.
                presenter_.show(laterImage_);
                noteShown(kMixSteps);
            }
            if (redraw_) presenter_.redraw();
            title_.update(session_.status());
        }
    }

    // Each picture shown: the show frame (the later one of a mix), when, and the later frame's
    // weight in 1/kMixSteps.
    struct Shown {
        std::int64_t frame;
        machine::ClockUnits time;
        int weight;
    };
    const std::vector<Shown>& shown() const { return shownPictures_; }

  private:
    // Smooth motion while the show plays; paused or over, the frames are still.
    bool smoothNow(bool showDone) const { return smooth_ && !showDone && !session_.paused(); }

    int msToRefresh() {
        const Uint64 now = SDL_GetPerformanceCounter();
        if (nextRefresh_ == 0) nextRefresh_ = now;
        if (now >= nextRefresh_) return 0;
        const Uint64 frequency = SDL_GetPerformanceFrequency();
        return static_cast<int>(((nextRefresh_ - now) * 1000 + frequency - 1) / frequency);
    }
    bool refreshDue() {
        const Uint64 now = SDL_GetPerformanceCounter();
        if (now < nextRefresh_) return false;
        nextRefresh_ += refreshTicks_;
        // After a stall the refreshes go on from now, not in a burst.
        if (nextRefresh_ <= now) nextRefresh_ = now + refreshTicks_;
        return true;
    }

    static double hostSeconds() {
        return static_cast<double>(SDL_GetPerformanceCounter()) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    }

    // The show's clock moves in whole retraces; between them its moment is the host's time
    // against the host time its frames arrive at, evened out over the last few: a frame that
    // comes late (its scene took long to draw) moves the mix a sixteenth of the way. A pause or a
    // seek, which moves the frames' times by more than a few milliseconds, starts afresh.
    void arrived(std::int64_t frame) {
        const double lateness = hostSeconds() - static_cast<double>(frame) / machine::retraceHz;
        constexpr double kAfresh = 0.05;
        if (!paced_ || std::abs(lateness - lateness_) > kAfresh)
            lateness_ = lateness;
        else
            lateness_ += (lateness - lateness_) / 16;
        paced_ = true;
    }

    // The picture for this refresh: the show as it was one show frame ago, so that the frame
    // after that moment has come, as the mix of the two show frames around it.
    void presentBetween() {
        if (!haveShown_) return;
        const double at = (hostSeconds() - lateness_) * machine::retraceHz - 1;
        // Frames that look the same as the one before are not handed over: the frame before the
        // later one looked as the earlier one does, and the mix runs over that one frame's time.
        int weight = kMixSteps;
        const std::int64_t span = shown_.second - earlier_.second;
        if (paced_ && haveEarlier_ && span > 0 && span <= kMostFramesMixed)
            weight = static_cast<int>(std::clamp<double>(
                std::round((at - static_cast<double>(shown_.second - 1)) * kMixSteps), 0,
                kMixSteps));
        presenter_.showMix(earlierImage_, laterImage_, weight);
        noteShown(weight);
    }

    // The host's time of each picture shown, from the window's start.
    void noteShown(int weight) {
        if (presenter_.picturesShown() == noted_) return;
        noted_ = presenter_.picturesShown();
        const auto time =
            static_cast<machine::ClockUnits>((hostSeconds() - started_) * machine::unitsPerSecond);
        shownPictures_.push_back({shown_.second, time, weight});
    }

    // A frame to show from now on: the one before is kept for mixing.
    void showFrame(std::pair<machine::Frame, std::int64_t> frame) {
        earlier_ = std::move(shown_);
        haveEarlier_ = haveShown_;
        earlierImage_ = std::move(laterImage_);
        shown_ = std::move(frame);
        haveShown_ = true;
        laterImage_ = drawFrame(shown_.first, shown_.second, textCellWidth(presenter_.look()));
        fresh_ = true;
    }

    void take(const SDL_Event& event, bool showDone) {
        if (waker_.isWakeUp(event)) {
            if (auto fresh = session_.frames().takeFresh()) {
                arrived(fresh->second);
                showFrame(std::move(*fresh));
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
        } else if ((key.sym == SDLK_ESCAPE || key.sym == SDLK_q) && !session_.setupAsks()) {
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
            case Control::Look: {
                presenter_.setLook(presenter_.look() == Look::Vga ? Look::Sharp : Look::Vga);
                title_.say("look: " + std::string(lookName(presenter_.look())));
                // The text screen's cells change their width with the look.
                const int cells = textCellWidth(presenter_.look());
                if (haveEarlier_) earlierImage_ = drawFrame(earlier_.first, earlier_.second, cells);
                if (haveShown_) laterImage_ = drawFrame(shown_.first, shown_.second, cells);
                fresh_ = true;
                return true;
            }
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
        showFrame({last, machine::retraceIndexAt(m.clock().now())});
    }

    // Show frames further apart than this are a seek's jump, not a still picture: the later is
    // shown as it is.
    static constexpr std::int64_t kMostFramesMixed = 8;

    Presenter& presenter_;
    LiveSession& session_;
    Waker& waker_;
    Title title_;
    const std::string picturesDir_;
    bool running_ = true;
    std::pair<machine::Frame, std::int64_t> shown_{}, earlier_{};
    bool haveShown_ = false, haveEarlier_ = false;
    IndexedImage laterImage_, earlierImage_;  // shown_ and earlier_ as the monitor shows them
    bool fresh_ = false;
    bool redraw_ = false;
    const bool smooth_;
    const Uint64 refreshTicks_;  // performance counter ticks a refresh of the display
    Uint64 nextRefresh_ = 0;
    bool paced_ = false;
    double lateness_ = 0;  // host seconds against the show's seconds of its frames
    const double started_ = hostSeconds();
    std::int64_t noted_ = 0;
    std::vector<Shown> shownPictures_;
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

    WindowShow show(presenter, session, waker, options);
    show.run();
    session.requestQuit();
    session.join();
    echoOnTerminal(session.machine(), session.result());
    session.audio().reportUnderruns();
    const machine::ClockUnits now = session.machine().clock().now();
    outputs.trace(
        {machine::retraceIndexAt(now), now, "pictures", {}, 0, presenter.picturesShown()});
    // Then each picture shown, for measuring how evenly the pictures followed the show.
    for (const auto& [frame, time, weight] : show.shown())
        outputs.trace({frame, time, "present", {}, 0, weight});
    return outputs.finish(session.machine(), session.result().exitCode);
}

}  // namespace frontend
