#include "frontend/tty/tty.h"

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "frontend/core/monitor.h"
#include "frontend/core/start_at.h"
#include "frontend/core/terminal_panel.h"
#include "frontend/files/output_file.h"
#include "frontend/files/stop_signals.h"
#include "frontend/live/frame_slot.h"
#include "frontend/live/live_session.h"
#include "frontend/outputs/run_outputs.h"
#include "frontend/outputs/snapshot.h"
#include "frontend/tty/capabilities.h"
#include "frontend/tty/cell_encoder.h"
#include "frontend/tty/key_decoder.h"
#include "frontend/tty/sixel_picture.h"
#include "frontend/tty/terminal.h"

namespace frontend {

namespace {

using namespace frontend::tty;

constexpr int kNoTerminalExitCode = kNoScreenExitCode;
// The terminal is looked at about twice a retrace: often enough to catch every frame the show
// makes, rarely enough to cost nothing while the picture stands still.
constexpr int kLookEveryMs = 7;
// A terminal that has not answered the device attributes by then never will; it is drawn with
// half blocks and without synchronized output.
constexpr std::int64_t kAnswerWaitMs = 500;
// Over ssh the link, not the terminal, is the limit: a budget that a home connection carries.
constexpr std::int64_t kRemoteRate = 1'000'000;
// Under a budget each frame gets at most this share of a second's bytes, so that the picture
// keeps a watchable rate and coarsens instead of stalling.
constexpr int kBudgetFramesPerSecond = 25;
// Colour steps too small to see are not sent in true colour; under a budget the tolerance
// grows through these steps until a frame fits its share. It stops short of ignoring colour:
// past that a frame that still does not fit goes out whole and the budget drops the frames
// after it, as a stale picture is worse than a slower one.
constexpr int kTrueColourTolerance = 4;
constexpr int kBudgetTolerances[] = {8, 12, 16, 24, 32, 48, 64};
// The setup screens are 80 x 25 text; smaller, they cannot be read.
constexpr std::u32string_view kEnlargeNotice = U"enlarge the terminal to 80 \u00d7 25";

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

// How the picture goes to the terminal.
struct Drawing {
    TerminalColours colours = TerminalColours::TrueColour;
    bool coloursGiven = false;           // --tty-colors: the user's choice, no sixel either
    std::int64_t rate = kUnlimitedRate;  // bytes a second
    bool status = false;                 // --tty-status: the bottom row is the status line
    Look look = Look::Sharp;             // --look, for sixel pictures; v switches
};

// UTF-8 text as characters; a byte that starts no character is shown as '?'.
std::u32string fromUtf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80         ? 1
                           : (lead >> 5) == 6  ? 2
                           : (lead >> 4) == 14 ? 3
                           : (lead >> 3) == 30 ? 4
                                               : 0;
        char32_t c = length == 1 ? lead : length ? lead & (0x7F >> length) : U'?';
        bool whole = length > 0 && i + length <= text.size();
        for (int k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next >> 6) == 2;
            c = (c << 6) | (next & 0x3F);
        }
        out += whole ? c : U'?';
        i += whole ? length : 1;
    }
    return out;
}

TerminalSize withoutBottomRow(TerminalSize size) {
    if (size.rows <= 1) return size;
    size.pixelHeight = size.pixelHeight * (size.rows - 1) / size.rows;
    --size.rows;
    return size;
}

// Draws the show's frames in the terminal and passes its keys on until the show is over, the
// user quits, or the terminal goes away.
class TerminalShow {
  public:
    using Report = std::function<void(const char* event, std::int64_t count)>;
    TerminalShow(Terminal& terminal, LiveSession& session, Drawing drawing, Report report,
                 std::string picturesDir)
        : terminal_(terminal),
          session_(session),
          picturesDir_(std::move(picturesDir)),
          size_(terminal.size()),
          drawing_(drawing),
          encoder_(drawing.colours),
          report_(std::move(report)) {
        painter_.setColours(drawing.colours);
    }

    enum class Ending { ShowOver, Signal, TerminalLost };

