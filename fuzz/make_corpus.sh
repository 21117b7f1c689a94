#!/bin/sh
# Remakes the committed seed inputs (fuzz/corpus/convert and fuzz/corpus/image) from the
# converter's test files, using make_seeds from the fuzz build.
#
#   fuzz/make_corpus.sh [BUILD_DIR]   (default build-fuzz, configured as fuzz/run.sh does)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
cmake --build "$build" --target make_seeds
rm -rf fuzz/corpus
"$build/make_seeds" fuzz/corpus
ls -l fuzz/corpus/*
