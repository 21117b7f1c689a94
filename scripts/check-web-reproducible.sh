#!/bin/sh
# Builds the page twice, in two build folders of different names, and compares the files: the
# same commit must give the same bytes wherever and whenever it is built. Prints how many bytes of
# each file differ and fails when any do.
#
#   scripts/check-web-reproducible.sh
set -eu
cd "$(dirname "$0")/.."
for copy in a b; do
    scripts/build-web.sh "build-web-$copy/site" "build-web-$copy" >/dev/null
done
status=0
for f in $(ls build-web-a/site | grep -v '\.gz$'); do
    differing=$(cmp -l "build-web-a/site/$f" "build-web-b/site/$f" | wc -l) || true
    if [ "$(wc -c <"build-web-a/site/$f")" != "$(wc -c <"build-web-b/site/$f")" ]; then
        echo "check-web-reproducible: $f: the two builds differ in size" >&2
        status=1
    elif [ "$differing" -ne 0 ]; then
        echo "check-web-reproducible: $f: $differing bytes differ" >&2
        status=1
    else
        echo "check-web-reproducible: $f: the same $(wc -c <"build-web-a/site/$f") bytes"
    fi
done
exit $status