    Ending run() {
        while (!session_.over()) {
            const PendingSignals signals = terminal_.takeSignals();
            if (signals.quit) {
                quitSignal_ = signals.quit;
                return Ending::Signal;
            }
            if (signals.suspend && !terminal_.suspend()) return Ending::TerminalLost;
            if (signals.continued && !terminal_.enter()) return Ending::TerminalLost;
            if (signals.suspend || signals.continued || signals.resized) redrawWhole();
            passKeys(terminal_.readInput(kLookEveryMs));
            if (!answered_ && nowMs() - startedMs_ > kAnswerWaitMs) answered_ = true;
            if (!drawLatest()) {
                // A write stops short when a quit signal interrupts it, or when the terminal
                // is gone.
                quitSignal_ = terminal_.takeSignals().quit;
                return quitSignal_ ? Ending::Signal : Ending::TerminalLost;
            }
            reportEachSecond();
        }
        return Ending::ShowOver;
    }

    int quitSignal() const { return quitSignal_; }
    const Stats& stats() const { return stats_; }
    TerminalSize size() const { return size_; }

  private:
    enum class Shown { Nothing, Cells, Sixel };

    void redrawWhole() {
        size_ = terminal_.size();
        encoder_.forget();
        shownIndex_ = -1;
        shown_ = Shown::Nothing;
    }

    void passKeys(const std::string& input) {
        const DecodedInput decoded =
            input.empty() ? decoder_.idle(nowMs()) : decoder_.feed(input, nowMs());
        if (decoded.synchronizedOutput) synchronized_ = *decoded.synchronizedOutput;
        if (decoded.sixel) {
            // The answer to the last query: everything the terminal will say has come.
            sixel_ = *decoded.sixel && sixelAvailable() && !drawing_.coloursGiven;
            answered_ = true;
            redrawWhole();
        }
        encoder_.setSynchronizedOutput(synchronized_);
        // Esc and q outside the setup screens end the show through its normal shutdown, as in
        // the window; in the setup screens Esc is the show's own key, and q none. Once the setup
        // is over, the arrows are controls too. The machine is asked for at each key: an arrow
        // seeks, and a seek replaces the run (and its machine) with another.
        if (decoded.quit && !session_.setupAsks()) session_.requestQuit();
        const bool controls = session_.controlsApply();
        for (machine::Key key : decoded.keys) {
            // A setup screen under the "enlarge" notice is not seen: it takes no key meanwhile.
            if (noticeUp()) continue;
            if (key == machine::Key::Escape && !session_.setupAsks())
                session_.requestQuit();
            else if (controls && key == machine::Key::Up)
                act(Control::Forward30);
            else if (controls && key == machine::Key::Down)
                act(Control::Back30);
            else
                session_.machine().pressKey(key);
        }
        if (controls)
            for (Control control : decoded.controls) act(control);
    }

    void act(Control control) {
        if (control == Control::StatusLine) {
            drawing_.status = !drawing_.status;
            return redrawWhole();
        }
        if (control == Control::Snapshot) return snapshot();
        if (control == Control::Look) {
            drawing_.look = drawing_.look == Look::Vga ? Look::Sharp : Look::Vga;
            // Character cells are far coarser than the monitor's lines: only pixels show them.
            message_ = "look: " + std::string(lookName(drawing_.look)) +
                       (sixel_ ? "" : " (shown in sixel pictures only)");
            messageUntilMs_ = nowMs() + kMessageMs;
            return redrawWhole();
        }
        session_.control(control);
    }

    // The picture on screen, as --capture writes it, into the pictures folder; the status row
    // says where for a moment, shown for it if need be.
    void snapshot() {
        // The picture on screen, by the frame the run is at (a still picture is not redrawn).
        const auto [frame, index] = session_.frames().latest();
        std::string path, error;
        message_ =
            saveSnapshot(frame, index, session_.snapshotName(index), picturesDir_, &path, &error)
                ? "saved " + path
                : "not saved: " + error;
        messageUntilMs_ = nowMs() + kMessageMs;
        std::fprintf(stderr, "ntcarn: %s\n", message_.c_str());
        redrawWhole();
    }

    bool statusShown() const { return drawing_.status || !message_.empty(); }
    // The setup screens need 80 x 25 cells: on a smaller terminal a notice asks for them instead.
    bool noticeUp() {
        return session_.setupAsks() &&
               (size_.columns < machine::textColumns || size_.rows < machine::textRows);
    }

