#!/bin/sh
# Builds the browser version into a folder of static files: the page, ntcarn.js and ntcarn.wasm
# with the bundled music.dat inside. Any static web server can serve the folder.
#
#   scripts/build-web.sh [SITE_DIR [BUILD_DIR]]     (default: build-web/site, build-web)
#
# Needs Debian's emscripten (scripts/setup.sh --web installs it).
set -eu
cd "$(dirname "$0")/.."
site="${1:-build-web/site}"
build="${2:-build-web}"

if ! command -v emcmake >/dev/null 2>&1; then
    echo "build-web: emscripten is missing; run scripts/setup.sh --web first" >&2
    exit 1
fi
# Debian's emscripten runs its JavaScript tools on the system's node, with Debian's modules.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
# emscripten builds its C and C++ libraries into its cache on first use; a user who cannot write
# the system's cache gets one of their own.
if [ -z "${EM_CACHE:-}" ] && [ ! -w "$(em-config CACHE 2>/dev/null | tail -n 1)" ]; then
    export EM_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/emscripten"
fi

# Reproducible: the show's build report names each module's build date and time, and a build of a
# commit gives that commit's time, so that two builds of one commit are the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
fi
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-0}"

launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release $launcher >/dev/null
cmake --build "$build" -j2

mkdir -p "$site"
# The page's own files: the page, its stylesheet, scripts, sound worklet and poster.
page_files="index.html ntcarn.css ntcarn-page.js ntcarn-controls.js ntcarn-worklet.js poster.png"
cp "$build"/ntcarn.js "$build"/ntcarn.wasm "$site/"
for f in $page_files; do
    cp "src/frontend/web/page/$f" "$site/"
done
# Each file also gzip-compressed beside it (no name or time inside), for servers that send a
# file's .gz to browsers that take gzip (nginx's gzip_static, for one).
echo "build-web: the page is in $site:"
total=0
for name in $page_files ntcarn.js ntcarn.wasm; do
    f="$site/$name"
    gzip -9nc "$f" >"$f.gz"
    printf '  %-28s %8d bytes, %8d gzip\n' "$name" "$(wc -c <"$f")" "$(wc -c <"$f.gz")"
    total=$((total + $(wc -c <"$f.gz")))
done
printf '  %-28s %8s        %8d gzip\n' "the whole page" "" "$total"
