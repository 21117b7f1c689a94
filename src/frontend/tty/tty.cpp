#include "frontend/tty/tty.h"

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "frontend/core/monitor.h"
#include "frontend/core/start_at.h"
#include "frontend/core/terminal_panel.h"
#include "frontend/files/output_file.h"
#include "frontend/files/stop_signals.h"
#include "frontend/live/frame_slot.h"
#include "frontend/live/live_run.h"
#include "frontend/outputs/run_outputs.h"
#include "frontend/tty/cell_encoder.h"
#include "frontend/tty/key_decoder.h"
#include "frontend/tty/terminal.h"

namespace frontend {

namespace {

using namespace frontend::tty;

constexpr int kNoTerminalExitCode = kNoScreenExitCode;
// The terminal is looked at about twice a retrace: often enough to catch every frame the show
// makes, rarely enough to cost nothing while the picture stands still.
constexpr int kLookEveryMs = 7;

struct Stats {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    long frames = 0;
    long long bytes = 0;
    void print(TerminalSize size) const {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "tty: %ld frames drawn in %.1f s (%.1f a second), %lld bytes, %dx%d\n",
                     frames, seconds, seconds > 0 ? frames / seconds : 0.0, bytes, size.columns,
                     size.rows);
    }
};

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Draws the show's frames in the terminal and passes its keys on until the show is over, the
// user quits, or the terminal goes away.
class TerminalShow {
  public:
    TerminalShow(Terminal& terminal, machine::Machine& m, FrameSlot& slot)
        : terminal_(terminal), m_(m), slot_(slot), size_(terminal.size()) {}

    enum class Ending { ShowOver, Signal, TerminalLost };

    Ending run(const std::atomic<bool>& showDone) {
        while (!showDone) {
            const PendingSignals signals = terminal_.takeSignals();
            if (signals.quit) {
                quitSignal_ = signals.quit;
                return Ending::Signal;
            }
            if (signals.suspend && !terminal_.suspend()) return Ending::TerminalLost;
            if (signals.continued && !terminal_.enter()) return Ending::TerminalLost;
            if (signals.suspend || signals.continued || signals.resized) redrawWhole();
            passKeys(terminal_.readInput(kLookEveryMs));
            if (!drawLatest()) {
                // A write stops short when a quit signal interrupts it, or when the terminal
                // is gone.
                quitSignal_ = terminal_.takeSignals().quit;
                return quitSignal_ ? Ending::Signal : Ending::TerminalLost;
            }
        }
        return Ending::ShowOver;
    }

    int quitSignal() const { return quitSignal_; }
    const Stats& stats() const { return stats_; }
    TerminalSize size() const { return size_; }

  private:
    void redrawWhole() {
        size_ = terminal_.size();
        encoder_.forget();
        shownIndex_ = -1;
    }

    void passKeys(const std::string& input) {
        const DecodedInput decoded =
            input.empty() ? decoder_.idle(nowMs()) : decoder_.feed(input, nowMs());
        if (decoded.synchronizedOutput) encoder_.setSynchronizedOutput(*decoded.synchronizedOutput);
        for (machine::Key key : decoded.keys) {
            // Esc outside the setup screens ends the show through its normal shutdown, as in
            // the window.
            if (key == machine::Key::Escape && !m_.dialogueActive())
                m_.requestQuit();
            else
                m_.pressKey(key);
        }
    }

    // Paints the latest frame and sends what changed. Frames the terminal was too slow for are
    // never queued: the next look takes whatever frame is latest then.
    bool drawLatest() {
        auto [frame, index] = slot_.latest();
        if (shownIndex_ >= 0 && looksTheSame(frame, index, shown_, shownIndex_)) return true;
        const Layout layout = layoutFor(size_, machine::isTextMode(frame.mode));
        const std::string bytes = encoder_.encode(painter_.paint(frame, index, layout));
        shown_ = frame;
        shownIndex_ = index;
        if (bytes.empty()) return true;
        ++stats_.frames;
        stats_.bytes += static_cast<long long>(bytes.size());
        return terminal_.write(bytes);
    }

    Terminal& terminal_;
    machine::Machine& m_;
    FrameSlot& slot_;
    TerminalSize size_;
    CellPainter painter_;
    CellEncoder encoder_;
    KeyDecoder decoder_;
    machine::Frame shown_{};
    std::int64_t shownIndex_ = -1;
    int quitSignal_ = 0;
    Stats stats_;
};

}  // namespace

int runTty(const Options& options, const machine::Program& program) {
    // The outputs are opened first: a name they cannot take is refused before the terminal
    // changes. A signal's ending is written after the run; the show's own exit line is left out.
    std::atomic<int> stopSignal{0};
    RunOutputs outputs(options, [&stopSignal] { return stopSignal.load(); });
    if (const auto problem = outputs.open(program, 0)) {
        std::fprintf(stderr, "ntcarn: %s\n", problem->c_str());
        return kOutputFailedExitCode;
    }
    std::string error;
    std::unique_ptr<Terminal> terminal = Terminal::open(error);
    if (!terminal) {
        std::fprintf(stderr, "ntcarn: %s\n", error.c_str());
        return kNoTerminalExitCode;
    }
    // Whatever the show, SDL or the audio libraries print would land in the picture: it is held
    // back and written out when the terminal is given back.
    HeldOutput heldStdout, heldStderr;
    if (!heldStdout.hold(STDOUT_FILENO, error) ||
        (isatty(STDERR_FILENO) && !heldStderr.hold(STDERR_FILENO, error))) {
        terminal.reset();
        std::fprintf(stderr, "ntcarn: %s\n", error.c_str());
        return kNoTerminalExitCode;
    }
    // The terminal's signals are this thread's to handle, not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    LiveRun run(options);
    machine::Machine& m = run.machine;
    const auto start = startFrameOrComplain(options, program, run.audio.available());
    if (!start) return kBadOptionExitCode;
    run.startAt(*start);
    outputs.startAt(*start);
    outputs.attach(m);

    std::atomic<bool> showDone{false};
    machine::ProgramResult result;
    std::thread showThread;
    {
        SignalsBlocked blocked;  // the show's thread and the audio thread it starts inherit it
        showThread = std::thread([&] {
            result = program(m);
            run.publishLastScreen();
            showDone = true;
        });
    }

    TerminalShow show(*terminal, m, run.frames);
    const TerminalShow::Ending ending = show.run(showDone);
    // A terminal that goes away is hung up, as a closed pane or a dropped connection is: the run
    // ends as the hangup signal ends it, whichever of the two the program noticed first.
    if (ending == TerminalShow::Ending::Signal) stopSignal = show.quitSignal();
    if (ending == TerminalShow::Ending::TerminalLost) stopSignal = SIGHUP;
    terminal->leave();
    m.requestQuit();
    showThread.join();
    terminal.reset();
    heldStdout.release();
    heldStderr.release();

    if (std::getenv("NTCARN_TTY_STATS")) show.stats().print(show.size());
    run.audio.reportUnderruns();  // as the window does, once the terminal is the user's again
    if (ending == TerminalShow::Ending::TerminalLost)
        std::fprintf(stderr, "ntcarn: the terminal went away\n");
    const int exitCode = outputs.finish(m, result.exitCode);
    if (ending == TerminalShow::Ending::ShowOver && exitCode == result.exitCode)
        echoOnTerminal(m, result);
    return exitCode;
}

}  // namespace frontend