    // Paints the latest frame and sends what changed visibly, within the budget. Frames the
    // terminal or the budget has no room for are dropped: the next look takes whatever frame
    // is latest then, so the picture never lags behind the show's clock.
    bool drawLatest() {
        if (!answered_) return true;  // the terminal's answers decide how to draw
        const std::int64_t now = nowMs();
        if (drawing_.rate != kUnlimitedRate && now * 1000 < nextAllowedUs_) return true;
        if (!message_.empty() && now >= messageUntilMs_) {
            message_.clear();
            redrawWhole();
        }
        auto [frame, index] = session_.frames().latest();
        const bool tooSmall = noticeUp();
        const bool withStatus = statusShown();
        const std::u32string status = withStatus ? statusLine() : std::u32string();
        if (shownIndex_ >= 0 && tooSmall == noticeShown_ && status == statusShown_ &&
            looksTheSame(frame, index, frame_, shownIndex_))
            return true;
        frame_ = frame;
        shownIndex_ = index;
        noticeShown_ = tooSmall;
        statusShown_ = status;
        // A sixel image leaves the bottom row free anyway: the status line goes there.
        const bool asSixel = sixel_ && !tooSmall && sixelPlacementFor(size_).width > 0;
        std::string bytes;
        // Switching between cells and images starts from a clear screen.
        const Shown target = asSixel ? Shown::Sixel : Shown::Cells;
        if (shown_ != target) {
            bytes = target == Shown::Sixel ? blackScreen() : "\x1b[0m\x1b[2J";
            encoder_.forget();
            shown_ = target;
        }
        if (asSixel) {
            std::string image = sixelPainter_.paint(frame, index, size_, drawing_.look);
            if (withStatus) image += statusBytes(status);
            bytes += synchronized(std::move(image));
        } else {
            const TerminalSize pictureSize = withStatus ? withoutBottomRow(size_) : size_;
            CellGrid grid =
                tooSmall ? noticeGrid(pictureSize, kEnlargeNotice)
                         : painter_.paint(frame, index,
                                          layoutFor(pictureSize, machine::isTextMode(frame.mode)));
            if (withStatus) appendStatusRow(grid, status);
            bytes += cellsFor(grid);
        }
        if (bytes.empty()) return true;
        ++stats_.frames;
        ++second_.frames;
        stats_.bytes += static_cast<long long>(bytes.size());
        second_.bytes += static_cast<std::int64_t>(bytes.size());
        // The budget is kept in microseconds: whole milliseconds a frame would round off a
        // few per cent of it.
        if (drawing_.rate != kUnlimitedRate)
            nextAllowedUs_ =
                std::max(nextAllowedUs_, now * 1000 - 1'000'000 / kBudgetFramesPerSecond) +
                static_cast<std::int64_t>(bytes.size()) * 1'000'000 / drawing_.rate;
        return terminal_.write(bytes);
    }

    // The scene, the show's time, playing or paused, and the keys that work now; or for a
    // moment what a key just did.
    std::u32string statusLine() const {
        std::string text;
        if (!message_.empty())
            text = " " + message_;
        else if (session_.setupAsks())
            text = " " + session_.scene() + "  arrows, Enter, Esc: the setup";
        else if (!session_.controlsApply())
            text = " " + session_.scene() + "  q: quit";
        else
            return withKeyHelp(fromUtf8(" " + session_.status()));
        return fromUtf8(text);
    }
    // The status and the keys, in the longest form of the keys' help that fits the row: "q quit"
    // always shows, at 80 columns as on a wide terminal.
    std::u32string withKeyHelp(const std::u32string& status) const {
        static const char* const kKeyHelp[] = {
            "  Space pause  . step  \u2190\u2192 5 s  \u2191\u2193 30 s  PgUp PgDn scene  r again  "
            "s save  q quit",
            "  Space pause  . step  \u2190\u2192\u2191\u2193 seek  PgUp PgDn scene  s save  q quit",
            "  Space pause  .  \u2190\u2192\u2191\u2193  PgUp PgDn  r  s save  q quit",
            "  Space  .  \u2190\u2192\u2191\u2193  PgUp PgDn  r  s  q quit",
        };
        std::u32string line;
        for (const char* help : kKeyHelp) {
            line = status + fromUtf8(help);
            if (static_cast<int>(line.size()) <= size_.columns) break;
        }
        return line;
    }
    static void appendStatusRow(CellGrid& grid, const std::u32string& status) {
        const Cell bar{U' ', Rgb{}, Rgb{170, 170, 170}, false};
        grid.cells.resize(grid.cells.size() + static_cast<std::size_t>(grid.columns), bar);
        ++grid.rows;
        for (int column = 0; column < grid.columns && column < int(status.size()); ++column)
            if (status[static_cast<std::size_t>(column)] != U' ')
                grid.cells[static_cast<std::size_t>((grid.rows - 1) * grid.columns + column)] = {
                    status[static_cast<std::size_t>(column)], Rgb{}, Rgb{170, 170, 170}, false};
    }
    std::string statusBytes(const std::u32string& status) const {
        std::string out = "\x1b[" + std::to_string(size_.rows) + "H\x1b[0;30;47m";
        for (int column = 0; column < size_.columns; ++column)
            appendUtf8(
                out, column < int(status.size()) ? status[static_cast<std::size_t>(column)] : U' ');
        return out + "\x1b[0m";
    }

