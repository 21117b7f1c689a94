#pragma once
// The emulated PC: what the BIOS, the VGA card, the DOS console, the PC timer and the C library
// gave the show. One Machine is "the PC" of a run; the show's code reaches it through the flat
// verbs below, which act on the machine bound to the calling thread's run (see Bind).
//
// Hardware this file stands in for:
//   A000:0000  mode 13h display memory, 320 x 200 bytes          -> Machine::vga
//   3C8h/3C9h  DAC write index / data, 256 x (r, g, b), 6 bits   -> setDacEntry
//   3DAh bit 3 vertical retrace, 70.086 Hz                       -> waitRetraceStart
//   B800:0000  colour text memory, 80 x 25 cells (code, attr)    -> Machine::text
//   INT 10h/00 set video mode 13h, 2, 3                          -> setVideoMode
//   0040:006C  BIOS tick counter, 18.2 Hz, wraps at midnight     -> readTickCounter
//   INT 21h    console output with the text cursor               -> consoleWrite

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "machine/audio_out.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/rng.h"
#include "machine/run_locals.h"

namespace machine {

inline constexpr int screenWidth = 320;
inline constexpr int screenHeight = 200;
inline constexpr int screenBytes = screenWidth * screenHeight;
inline constexpr int textColumns = 80;
inline constexpr int textRows = 25;
inline constexpr int textPageBytes = 4096;  // display page 0; 4000 bytes of it are visible
inline constexpr int textVisibleBytes = textColumns * textRows * 2;
inline constexpr int ticksPerDay = 1'573'040;  // the BIOS counter returns to 0 at midnight

enum class VideoMode : std::uint8_t { Text40 = 0, Text80Grey = 2, Text80 = 3, Graphics320 = 0x13 };
constexpr bool isTextMode(VideoMode m) {
    return m != VideoMode::Graphics320;
}

struct Rgb6 {
    std::uint8_t r = 0, g = 0, b = 0;  // 0-63 each
    friend bool operator==(const Rgb6&, const Rgb6&) = default;
};
using Dac = std::array<Rgb6, 256>;
// The monitor shows a 6-bit DAC component as 8 bits by repeating its top bits.
constexpr std::uint8_t dacTo8Bit(std::uint8_t c) {
    return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

struct TextCursor {
    int column = 0;  // 0-79
    int row = 0;     // 0-24
    bool visible = true;
    int firstLine = 14, lastLine = 15;  // scan lines of the 16-line cell; 14-15 is the underline
};

// Everything a monitor needs to draw one frame.
struct Frame {
    VideoMode mode = VideoMode::Text80;
    std::array<std::uint8_t, screenBytes> vga{};
    std::array<std::uint8_t, textVisibleBytes> text{};
    Dac dac{};
    TextCursor cursor{};
};

// Thrown to unwind the show's thread when the program ends: the DOS exit() with its code.
struct ProgramExit {
    int code = 0;
};
// Thrown when the user closes the window or presses Esc: the show winds down through its
// normal shutdown.
struct QuitRequested {};

struct TraceEvent {
    std::int64_t frame = 0;
    ClockUnits time = 0;
    std::string event;       // "scene", "mode", "music-start", "music-stop", "underrun", "exit",
                             // "interrupted"
    std::string name;        // scene name, mode number or signal; empty when the event has none
    int code = 0;            // the exit code of "exit" and "interrupted"
    std::int64_t count = 0;  // the run's underruns so far, for "underrun"
};

// A key a person answered a setup screen with, and the clock's time when the screen took it.
struct TimedKey {
    ClockUnits at = 0;
    Key key{};
    bool operator==(const TimedKey&) const = default;
};

struct MachineConfig {
    bool virtualTime = true;
    bool paced = false;            // without virtual time: virtual time kept to the host's pace
    std::uint32_t seed = 0;        // time() at start in a reproducible (virtual or paced) run
    std::deque<Key> scriptedKeys;  // answers for the setup screens, consumed first
    // The setup answered by the script and then Enter, as a reproducible run does, even when the
    // script is empty and a person is watching: a run that starts at a later moment has no one
    // to ask on the way there.
    bool answeredAlone = false;
    // A watched run's answers given back at the moments it took them (Machine::keysTaken), so
    // that a run replaying it to a later moment meets every frame that run met.
    std::deque<TimedKey> replayedKeys;
};

class Machine {
  public:
    explicit Machine(MachineConfig config = {});
    // A machine on a clock of the host's own (a browser's), instead of the one config chooses.
    Machine(MachineConfig config, std::unique_ptr<Clock> clock);

    // -- hardware state, read and written directly by the toolkit ---------------------------
    std::array<std::uint8_t, screenBytes> vga{};
    std::array<std::uint8_t, textPageBytes> text{};
    Dac dac{};
    VideoMode mode = VideoMode::Text80;
    TextCursor cursor{};
    Rng rng;

    // -- the host side, wired up by a front end or a test ----------------------------------
    // Called with the frames whose retrace has started since the last call, the machine's
    // state being what those frames show. Called on the show's thread.
    std::function<void(std::int64_t firstFrame, std::int64_t lastFrame, const Machine&)> onFrames;
    std::function<void(const TraceEvent&)> onTrace;
    std::function<void(std::string_view)> onStdout;  // defaults to the process's stdout
    std::function<void(std::string_view)> onStderr;  // defaults to the process's stderr
    AudioOut* audio = &noAudio_;

    Clock& clock() { return *clock_; }
    bool virtualTime() const { return clock_->isVirtual(); }
    bool reproducible() const { return clock_->isReproducible(); }
    std::uint32_t seed() const { return config_.seed; }
    Frame snapshot() const;
    std::int64_t framesPublished() const { return lastFrame_; }
    // The time of day, in whole seconds, at which the BIOS tick counter started counting.
    std::uint32_t daySecondsAtStart() const { return daySecondsAtStart_; }

    // -- called by the host side, from any thread --------------------------------------------
    void pressKey(Key k);
    void requestQuit();
    bool quitRequested() const { return quit_.load(); }
    // True while a dialogue (the sound setup screens) reads the keyboard: Esc is then its key,
    // not a request to quit.
    bool dialogueActive() const { return dialogueActive_.load(); }
    void setDialogueActive(bool active) { dialogueActive_ = active; }

    // -- the machine's own bookkeeping ----------------------------------------------------------
    // After any move of the clock: hands new frames to the monitor, lets virtual-time audio
    // catch up, and turns a pending quit into QuitRequested.
    void clockMoved();
    // Moves the clock to t (virtual time) or sleeps until then (real time), as clockMoved after.
    void waitUntil(ClockUnits t);
    Key waitForKey();
    // The keys a person answered with, in order, each with the moment it was taken; read it
    // once the run has ended or from the show's own thread.
    const std::vector<TimedKey>& keysTaken() const { return keysTaken_; }
    void trace(std::string_view event, std::string_view name = {}, int code = 0);

    // -- what the layers above keep for this run (see run_locals.h) -------------------------
    template <class T>
    T& runLocal() {
        return runLocals_.get<T>();
    }

  private:
    // Traces the audio output's underruns when there are new ones since the last look.
    void traceNewUnderruns();
    Key replayKey();

    MachineConfig config_;
    bool keysScripted_ = false;
    std::unique_ptr<Clock> clock_;
    NoAudioOut noAudio_;
    std::uint32_t daySecondsAtStart_ = 0;
    std::int64_t lastFrame_ = -1;
    std::int64_t underrunsTraced_ = 0;
    std::atomic<bool> quit_{false};
    std::atomic<bool> dialogueActive_{false};
    std::mutex keyMutex_;
    std::condition_variable keyArrived_;
    std::deque<Key> liveKeys_;
    std::vector<TimedKey> keysTaken_;
    // Last, so that it goes first, while the rest of the machine is still whole.
    RunLocals runLocals_;
};

// Binds a machine to the run on this thread for the binder's lifetime; the verbs below act on
// it. Runs nest (a test can bind a fresh machine), and each thread has its own binding.
class Bind {
  public:
    explicit Bind(Machine& m);
    ~Bind();
    Bind(const Bind&) = delete;
    Bind& operator=(const Bind&) = delete;

  private:
    Machine* previous_;
};

namespace detail {
inline thread_local Machine* boundMachine = nullptr;
// Out of line and cold, so that the check costs current() one compare and a branch never taken.
[[noreturn, gnu::cold, gnu::noinline]] void noRunBound();
}  // namespace detail

// Inline: the toolkit reaches the run's state through it for every pixel it draws. A verb used
// on a thread with no run bound is a fault of the caller: it ends the program with a message
// that names it, instead of a null dereference somewhere in the drawing.
inline Machine& current() {
    Machine* const bound = detail::boundMachine;
    if (bound == nullptr) [[unlikely]]
        detail::noRunBound();
    return *bound;
}

// ---- the verbs --------------------------------------------------------------------------------

// INT 10h function 00h: clears display or text memory, loads the mode's default palette and, in
// the text modes, homes the cursor and shows it as an underline.
void setVideoMode(VideoMode mode);
void setDacEntry(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Returns at the first retrace start strictly after now.
void waitRetraceStart();
// Returns ms milliseconds later.
void delayMs(std::uint32_t ms);
// One read of the BIOS tick counter; each read costs 0.1 ms of virtual time.
std::int32_t readTickCounter();
// time(): wall-clock seconds, or the seed plus the whole virtual seconds elapsed.
std::uint32_t dosTime();

// The C library's srand() and rand() (0 to 32767).
void seedRandom(std::uint32_t seed);
int nextRandom();

// DOS console output: every byte goes to the process's standard output (or error) and, in a text
// mode, is also written at the text cursor, with newline, carriage return and scrolling.
void consoleWrite(std::string_view bytes);
void consoleWriteError(std::string_view bytes);
void setCursorVisible(bool visible);
void setCursorPosition(int column, int row);

// The next key press; in virtual time each key (scripted, or the Enter given when the script has
// run out) takes 100 ms.
Key readKey();

// DOS exit(): unwinds the show's thread with the exit code.
[[noreturn]] void programExit(int code);

// The default palettes the BIOS loads.
const Dac& defaultPalette13h();
const std::array<Rgb6, 16>& textModeColours();

}  // namespace machine
