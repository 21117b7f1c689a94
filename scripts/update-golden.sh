#!/bin/sh
# Accepts a change to the show's pictures or sound: reruns the golden-digest runs and rewrites
# tests/app/golden/ with what the program does now, then prints which blocks of frames (about a
# second each), end states and sound files changed.
#
#   scripts/update-golden.sh [BUILD_DIR]     (default: build; test_app must be built)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -x "$build/test_app" ]; then
    echo "update-golden: $build/test_app is missing; build it first (cmake --build $build --target test_app)" >&2
    exit 1
fi
NTCARN_GOLDEN_UPDATE=1 "$build/test_app" --gtest_filter='Runs/Golden.*' --gtest_brief=1 >/dev/null
if git diff --quiet -- tests/app/golden; then
    echo "update-golden: no frame and no sound changed"
else
    echo "update-golden: changed (was -, now +):"
    git diff -U0 --no-color -- tests/app/golden | grep -E '^(\+\+\+|[-+][a-z])' | sed 's|^+++ b/tests/app/golden/|== |'
fi