    // Around a sixel picture the screen is black, as the monitor's was, not the terminal's own
    // background: every cell is written as a black blank, since not every terminal clears to the
    // background colour that is set.
    std::string blackScreen() const {
        std::string out = "\x1b[0m\x1b[48;5;16m\x1b[2J";
        for (int row = 1; row <= size_.rows; ++row)
            out += "\x1b[" + std::to_string(row) + "H" +
                   std::string(static_cast<std::size_t>(std::max(0, size_.columns)), ' ');
        return out + "\x1b[0m";
    }

    std::string synchronized(std::string bytes) const {
        if (bytes.empty() || !synchronized_) return bytes;
        return "\x1b[?2026h" + bytes + "\x1b[?2026l";
    }

    // The cells' bytes; under a budget with a colour tolerance that grows until the frame fits
    // its share, so a busy scene coarsens rather than losing frames.
    std::string cellsFor(const CellGrid& grid) {
        const int base = drawing_.colours == TerminalColours::TrueColour ? kTrueColourTolerance : 0;
        CellEncoder::Update update = encoder_.encode(grid, base);
        if (drawing_.rate != kUnlimitedRate &&
            update.bytes.size() >
                static_cast<std::size_t>(drawing_.rate / kBudgetFramesPerSecond)) {
            const std::size_t share =
                static_cast<std::size_t>(drawing_.rate / kBudgetFramesPerSecond);
            // The smallest step whose frame fits, by halving: a few encodings a frame even on a
            // large terminal. `update` holds the step at `high`: the coarsest, or the best fit.
            std::size_t low = 0, high = std::size(kBudgetTolerances) - 1;
            update = encoder_.encode(grid, kBudgetTolerances[high]);
            while (low < high) {
                const std::size_t middle = (low + high) / 2;
                CellEncoder::Update tried = encoder_.encode(grid, kBudgetTolerances[middle]);
                if (tried.bytes.size() <= share) {
                    high = middle;
                    update = std::move(tried);
                } else {
                    low = middle + 1;
                }
            }
        }
        std::string bytes = std::move(update.bytes);
        encoder_.accept(std::move(update));
        return bytes;
    }

    // Bytes and frames of each second, for --trace.
    void reportEachSecond() {
        const std::int64_t now = nowMs();
        if (now - second_.startMs < 1000) return;
        if (report_) {
            report_("frames-per-second", second_.frames);
            report_("bytes-per-second", second_.bytes * 1000 / (now - second_.startMs));
        }
        second_ = {now, 0, 0};
    }

    static constexpr std::int64_t kMessageMs = 4000;
    Terminal& terminal_;
    LiveSession& session_;
    const std::string picturesDir_;
    std::string message_;
    std::int64_t messageUntilMs_ = 0;
    TerminalSize size_;
    Drawing drawing_;
    CellPainter painter_;
    CellEncoder encoder_;
    SixelPainter sixelPainter_;
    KeyDecoder decoder_;
    Report report_;
    machine::Frame frame_{};
    std::int64_t shownIndex_ = -1;
    std::u32string statusShown_;
    Shown shown_ = Shown::Nothing;
    bool noticeShown_ = false;
    bool synchronized_ = false;
    bool sixel_ = false;
    bool answered_ = false;
    std::int64_t startedMs_ = nowMs();
    std::int64_t nextAllowedUs_ = 0;
    struct {
        std::int64_t startMs = nowMs();
        std::int64_t frames = 0, bytes = 0;
    } second_;
    int quitSignal_ = 0;
    Stats stats_;
};

