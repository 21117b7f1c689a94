#!/usr/bin/python3
"""The whole show in a real window, as a desktop user runs it, measured from outside.

Starts its own Xvfb (with openbox as window manager) and its own PulseAudio with a null sink,
records the sink's monitor, runs ntcarn in the window with --trace, and compares with a headless
run of the same show. Prints:

  cpu       share of one core: median over the show's seconds, and the worst scene
  pictures  pictures presented a second (from the window's trace)
  underruns audio callbacks that found too little mixed sound (from the window's trace)
  gaps      stretches of exact digital silence of 10 ms or more inside the recorded music
  latency   the host output's buffering as PulseAudio reports it, plus the program's own
  clock     drift of the window's retraces from the 70.0863 Hz clock: the ms of the last
            traced frame against the first, compared with frames / 70.0863 Hz
  length    the real run against the headless run's virtual length (the intro types at a
            random pace seeded from the clock, so the two differ by up to a second)
  cadence   from the window's present lines: the intervals between the pictures shown against
            the ideal (each show frame, 1/70.086 s, in exact motion; each refresh in smooth),
            their mean and spread; on a display refreshing --refresh times a second, the
            share of pictures seen at no refresh (dropped), at one, and at more than one
            (held longer), and how far the show moves from one refresh to the next in show
            frames (ideally 70.086 / refresh every time: its spread is the judder)

  bench/live/live_bench.py [--ntcarn build/ntcarn] [--load N] [--scale N | --window-size WxH]
                           [--look sharp|vga] [--motion exact|smooth] [--scene NAME]
                           [--refresh HZ] [--keep DIR] [--sdl SDL_HINT=VALUE ...]

--load N starts N CPU-bound processes beside the show. Needs Xvfb, openbox, pulseaudio,
pulseaudio-utils and xdotool (scripts/setup.sh --bench).
"""

import argparse
import glob
import json
import math
import os
import pty
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

RATE = 44100
GAP_MS = 10


def parse_args():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(os.path.dirname(here))
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--ntcarn", default=os.path.join(root, "build", "ntcarn"))
    p.add_argument("--music", default=os.path.join(root, "assets"),
                   help="folder holding music.dat (the run's current directory)")
    p.add_argument("--load", type=int, default=0, help="competing CPU-bound processes")
    p.add_argument("--scale", type=int, default=3)
    p.add_argument("--window-size", help="WxH instead of --scale (the screen is made to fit)")
    p.add_argument("--look", default="sharp", choices=["sharp", "vga"])
    p.add_argument("--motion", default="exact", choices=["exact", "smooth"])
    p.add_argument("--scene", help="one scene alone instead of the whole show")
    p.add_argument("--refresh", type=float, default=60.0,
                   help="the refresh rate of the display the cadence is judged on")
    p.add_argument("--keep", help="keep the recording, traces and CPU samples in this folder")
    p.add_argument("--sdl", action="append", default=[], metavar="NAME=VALUE",
                   help="an SDL hint for the window's run, e.g. SDL_FRAMEBUFFER_ACCELERATION=1 "
                   "to present through an OpenGL texture instead of the window surface")
    return p.parse_args()


class Stack:
    """Processes started here, stopped in reverse order by their own ids."""

    def __init__(self):
        self.procs = []

    def start(self, args, **kw):
        proc = subprocess.Popen(args, **kw)
        self.procs.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGINT if proc.args[0] == "parecord" else signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


