#include "machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace machine {

namespace {

// The BIOS counts 1193182 / 65536 ticks a second from midnight; exact integer arithmetic so
// that a reproducible run sees the same counts on every host.
std::int32_t ticksAt(std::uint32_t daySeconds, ClockUnits elapsed) {
    const __int128 units = static_cast<__int128>(daySeconds) * unitsPerSecond + elapsed;
    const __int128 ticks = units * 1193182 / (static_cast<__int128>(65536) * unitsPerSecond);
    return static_cast<std::int32_t>(ticks % ticksPerDay);
}

std::uint32_t hostSecondsOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

void writeToStream(std::FILE* stream, std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

}  // namespace

namespace {

std::unique_ptr<Clock> clockFor(const MachineConfig& config) {
    if (config.virtualTime) return std::make_unique<VirtualClock>();
    if (config.paced) return std::make_unique<PacedClock>();
    return std::make_unique<RealClock>();
}

}  // namespace

Machine::Machine(MachineConfig config) : Machine(config, clockFor(config)) {}

Machine::Machine(MachineConfig config, std::unique_ptr<Clock> clock)
    : config_(std::move(config)),
      keysScripted_(config_.answeredAlone || !config_.scriptedKeys.empty()),
      clock_(std::move(clock)) {
    config_.virtualTime = clock_->isVirtual();
    dac = defaultPalette13h();
    for (int i = 0; i < textPageBytes; i += 2) {
        text[i] = ' ';
        text[i + 1] = 0x07;
    }
    daySecondsAtStart_ = clock_->isReproducible() ? config_.seed % 86400 : hostSecondsOfDay();
}

Frame Machine::snapshot() const {
    Frame f;
    f.mode = mode;
    f.vga = vga;
    std::copy_n(text.begin(), textVisibleBytes, f.text.begin());
    f.dac = dac;
    f.cursor = cursor;
    return f;
}

void Machine::pressKey(Key k) {
    {
        std::lock_guard lock(keyMutex_);
        liveKeys_.push_back(k);
    }
    keyArrived_.notify_all();
}

void Machine::requestQuit() {
    quit_ = true;
    keyArrived_.notify_all();
}

void Machine::clockMoved() {
    const ClockUnits now = clock_->now();
    const std::int64_t frame = retraceIndexAt(now);
    if (frame > lastFrame_) {
        if (onFrames) onFrames(lastFrame_ + 1, frame, *this);
        lastFrame_ = frame;
    }
    audio->clockAdvanced(now);
    traceNewUnderruns();
    if (quit_) throw QuitRequested{};
}

void Machine::waitUntil(ClockUnits t) {
    // Time moves in slices of a retrace: the monitor keeps getting every frame while the show
    // holds a picture, a quit ends even a nine-second hold at once, and the wait for the next
    // retrace, the show's commonest, is a single sleep (each of which costs a browser page a
    // turn of its event loop). Virtual time moves so too when its frames go somewhere, so that a
    // quit comes at the next frame there as well (a recording does not encode the whole hold
    // first); with nobody taking them it jumps.
    constexpr ClockUnits slice = unitsPerRetrace;
    const bool jump = clock_->isVirtual() && !onFrames;
    do {
        clock_->waitUntil(jump ? t : std::min(t, clock_->now() + slice));
        clockMoved();
    } while (clock_->now() < t);
}

Key Machine::waitForKey() {
    if (!keysScripted_ && !config_.replayedKeys.empty()) return replayKey();
    // A scripted run never waits for a person: when the script runs out, Enter answers.
    if (keysScripted_ || virtualTime()) {
        delayMs(100);
        if (config_.scriptedKeys.empty()) return Key::Enter;
        const Key k = config_.scriptedKeys.front();
        config_.scriptedKeys.pop_front();
        return k;
    }
    std::unique_lock lock(keyMutex_);
    while (liveKeys_.empty()) {
        // Wake at every retrace so the monitor keeps getting frames while the user thinks. A
        // clock whose time moves only in its waits (a page's, a paced run's) must be waited on
        // for that, or no retrace ever comes and the screen being answered is never shown.
        if (clock_->hostRunsOnlyDuringWaits() || clock_->isReproducible()) {
            lock.unlock();
            clock_->waitUntil(retraceStart(retraceIndexAt(clock_->now()) + 1));
        } else {
            keyArrived_.wait_for(lock, std::chrono::milliseconds(14));
            lock.unlock();
        }
        clockMoved();
        lock.lock();
    }
    const Key k = liveKeys_.front();
    liveKeys_.pop_front();
    keysTaken_.push_back({clock_->now(), k});
    return k;
}

// The wait of a person's answer, with the answer known: the same looks at every retrace as the
// live wait makes, the answer taken at the look that took it live.
Key Machine::replayKey() {
    const TimedKey answer = config_.replayedKeys.front();
    config_.replayedKeys.pop_front();
    while (clock_->now() < answer.at) {
        clock_->waitUntil(retraceStart(retraceIndexAt(clock_->now()) + 1));
        clockMoved();
    }
    keysTaken_.push_back(answer);
    return answer.key;
}

void Machine::trace(std::string_view event, std::string_view name, int code) {
    if (!onTrace) return;
    traceNewUnderruns();
    const ClockUnits now = clock_->now();
    onTrace(TraceEvent{retraceIndexAt(now), now, std::string(event), std::string(name), code});
}

void Machine::traceNewUnderruns() {
    const std::int64_t count = audio->underruns();
    if (count == underrunsTraced_ || !onTrace) return;
    underrunsTraced_ = count;
    const ClockUnits now = clock_->now();
    onTrace(TraceEvent{retraceIndexAt(now), now, "underrun", {}, 0, count});
}

void detail::noRunBound() {
    std::fputs(
        "machine::current() called with no run bound: the machine's verbs act on the run "
        "bound to the calling thread (machine::Bind)\n",
        stderr);
    std::abort();
}

Bind::Bind(Machine& m) : previous_(detail::boundMachine) {
    detail::boundMachine = &m;
}
Bind::~Bind() {
    detail::boundMachine = previous_;
}

// ---- the verbs ------------------------------------------------------------------------------

void setVideoMode(VideoMode mode) {
    Machine& m = current();
    m.mode = mode;
    if (isTextMode(mode)) {
        for (int i = 0; i < textPageBytes; i += 2) {
            m.text[i] = ' ';
            m.text[i + 1] = 0x07;
        }
        m.cursor = TextCursor{};
    } else {
        m.vga.fill(0);
    }
    // Entries 0-15 of the mode 13h palette are the sixteen text colours.
    m.dac = defaultPalette13h();
    m.trace("mode",
            mode == VideoMode::Graphics320 ? "13h" : std::to_string(static_cast<int>(mode)));
}

void setDacEntry(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    current().dac[index] =
        Rgb6{static_cast<std::uint8_t>(r & 63), static_cast<std::uint8_t>(g & 63),
             static_cast<std::uint8_t>(b & 63)};
}

void waitRetraceStart() {
    Machine& m = current();
    const std::int64_t next = retraceIndexAt(m.clock().now()) + 1;
    m.waitUntil(retraceStart(next));
}

void delayMs(std::uint32_t ms) {
    Machine& m = current();
    m.waitUntil(m.clock().now() + static_cast<ClockUnits>(ms) * unitsPerMs);
}

std::int32_t readTickCounter() {
    Machine& m = current();
    m.clock().chargeTickPoll();
    m.clockMoved();
    return ticksAt(m.daySecondsAtStart(), m.clock().now());
}

std::uint32_t dosTime() {
    Machine& m = current();
    if (!m.reproducible()) return static_cast<std::uint32_t>(std::time(nullptr));
    return m.seed() + static_cast<std::uint32_t>(m.clock().now() / unitsPerSecond);
}

void seedRandom(std::uint32_t seed) {
    current().rng.seed(seed);
}
int nextRandom() {
    return current().rng.next();
}

namespace {

void scrollTextUp(Machine& m) {
    constexpr int rowBytes = textColumns * 2;
    std::copy(m.text.begin() + rowBytes, m.text.begin() + textVisibleBytes, m.text.begin());
    for (int i = textVisibleBytes - rowBytes; i < textVisibleBytes; i += 2) {
        m.text[i] = ' ';
        m.text[i + 1] = 0x07;
    }
}

void newLine(Machine& m) {
    m.cursor.column = 0;
    if (++m.cursor.row == textRows) {
        scrollTextUp(m);
        m.cursor.row = textRows - 1;
    }
}

// What the DOS console does with one byte in a text mode. A C program's "\n" reached DOS as
// carriage return plus line feed, so a newline also returns to column 0.
void putConsoleByte(Machine& m, char c) {
    switch (c) {
        case '\n':
            newLine(m);
            return;
        case '\r':
            m.cursor.column = 0;
            return;
        case '\b':
            if (m.cursor.column > 0) --m.cursor.column;
            return;
        case '\a':
            return;
        case '\t':
            do putConsoleByte(m, ' ');
            while (m.cursor.column % 8 != 0);
            return;
        default:
            break;
    }
    m.text[(m.cursor.row * textColumns + m.cursor.column) * 2] = static_cast<std::uint8_t>(c);
    if (++m.cursor.column == textColumns) newLine(m);
}

void mirrorToText(Machine& m, std::string_view bytes) {
    if (!isTextMode(m.mode)) return;
    for (char c : bytes) putConsoleByte(m, c);
}

}  // namespace

void consoleWrite(std::string_view bytes) {
    Machine& m = current();
    if (m.onStdout)
        m.onStdout(bytes);
    else
        writeToStream(stdout, bytes);
    mirrorToText(m, bytes);
}

void consoleWriteError(std::string_view bytes) {
    Machine& m = current();
    if (m.onStderr)
        m.onStderr(bytes);
    else
        writeToStream(stderr, bytes);
    mirrorToText(m, bytes);
}

void setCursorVisible(bool visible) {
    current().cursor.visible = visible;
}

void setCursorPosition(int column, int row) {
    current().cursor.column = column;
    current().cursor.row = row;
}

Key readKey() {
    return current().waitForKey();
}

void programExit(int code) {
    current().trace("exit", {}, code);
    throw ProgramExit{code};
}

}  // namespace machine
