#!/bin/sh
# Makes the page's poster (src/frontend/web/page/poster.png): the title logo as the program's own
# headless capture draws it, the frame shown before the visitor's click and in link previews.
# Rerun after a change to the titles; the output is committed.
#
#   scripts/make-poster.sh [NTCARN]        (default: build/ntcarn)
set -eu
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/ntcarn}")"
# The titles with the logo whole and its sparkles lit, in the run of seed 1996.
frame=2700
if [ ! -x "$program" ]; then
    echo "make-poster: $program is not a built ntcarn; build it first (see README)" >&2
    exit 1
fi
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
(cd assets && "$program" --headless --seed 1996 --frames "$frame" --capture "$folder" >/dev/null)
cp "$folder/frame-00$frame.png" src/frontend/web/page/poster.png
echo "make-poster: src/frontend/web/page/poster.png, $(wc -c <src/frontend/web/page/poster.png) bytes"
