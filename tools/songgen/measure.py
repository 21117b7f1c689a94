#!/usr/bin/python3
"""Measures the song's mix: renders the S3M copy with openmpt123 and prints the peak, the RMS and
a rough spectrum per section of the show, as the project's mixer would hear them.

    ntcarn-songgen --s3m song.s3m && tools/songgen/measure.py song.s3m [openmpt123 options]

Options after the file go to openmpt123; "--filter 1 --ramping 0" hears it as a mixer without
interpolation or volume ramps would.

openmpt123 pans and scales its channels; a full-scale channel at volume 64 comes out with
L + R = 0.445 (measured with a looped full-scale square). Scaling L + R back by 0.992 / 0.445
gives the plain sum of all channels at volume / 64 each, the worst case of a mixer that adds
them: a peak below 1.0 there cannot clip.
"""
import array
import math
import os
import subprocess
import sys
import tempfile

RATE = 44100
TO_CHANNEL_SUM = 0.992 / 0.445
# Where the show's scenes begin, in seconds of the song.
SECTIONS = [("titles", 0.0), ("paintings", 12.41), ("greetings", 53.79), ("credits", 78.62),
            ("closing", 86.90)]


def render(path, player_options):
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "song.s3m")
        with open(path, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        subprocess.run(["openmpt123", "--render", "--output-type", "raw", "--float",
                        "--samplerate", str(RATE)] + player_options + [copy],
                       check=True, capture_output=True)
        samples = array.array("f")
        with open(copy + ".raw", "rb") as raw:
            samples.frombytes(raw.read())
    return [(samples[i] + samples[i + 1]) * TO_CHANNEL_SUM for i in range(0, len(samples), 2)]


def db(x):
    return 20 * math.log10(x + 1e-12)


def one_pole_low_pass(signal, cutoff_hz):
    a = math.exp(-2 * math.pi * cutoff_hz / RATE)
    y, out = 0.0, []
    for x in signal:
        y = (1 - a) * x + a * y
        out.append(y)
    return out


def main():
    mix = render(sys.argv[1], sys.argv[2:])
    seconds = len(mix) / RATE
    print("length %.2f s, peak %.2f dBFS" % (seconds, db(max(map(abs, mix)))))
    below = {hz: one_pole_low_pass(mix, hz) for hz in (150, 2000, 6000)}
    bounds = [t for _, t in SECTIONS[1:]] + [seconds]
    for (name, start), end in zip(SECTIONS, bounds):
        first, last = int(start * RATE), int(end * RATE)

        def rms(signal):
            return math.sqrt(sum(v * v for v in signal[first:last]) / (last - first))

        total, low, mid, high = rms(mix), rms(below[150]), rms(below[2000]), rms(below[6000])
        bands = [low, math.sqrt(max(mid**2 - low**2, 0)), math.sqrt(max(high**2 - mid**2, 0)),
                 math.sqrt(max(total**2 - high**2, 0))]
        print("%-9s %5.1f-%5.1f s  peak %6.2f  RMS %6.2f dBFS  bands <150 Hz %5.1f  -2k %5.1f  "
              "-6k %5.1f  above %5.1f" % (name, start, end, db(max(map(abs, mix[first:last]))),
                                          db(total), *map(db, bands)))


if __name__ == "__main__":
    main()
