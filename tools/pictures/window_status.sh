#!/bin/sh
# The window with its status line in the title: part two, paused, under a window manager on a
# virtual display. Writes docs/pictures/window-status.png.
#
#   tools/pictures/window_status.sh [BUILD_DIR]      (needs Xvfb, openbox, xdotool, imagemagick)
set -eu
cd "$(dirname "$0")/../.."
build="${1:-build}"
root="$(pwd)"
display=":$((90 + $$ % 100))"
Xvfb "$display" -screen 0 1280x900x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $show $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display"
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
cd assets
SDL_AUDIODRIVER=dummy "$root/$build/ntcarn" --seed 1996 --start-at 0:46 --status \
    --window-size 800x600 >/dev/null 2>&1 &
show=$!
window="$(xdotool search --sync --name Nightcarnival | head -n 1)"
xdotool windowactivate --sync "$window"
sleep 0.5
xdotool key space
sleep 0.5
import -frame -window "$window" "$root/docs/pictures/window-status.png"
xdotool key q
wait "$show" || true
echo "window_status: docs/pictures/window-status.png"