// How to draw on the terminal standard output shows: its colours, from the options or from what
// the terminal's type says; an empty line when it can be drawn on, else the refusal.
std::string drawingFor(const Options& options, Drawing& drawing) {
    const char* term = std::getenv("TERM");
    const char* colorTerm = std::getenv("COLORTERM");
    const std::string termName = term ? term : "";
    const Capabilities capabilities =
        capabilitiesOf(termName, colorTerm ? colorTerm : "", describeTerminal(termName));
    if (std::string refusal = refusalOf(termName, capabilities); !refusal.empty()) return refusal;
    drawing.colours = options.ttyColours.value_or(capabilities.colours);
    drawing.coloursGiven = options.ttyColours.has_value();
    const bool remote = std::getenv("SSH_CONNECTION") || std::getenv("SSH_TTY");
    drawing.rate = options.ttyRate.value_or(remote ? kRemoteRate : kUnlimitedRate);
    // Under a budget 256 colours beat 24-bit ones: codes a third as long and a dither that does
    // not change while the picture does not, for twice the frames (bench/tty/bench_tty.sh).
    if (drawing.rate != kUnlimitedRate && !drawing.coloursGiven &&
        drawing.colours == TerminalColours::TrueColour)
        drawing.colours = TerminalColours::Palette256;
    drawing.status = options.status;
    drawing.look = options.look;
    return {};
}

}  // namespace

int runTty(const Options& options, const machine::Program& program) {
    // The outputs are opened first: a name they cannot take is refused before the terminal
    // changes. A signal's ending is written after the run; the show's own exit line is left out.
    std::atomic<int> stopSignal{0};
    RunOutputs outputs(options, [&stopSignal] { return stopSignal.load(); });
    {
        // The terminal takes the signals once it is open; a FIFO waiting for its reader before
        // that ends on the first one all the same.
        const StopSignals whileOpening;
        if (const auto problem = outputs.open(program)) return outputs.refuse(*problem);
    }
    std::string error;
    Drawing drawing;
    if (isatty(STDOUT_FILENO)) {
        if (std::string refusal = drawingFor(options, drawing); !refusal.empty()) {
            std::fprintf(stderr, "ntcarn: %s\n", refusal.c_str());
            return kNoTerminalExitCode;
        }
    }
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

    LiveSession session(
        options, program,
        {.seeking = [&outputs](std::int64_t from, std::int64_t to) { outputs.seek(from, to); },
         .attach = [&outputs](machine::Machine& m) { outputs.attach(m); }});
    int startFailure = kBadOptionExitCode;
    const auto start =
        startFrameOrComplain(options, program, session.audio().available(), &startFailure);
    if (!start) return startFailure;
    outputs.startAt(*start);
    {
        SignalsBlocked blocked;  // the show's threads and the audio thread they start inherit it
        session.start(*start);
    }

    // The terminal's own lines: the frames and bytes of each second.
    TerminalShow::Report report = [&outputs, &session](const char* event, std::int64_t count) {
        const machine::ClockUnits now = session.machine().clock().now();
        outputs.trace({machine::retraceIndexAt(now), now, event, {}, 0, count});
    };
    TerminalShow show(*terminal, session, drawing, std::move(report),
                      options.picturesDir.value_or(""));
    const TerminalShow::Ending ending = show.run();
    // A terminal that goes away is hung up, as a closed pane or a dropped connection is: the run
    // ends as the hangup signal ends it, whichever of the two the program noticed first.
    if (ending == TerminalShow::Ending::Signal) stopSignal = show.quitSignal();
    if (ending == TerminalShow::Ending::TerminalLost) stopSignal = SIGHUP;
    terminal->leave();
    session.requestQuit();
    session.join();
    terminal.reset();
    heldStdout.release();
    heldStderr.release();

    if (std::getenv("NTCARN_TTY_STATS")) show.stats().print(show.size());
    session.audio().reportUnderruns();  // as the window does, once the terminal is the user's
    if (ending == TerminalShow::Ending::TerminalLost)
        std::fprintf(stderr, "ntcarn: the terminal went away\n");
    // The trace closes as the window's does: the pictures shown, then the run's end.
    const machine::ClockUnits now = session.machine().clock().now();
    outputs.trace({machine::retraceIndexAt(now), now, "pictures", {}, 0, show.stats().frames});
    const machine::ProgramResult& result = session.result();
    const int exitCode = outputs.finish(session.machine(), result.exitCode);
    if (ending == TerminalShow::Ending::ShowOver && exitCode == result.exitCode)
        echoOnTerminal(session.machine(), result);
    return exitCode;
}

}  // namespace frontend
