#pragma once
// What a run writes, as one set attached to the run: the trace, the sound as a WAV file, the
// frame captures and the video. Every front end opens the set before its run, attaches it to the
// machine and finishes it after, so an output behaves the same wherever the option table lets it
// be taken, and a new output or a new front end is one place to change.
//
// A run that a stop signal ends keeps what it wrote: its trace ends with an "interrupted" line
// instead of the show's exit, and one line on standard error says where the run stopped and
// which files hold it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frontend/core/options.h"
#include "machine/machine.h"
#include "machine/program.h"

namespace frontend {

class WavAudioOut;

// Whether an output of the run (--wav, --record, --trace) names the process's standard output.
bool writesToStandardOutput(const Options& options);

class RunOutputs {
  public:
    // signalCaught: the stop signal that is ending the run, 0 while none has come.
    RunOutputs(const Options& options, std::function<int()> signalCaught);
    ~RunOutputs();  // removes whatever was not finished
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Opens every output the options name, before anything of the run happens; the reason when
    // one cannot be opened. A recording on a terminal shows a progress line, for which the same
    // program is run once first to learn the run's length.
    std::optional<std::string> open(const machine::Program& program);
    // Says why open() failed, on standard error, and gives the exit code: the signal's when a stop
    // signal ended the wait (for a reader of a FIFO, say), otherwise kOutputFailedExitCode.
    int refuse(const std::string& error) const;

    // Takes the machine's trace events and frames (after whatever frame hook it already has); a
    // failed output asks the run to stop, since the rest would be lost anyway.
    void attach(machine::Machine& m);

    // A run watched from a later frame (--start-at) captures its frames from there on.
    void startAt(std::int64_t frame);

    // A person watching live moves from one moment to another: the run being left writes nothing
    // more, the trace says so in a "seek" line, and the run attached next writes what it shows
    // from `to` on (its trace too). A frame captured again is the same frame. The run being left
    // may still be going (until its thread is joined): `to` waits for the next attach.
    void seek(std::int64_t from, std::int64_t to);

    // The audio output of a run in virtual time: the card's output pulled in step with the
    // clock, into the WAV file and the video when they are asked for.
    machine::AudioOut& virtualTimeAudio();

    // A line of the front end's own for the trace, such as the pictures a window showed; from
    // any thread, during the run or after it.
    void trace(const machine::TraceEvent& event);

    // After the run: finishes every output, the frames and files it wrote reaching the disk
    // together, and returns how the run ends: exitCode, the signal's code after a stop signal,
    // or kOutputFailedExitCode after a failure (its message written to standard error).
    int finish(machine::Machine& m, int exitCode);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace frontend
