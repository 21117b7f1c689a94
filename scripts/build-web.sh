#!/bin/sh
# Builds the browser version into a folder of static files: the page, ntcarn.js and ntcarn.wasm
# with the bundled music.dat inside. Any static web server can serve the folder.
#
#   scripts/build-web.sh [SITE_DIR]     (default: build-web/site)
#
# Needs Debian's emscripten (scripts/setup.sh --web installs it).
set -eu
cd "$(dirname "$0")/.."
site="${1:-build-web/site}"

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

launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release $launcher >/dev/null
cmake --build build-web -j2

mkdir -p "$site"
cp build-web/ntcarn.js build-web/ntcarn.wasm src/frontend/web/page/index.html \
   src/frontend/web/page/ntcarn-page.js "$site/"
echo "build-web: the page is in $site:"
for f in "$site"/index.html "$site"/ntcarn-page.js "$site"/ntcarn.js "$site"/ntcarn.wasm; do
    printf '  %-28s %8d bytes, %8d gzip\n' "$(basename "$f")" "$(wc -c <"$f")" "$(gzip -9c "$f" | wc -c)"
done
