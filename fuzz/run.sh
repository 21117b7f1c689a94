#!/bin/sh
# Builds the fuzzers and runs each for SECONDS (default 60) on CORES cores (default 1), starting
# from the committed seeds and findings. With one core they take turns (2 x SECONDS in all); with
# more they run side by side (SECONDS in all), each on half the cores (libFuzzer's fork mode where
# a fuzzer has more than one). Stops with a non-zero status at the first crash, leak, undefined
# behaviour, timeout or loader refusal, which libFuzzer writes to BUILD_DIR/findings/. New inputs
# it keeps go to BUILD_DIR/corpus/, never into the committed folders.
#
#   fuzz/run.sh [SECONDS] [BUILD_DIR] [CORES]   (defaults 60, build-fuzz, 1)
#
# NTCARN_WERROR=ON in the environment makes compiler warnings errors, as in CI.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${2:-build-fuzz}"
cores="${3:-1}"
case "$seconds$cores" in
    *[!0-9]*) echo "fuzz/run.sh: SECONDS and CORES are whole numbers" >&2; exit 2 ;;
esac
if [ "$seconds" -lt 1 ] || [ "$cores" -lt 1 ]; then
    echo "fuzz/run.sh: SECONDS and CORES are at least 1" >&2
    exit 2
fi

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNTCARN_WERROR="${NTCARN_WERROR:-OFF}" >/dev/null
jobs=$cores
[ "$jobs" -ge 2 ] || jobs=2
cmake --build "$build" -j"$jobs"

each=$seconds perTarget=$((cores / 2))
[ "$perTarget" -ge 1 ] || perTarget=1

# fuzz TARGET: runs one fuzzer for $each seconds on $perTarget cores; its output goes to
# $build/TARGET.log.
fuzz() {
    target=$1
    mkdir -p "$build/corpus/$target" "$build/findings"
    kept=""
    for dir in "fuzz/corpus/$target" "fuzz/findings/$target"; do
        [ -d "$dir" ] && kept="$kept $dir"
    done
    parallel=""
    [ "$perTarget" -gt 1 ] && parallel="-fork=$perTarget"
    # One input plays two seconds on eleven cards at most: a minute per input means a hang.
    # shellcheck disable=SC2086 # the kept folders and the fork option are words of their own
    "$build/${target}_fuzzer" $parallel -max_total_time="$each" -timeout=60 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" "$build/corpus/$target" $kept \
        >"$build/$target.log" 2>&1
}

# report TARGET STATUS: the figures of a run that ended well, the log's end of one that did not.
report() {
    if [ "$2" -ne 0 ]; then
        tail -n 60 "$build/$1.log"
        echo "fuzz: $1 found a fault; the input is in $build/findings/ (log $build/$1.log)" >&2
        return 1
    fi
    # One process prints its final statistics; fork mode a running total, of which the last.
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' \
        "$build/$1.log" || grep -E '^#[0-9]+: cov' "$build/$1.log" | tail -n 1
}

if [ "$cores" -eq 1 ]; then
    for target in image convert; do
        echo "fuzz: $target for $each s"
        status=0
        fuzz "$target" || status=$?
        report "$target" "$status"
    done
else
    echo "fuzz: image and convert side by side for $each s, $perTarget core(s) each"
    fuzz image & image=$!
    fuzz convert & convert=$!
    imageStatus=0 convertStatus=0
    wait "$image" || imageStatus=$?
    wait "$convert" || convertStatus=$?
    failed=0
    report image "$imageStatus" || failed=1
    report convert "$convertStatus" || failed=1
    exit "$failed"
fi
