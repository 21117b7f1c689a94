#include "frontend/window/window.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "frontend/monitor.h"
#include "frontend/terminal_panel.h"
#include "frontend/window/sdl_audio_out.h"

namespace frontend {

namespace {

constexpr int kNoDisplayExitCode = 3;

// The latest frame the show's thread has published, handed to the presenting thread.
class FrameSlot {
  public:
    void publish(const machine::Machine& m) {
        std::lock_guard lock(mutex_);
        frame_ = m.snapshot();
        index_ = m.framesPublished();
    }
    std::pair<machine::Frame, std::int64_t> latest() {
        std::lock_guard lock(mutex_);
        return {frame_, index_};
    }

  private:
    std::mutex mutex_;
    machine::Frame frame_{};
    std::int64_t index_ = 0;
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

// The largest 4:3 rectangle that fits the window, centred: a VGA monitor showed both 320 x 200
// and 640 x 400 at 4:3.
SDL_Rect monitorRect(int windowWidth, int windowHeight) {
    int width = windowWidth, height = windowWidth * 3 / 4;
    if (height > windowHeight) {
        height = windowHeight;
        width = windowHeight * 4 / 3;
    }
    return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

class Presenter {
  public:
    bool create(const Options& options) {
        const Uint32 flags =
            SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window_ = SDL_CreateWindow("Nightcarnival", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   320 * options.scale, 240 * options.scale, flags);
        if (!window_) return report("SDL_CreateWindow");
        renderer_ =
            SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (!renderer_) return report("SDL_CreateRenderer");
        SDL_ShowCursor(SDL_DISABLE);
        return true;
    }

    ~Presenter() {
        for (SDL_Texture* t : {source_, scaled_})
            if (t) SDL_DestroyTexture(t);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
    }

    void toggleFullscreen() {
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    // Sharp scaling: a nearest-neighbour enlargement by whole numbers to at least the target
    // size, then one smooth step down to the exact 4:3 rectangle, so pixels stay crisp at any
    // window size without uneven rows.
    void present(const IndexedImage& image) {
        int windowWidth = 0, windowHeight = 0;
        SDL_GetRendererOutputSize(renderer_, &windowWidth, &windowHeight);
        const SDL_Rect target = monitorRect(windowWidth, windowHeight);
        if (!ensureTextures(image.width, image.height, target)) return;
        upload(image);
        SDL_SetRenderTarget(renderer_, scaled_);
        SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, scaled_, nullptr, &target);
        SDL_RenderPresent(renderer_);
    }

  private:
    bool report(const char* call) {
        std::fprintf(stderr, "ntcarn: %s failed: %s\n", call, SDL_GetError());
        return false;
    }

    bool ensureTextures(int width, int height, const SDL_Rect& target) {
        const int scaledWidth = width * std::max(1, (target.w + width - 1) / width);
        const int scaledHeight = height * std::max(1, (target.h + height - 1) / height);
        if (!source_ || width != sourceWidth_ || height != sourceHeight_) {
            if (source_) SDL_DestroyTexture(source_);
            source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, width, height);
            if (!source_) return report("SDL_CreateTexture");
            SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
            sourceWidth_ = width;
            sourceHeight_ = height;
        }
        if (!scaled_ || scaledWidth != scaledWidth_ || scaledHeight != scaledHeight_) {
            if (scaled_) SDL_DestroyTexture(scaled_);
            scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_TARGET, scaledWidth, scaledHeight);
            if (!scaled_) return report("SDL_CreateTexture");
            SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
            scaledWidth_ = scaledWidth;
            scaledHeight_ = scaledHeight;
        }
        return true;
    }

    void upload(const IndexedImage& image) {
        Uint32 colours[256] = {};
        for (std::size_t i = 0; i < image.palette.size(); ++i) {
            const machine::Rgb6& c = image.palette[i];
            colours[i] = 0xFF000000u | machine::dacTo8Bit(c.r) << 16 |
                         machine::dacTo8Bit(c.g) << 8 | machine::dacTo8Bit(c.b);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(source_, nullptr, &pixels, &pitch) != 0) return;
        for (int y = 0; y < image.height; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(pixels) + y * pitch);
            const std::uint8_t* in = &image.pixels[static_cast<std::size_t>(y) * image.width];
            for (int x = 0; x < image.width; ++x) row[x] = colours[in[x]];
        }
        SDL_UnlockTexture(source_);
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;
    SDL_Texture* scaled_ = nullptr;
    int sourceWidth_ = 0, sourceHeight_ = 0, scaledWidth_ = 0, scaledHeight_ = 0;
};

// Without a display SDL falls back to a driver that draws nowhere; a show played there would be
// seen by no one, so that counts as no display unless the user asked for the driver by name.
bool drawsNowhere() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    return invisible && !std::getenv("SDL_VIDEODRIVER");
}

struct SdlVideo {
    bool ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    ~SdlVideo() { SDL_Quit(); }
};

}  // namespace

int runWindow(const Options& options, const machine::Program& program) {
    SdlVideo video;
    if (!video.ok || drawsNowhere()) {
        std::fprintf(stderr,
                     "ntcarn: no display to open a window on (%s).\n"
                     "Run the show without a window instead, for example:\n"
                     "  ntcarn --headless --wav show.wav --capture frames\n",
                     video.ok ? "no X11 or Wayland display" : SDL_GetError());
        return kNoDisplayExitCode;
    }
    Presenter presenter;
    if (!presenter.create(options)) return kNoDisplayExitCode;

    machine::MachineConfig config;
    config.virtualTime = false;
    config.scriptedKeys = options.keys;
    machine::Machine m(config);
    SdlAudioOut audio;
    m.audio = &audio;
    FrameSlot slot;
    m.onFrames = [&slot](std::int64_t, std::int64_t, const machine::Machine& state) {
        slot.publish(state);
    };

    std::atomic<bool> showDone{false};
    int exitCode = 0;
    std::thread showThread([&] {
        const machine::ProgramResult result = program(m);
        echoOnTerminal(m, result);
        exitCode = result.exitCode;
        // The program's last screen (the closing screen, or a fatal error's line) was drawn
        // after the last retrace it waited for: hand it over so the window keeps it up.
        slot.publish(m);
        showDone = true;
    });

    // After the show the window keeps its last text screen up until a key or a close, as the
    // screen stayed on a DOS machine; a user who quit is not kept waiting.
    bool running = true;
    const Uint32 started = SDL_GetTicks();
    while (running) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) {
                m.requestQuit();
                if (showDone) running = false;
            } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {
                const bool altEnter =
                    event.key.keysym.sym == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT);
                if (altEnter) {
                    presenter.toggleFullscreen();
                } else if (showDone) {
                    running = false;
                } else if (event.key.keysym.sym == SDLK_ESCAPE && !m.dialogueActive()) {
                    m.requestQuit();
                } else if (const auto key = machineKey(event.key.keysym)) {
                    m.pressKey(*key);
                }
            }
        }
        if (showDone && m.quitRequested()) running = false;
        auto [frame, index] = slot.latest();
        if (showDone)
            index =
                static_cast<std::int64_t>((SDL_GetTicks() - started) * machine::retraceHz / 1000.0);
        if (showDone && !machine::isTextMode(frame.mode)) running = false;
        presenter.present(drawFrame(frame, index));
        SDL_Delay(1);
    }
    m.requestQuit();
    showThread.join();
    return exitCode;
}

}  // namespace frontend
