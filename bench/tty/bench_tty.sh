#!/bin/sh
# Frames a second that `ntcarn --tty` draws in a tmux pane, bytes sent, and its CPU share, at two
# terminal sizes and on two scenes: the titles (a dot cloud over black: few cells change) and
# part three (a full-screen plasma: every cell changes every frame). tmux is the terminal here;
# its speed at taking the bytes, not the drawing, sets the rate.
#
#   bench/tty/bench_tty.sh [BUILD_DIR] [SECONDS]
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-20}
socket=ntcarn-tty-bench
work=$(mktemp -d)
trap 'tmux -L $socket kill-server 2>/dev/null; rm -rf "$work"' EXIT
cp "$root/assets/music.dat" "$work/"

echo "terminal  scene   frames/s  kB/frame  CPU share (user+system / wall)"
for size in 80x25 160x50; do
    for scene in titles part3; do
        columns=${size%x*}
        rows=${size#*x}
        # The stat line and the CPU times go to files: standard error is not the pane.
        tmux -L $socket new-session -d -x "$columns" -y "$rows" -c "$work" \
            "NTCARN_TTY_STATS=1 /usr/bin/time -f 'cpu %U %S %e' -o cpu.txt \
             timeout --foreground -s TERM $seconds '$build/ntcarn' --tty --scene $scene 2>stats.txt; \
             tmux -L $socket wait-for -S done"
        tmux -L $socket wait-for done
        tmux -L $socket kill-server 2>/dev/null || true
        awk -v size="$size" -v scene="$scene" '
            FNR == NR && /^tty:/ { frames = $2; wall = $6; bytes = $11 }
            FNR != NR && /^cpu/ { cpu = ($2 + $3) / $4 }
            END { printf "%-9s %-7s %8.1f  %8.1f  %5.1f %%\n", size, scene, frames / wall,
                  bytes / frames / 1000, cpu * 100 }' "$work/stats.txt" "$work/cpu.txt"
    done
done