def start_display(stack, env, size):
    read_fd, write_fd = os.pipe()
    stack.start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size + "x24",
                 "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        sys.exit("live_bench: Xvfb did not start")
    env["DISPLAY"] = ":" + number
    stack.start(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_sound(stack, env, work):
    run = os.path.join(work, "pulse")
    os.makedirs(run, mode=0o700)
    env.update(HOME=work, XDG_RUNTIME_DIR=work, PULSE_RUNTIME_PATH=run,
               PULSE_SERVER="unix:" + os.path.join(run, "native"))
    stack.start(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
                 "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=ntcarn",
                 "--log-target=stderr"], env=env, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0:
            return
        time.sleep(0.1)
    sys.exit("live_bench: PulseAudio did not start")


def read_trace(path):
    events = []
    if os.path.exists(path):
        with open(path) as f:
            events = [json.loads(line) for line in f if line.strip()]
    return events


def headless_run(args, work):
    trace = os.path.join(work, "headless.trace")
    wav = os.path.join(work, "headless.wav")
    subprocess.run([args.ntcarn, "--headless", "--seed", "1996", "--keys", "enter", "--trace",
                    trace, "--wav", wav] + scene_args(args), cwd=args.music,
                   stdout=subprocess.DEVNULL, check=True)
    return read_trace(trace), wav


RETRACE_HZ = 25175000 / 359200


def scene_args(args):
    return ["--scene", args.scene] if args.scene else []


def window_args(args):
    size = ["--window-size", args.window_size] if args.window_size else ["--scale",
                                                                            str(args.scale)]
    return size + ["--look", args.look, "--motion", args.motion] + scene_args(args)


def cadence(events, motion, refresh):
    """The figures of the pictures shown, from the trace's present lines, or None."""
    shown = [e for e in events if e["event"] == "present"]
    # The first second settles (the window opens, the first frames come); a seek or the end
    # would break the run of pictures, and none happens here.
    shown = [e for e in shown if e["ms"] >= shown[0]["ms"] + 1000] if shown else []
    if len(shown) < 10:
        return None
    times = [e["ms"] for e in shown]
    intervals = [b - a for a, b in zip(times, times[1:])]
    ideal = 1000 / (refresh if motion == "smooth" else RETRACE_HZ)
    # Where the show stands in each picture: the later frame less the earlier's share.
    at = [e["frame"] - 1 + e.get("count", 0) / 256 for e in shown]
    period = 1000 / refresh
    # A window without the display's vertical sync (and Xvfb has none) cannot know where the
    # refreshes fall: they are put half a refresh after the pictures' usual moment in the
    # refresh, their circular mean, so that a picture late or early by less than half a refresh
    # still makes its refresh.
    angle = [2 * math.pi * (t % period) / period for t in times]
    usual = math.atan2(sum(map(math.sin, angle)), sum(map(math.cos, angle))) * period / (2 * math.pi)
    first = times[0] - times[0] % period + usual % period + period / 2
    ticks = [first + n * period for n in range(int((times[-1] - first) / period))]
    seen, held, i, positions = [0] * len(shown), 0, 0, []
    for tick in ticks:
        while i + 1 < len(times) and times[i + 1] <= tick:
            i += 1
        seen[i] += 1
        positions.append(at[i])
    counted = seen[:-1]  # the last picture's time on screen is cut off
    steps = [b - a for a, b in zip(positions, positions[1:])]
    return {
        "pictures": len(shown),
        "mean": statistics.mean(intervals), "spread": statistics.pstdev(intervals),
        "ideal": ideal,
        "dropped": 100 * sum(1 for n in counted if n == 0) / len(counted),
        "once": 100 * sum(1 for n in counted if n == 1) / len(counted),
        "held": 100 * sum(1 for n in counted if n > 1) / len(counted),
        "step": statistics.mean(steps) if steps else 0,
        "step_spread": statistics.pstdev(steps) if steps else 0,
        "seconds": (times[-1] - times[0]) / 1000,
    }


def clock_drift(events):
    """(drift in ms, span in s) of the traced frames' real times against the retrace clock."""
    timed = [e for e in events if e["event"] in ("mode", "scene", "music-start", "music-stop")]
    if len(timed) < 2:
        return None
    first, last = timed[0], timed[-1]
    span_ms = last["ms"] - first["ms"]
    expected_ms = (last["frame"] - first["frame"]) * 1000 / RETRACE_HZ
    return span_ms - expected_ms, span_ms / 1000


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sink_latency_ms(env):
    """Buffer plus sink latency of the one playing stream, as PulseAudio reports it."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], env=env, capture_output=True,
                         text=True).stdout
    buffer = re.search(r"Buffer Latency: (\d+) usec", out)
    sink = re.search(r"Sink Latency: (\d+) usec", out)
    if not buffer or not sink:
        return None
    return (int(buffer.group(1)) + int(sink.group(1))) / 1000


def window_run(args, env, work):
    """Runs the show in the window; returns CPU samples, the end time and the trace."""
    trace = os.path.join(work, "window.trace")
    master, slave = pty.openpty()  # the closing panel is echoed only to a terminal
    launched = time.monotonic()
    proc = subprocess.Popen([args.ntcarn, "--seed", "1996", "--keys", "enter", "--trace",
                             trace] + window_args(args), cwd=args.music, env=env, stdout=slave,
                            stderr=subprocess.PIPE)
    os.close(slave)
    ended = threading.Event()

    def watch_output():
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                return
            if not chunk:
                return
            seen = (seen + chunk)[-64:]
            if b"\x1b[0m\n" in seen or b"\x1b[0m\r\n" in seen:
                ended.set()

    threading.Thread(target=watch_output, daemon=True).start()
    samples, latencies = [], []
    def show_over():
        # The window keeps the closing screen up (a key may go back into the show) and echoes the
        # panel when it closes: the trace's exit line says the show has ended. The trace is
        # written beside its name until the program ends, and takes the name then.
        for path in glob.glob(glob.escape(trace) + "*"):
            try:
                with open(path, "rb") as f:
                    f.seek(max(0, os.path.getsize(path) - 4096))
                    if b'"event": "exit"' in f.read():
                        return True
            except OSError:
                pass
        return False

    while proc.poll() is None and not ended.is_set() and not show_over():
        try:
            samples.append((time.monotonic() - launched, cpu_seconds(proc.pid)))
        except OSError:
            break
        if len(samples) % 20 == 10:
            latency = sink_latency_ms(env)
            if latency is not None:
                latencies.append(latency)
        ended.wait(0.5)
    end = time.monotonic() - launched
    # The window keeps the closing screen up until a key.
    # A scene alone ends on its own picture, and the window closes by itself.
    time.sleep(0.5)
    if proc.poll() is None:
        try:
            subprocess.run(["xdotool", "search", "--sync", "--name", "Nightcarnival",
                            "windowactivate", "--sync", "key", "space"], env=env,
                           capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            pass
    try:
        _, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
    os.close(master)
    return samples, end, read_trace(trace), latencies, proc.returncode, err.decode(errors="replace")


def scene_spans(events, end):
    """(name, start s, end s) for the setup screens and each scene, up to the show's end."""
    starts = [("melt+setup", 0.0)] + [(e["name"], e["ms"] / 1000) for e in events
                                      if e["event"] == "scene"]
    spans = []
    for i, (name, start) in enumerate(starts):
        stop = starts[i + 1][1] if i + 1 < len(starts) else end
        spans.append((name, start, stop))
    return spans


def cpu_figures(samples, spans):
    per_second = []
    for (t0, c0), (t1, c1) in zip(samples, samples[1:]):
        if t1 > t0:
            per_second.append((t0, t1, (c1 - c0) / (t1 - t0)))
    median = statistics.median(s for _, _, s in per_second) if per_second else 0
    worst = ("", 0.0)
    for name, start, stop in spans:
        inside = [(t0, t1, s) for t0, t1, s in per_second if t0 >= start and t1 <= stop]
        if not inside:
            continue
        share = sum((t1 - t0) * s for t0, t1, s in inside) / sum(t1 - t0 for t0, t1, _ in inside)
        if share > worst[1]:
            worst = (name, share)
    return median, worst


def silent_gaps(path):
    """Stretches of exact digital silence of GAP_MS or more between the first and the last
    sound of the recording: (count, longest ms, share of the music lost in them)."""
    with wave.open(path) as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            sys.exit("live_bench: %s is not 16-bit stereo" % path)
        rate = w.getframerate()
        data = w.readframes(w.getnframes())
    # Frames are 4 bytes; a run of zero bytes counts from the first whole frame inside it.
    nonzero = re.compile(rb"[^\x00]")
    first = nonzero.search(data)
    if not first:
        return 0, 0.0, 0.0, 0.0
    start = first.start() // 4 * 4
    stop = len(data)
    while stop > start and data[stop - 1] == 0:
        stop -= 1
    min_frames = rate * GAP_MS // 1000
    count, longest, lost = 0, 0, 0
    zeros = re.compile(rb"\x00{%d,}" % (min_frames * 4))
    for m in zeros.finditer(data, start, stop):
        frames = (m.end() - (m.start() + 3) // 4 * 4) // 4
        if frames >= min_frames:
            count += 1
            longest = max(longest, frames)
            lost += frames
    music_frames = (stop - start) / 4
    return count, longest * 1000 / rate, 100 * lost / music_frames, music_frames / rate


def main():
    args = parse_args()
    for tool in ("Xvfb", "openbox", "pulseaudio", "pactl", "parecord", "xdotool"):
        if not shutil.which(tool):
            sys.exit("live_bench: %s is missing (scripts/setup.sh --bench installs it)" % tool)
    if not os.access(args.ntcarn, os.X_OK):
        sys.exit("live_bench: no ntcarn at %s (build it first, or pass --ntcarn)" % args.ntcarn)
    args.ntcarn = os.path.abspath(args.ntcarn)
    work = tempfile.mkdtemp(prefix="ntcarn-live-")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "PULSE_"))}
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    for hint in args.sdl:
        name, _, value = hint.partition("=")
        if not name.startswith("SDL_"):
            sys.exit("live_bench: --sdl takes SDL_NAME=VALUE, not %s" % hint)
        env[name] = value
    stack = Stack()
    try:
        headless_events, headless_wav = headless_run(args, work)
        screen = "1280x1024"
        if args.window_size:
            w, h = (int(n) for n in args.window_size.split("x"))
            screen = "%dx%d" % (max(w, 1280), max(h, 1024))
        start_display(stack, env, screen)
        start_sound(stack, env, work)
        recording = os.path.join(work, "window.wav")
        stack.start(["parecord", "--device=ntcarn.monitor", "--file-format=wav",
                     "--format=s16le", "--rate=%d" % RATE, "--channels=2", recording], env=env)
        for _ in range(args.load):
            stack.start(["sh", "-c", "while :; do :; done"])
        load_before = os.getloadavg()[0]
        samples, end, events, latencies, code, err = window_run(args, env, work)
        load_after = os.getloadavg()[0]
        stack.stop_all()

        headless_exit = next(e["ms"] for e in headless_events if e["event"] == "exit") / 1000
        window_exit = next((e["ms"] / 1000 for e in events if e["event"] == "exit"), None)
        spans = scene_spans(events or headless_events, window_exit or end)
        median, worst = cpu_figures(samples, spans)
        pictures = next((e["count"] for e in events if e["event"] == "pictures"), None)
        underruns = max((e["count"] for e in events if e["event"] == "underrun"), default=0)
        gaps, longest, lost, music_s = silent_gaps(recording)
        ref_gaps, _, _, _ = silent_gaps(headless_wav)
        real = window_exit if window_exit is not None else end

        print("ntcarn live benchmark: %s, %s, %d competing processes%s" %
              (args.ntcarn, " ".join(window_args(args)), args.load,
               "".join(", " + h for h in args.sdl)))
        print("  load average      %.1f at start, %.1f at end" % (load_before, load_after))
        print("  exit code         %d%s" % (code, "" if not err.strip() else
                                            "; stderr: " + " | ".join(err.strip().splitlines())))
        print("  cpu               %.1f %% of a core median, worst scene %s %.1f %%" %
              (100 * median, worst[0], 100 * worst[1]))
        print("  pictures          %s" % ("%.1f a second" % (pictures / real) if pictures
                                          else "not reported"))
        print("  underruns         %s" % (underruns if events else "not reported"))
        print("  silent gaps       %d of >= %d ms in %.1f s of music, longest %.1f ms, %.2f %% "
              "lost (headless WAV: %d)" % (gaps, GAP_MS, music_s, longest, lost, ref_gaps))
        if latencies:
            print("  host buffering    %.1f ms median (PulseAudio buffer + sink)" %
                  statistics.median(latencies))
        drift = clock_drift(events)
        if drift:
            print("  clock             %+.1f ms over %.1f s of retraces (%+.3f %%)" %
                  (drift[0], drift[1], 100 * drift[0] / (1000 * drift[1])))
        figures = cadence(events, args.motion, args.refresh)
        if figures:
            print("  cadence           %d pictures over %.1f s: every %.2f ms on average "
                  "(ideal %.2f), spread %.2f ms" %
                  (figures["pictures"], figures["seconds"], figures["mean"], figures["ideal"],
                   figures["spread"]))
            print("  at %g Hz           %.1f %% of the pictures dropped, %.1f %% seen once, "
                  "%.1f %% held longer; the show moves %.3f frames a refresh, spread %.3f" %
                  (args.refresh, figures["dropped"], figures["once"], figures["held"],
                   figures["step"], figures["step_spread"]))
        print("  length            real %.3f s%s, headless %.3f s: %+.2f %%" %
              (real, "" if window_exit is not None else " (panel seen, from launch)",
               headless_exit, 100 * (real - headless_exit) / headless_exit))
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for name in ("headless.trace", "window.trace", "window.wav"):
                if os.path.exists(os.path.join(work, name)):
                    shutil.copy(os.path.join(work, name), args.keep)
            with open(os.path.join(args.keep, "cpu.txt"), "w") as f:
                f.writelines("%.3f %.3f\n" % s for s in samples)
    finally:
        stack.stop_all()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
