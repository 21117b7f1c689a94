#!/bin/sh
# Builds the fuzzers and runs each for SECONDS (default 60), starting from the committed seeds and
# findings. Stops with a non-zero status at the first crash, leak, undefined behaviour, timeout
# or loader refusal, which libFuzzer writes to BUILD_DIR/findings/. New inputs it keeps go to
# BUILD_DIR/corpus/, never into the committed folders.
#
#   fuzz/run.sh [SECONDS] [BUILD_DIR]   (default build-fuzz)
#
# NTCARN_WERROR=ON in the environment makes compiler warnings errors, as in CI.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${2:-build-fuzz}"

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNTCARN_WERROR="${NTCARN_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j2

for target in image convert; do
    mkdir -p "$build/corpus/$target" "$build/findings"
    echo "fuzz: $target for $seconds s"
    kept=""
    for dir in "fuzz/corpus/$target" "fuzz/findings/$target"; do
        [ -d "$dir" ] && kept="$kept $dir"
    done
    # One input plays two seconds on eleven cards: a minute per input means a hang.
    # shellcheck disable=SC2086 # the kept folders are words of their own
    if ! "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" "$build/corpus/$target" $kept \
        >"$build/$target.log" 2>&1; then
        tail -n 60 "$build/$target.log"
        echo "fuzz: $target found a fault; the input is in $build/findings/ (log $build/$target.log)" >&2
        exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' \
        "$build/$target.log"
done
