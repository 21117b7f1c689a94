#!/bin/sh
# What `ntcarn --tty` sends to a terminal: frames a second, bytes a second and bytes a frame, and
# its CPU share, in a tmux pane, for two scenes (the titles: a dot cloud over black, few cells
# change; part three: a full-screen plasma, every cell changes every frame), two terminal sizes,
# true colour and 256 colours, without a budget and with --tty-rate budgets. The figures are the
# trace's frames-per-second and bytes-per-second lines, averaged after the first second.
#
#   bench/tty/bench_tty.sh [BUILD_DIR] [SECONDS]
#
# SIZES, SCENES, COLOURS and RATES (space-separated) choose fewer runs, such as RATES=250k.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-12}
# A tmux server and a folder of this run's own, so that two runs at once do not stop each other's
# panes; the server is gone after each pane, so stopping it at the end may find none, which is
# no failure of the benchmark.
socket=ntcarn-tty-bench-$$
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root/assets/music.dat" "$work/"

echo "terminal  scene   colours  budget      frames/s      kB/s  kB/frame  CPU share"
for size in ${SIZES:-80x25 200x60}; do
    for scene in ${SCENES:-titles part3}; do
        for colours in ${COLOURS:-true 256}; do
            for rate in ${RATES:-unlimited 1.2M 250k}; do
                columns=${size%x*}
                rows=${size#*x}
                rm -f "$work/trace.jsonl" "$work/cpu.txt"
                tmux -L "$socket" new-session -d -x "$columns" -y "$rows" -c "$work" \
                    "/usr/bin/time -f 'cpu %U %S %e' -o cpu.txt \
                     timeout --foreground -s TERM $seconds '$build/ntcarn' --tty --scene $scene \
                     --tty-colors $colours --tty-rate $rate --trace trace.jsonl 2>/dev/null; \
                     tmux -L $socket wait-for -S done"
                tmux -L "$socket" wait-for done
                tmux -L "$socket" kill-server 2>/dev/null || true
                awk -v size="$size" -v scene="$scene" -v colours="$colours" -v rate="$rate" '
                    FNR == NR && /frames-per-second/ { n++; if (n > 1) { f += $NF + 0; fs++ } }
                    FNR == NR && /bytes-per-second/ { m++; if (m > 1) { b += $NF + 0; bs++ } }
                    FNR != NR && /^cpu/ { cpu = ($2 + $3) / $4 }
                    END {
                        fps = fs ? f / fs : 0; bps = bs ? b / bs : 0
                        printf "%-9s %-7s %-8s %-9s %10.1f %9.0f %9.2f  %5.1f %%\n", size, scene,
                               colours, rate, fps, bps / 1000, fps ? bps / fps / 1000 : 0, cpu * 100
                    }' "$work/trace.jsonl" "$work/cpu.txt"
            done
        done
    done
done
