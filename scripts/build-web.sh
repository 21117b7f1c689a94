#!/bin/sh
# Builds the browser version into a folder of static files: the page, ntcarn.js and ntcarn.wasm
# with the bundled music.dat inside. Any static web server can serve the folder.
#
#   scripts/build-web.sh [SITE_DIR [BUILD_DIR]]     (default: build-web/site, build-web)
#
# NTCARN_PAGE_URL=https://HOST/PATH/ names the address the page will be served from: link
# previews (Open Graph, Twitter cards) want the poster at a whole address, which a page cannot
# know by itself; without it they name it beside the page (poster.png).
#
# Needs Debian's emscripten (scripts/setup.sh --web installs it).
set -eu
cd "$(dirname "$0")/.."
site="${1:-build-web/site}"
build="${2:-build-web}"
page_url="${NTCARN_PAGE_URL:-}"
case "$page_url" in
    "") ;;
    http://*/ | https://*/)
        # Written into the page as it is: nothing that would end its attribute or the edit.
        if printf '%s' "$page_url" | grep -q '["<>&|[:space:]\\]'; then
            echo "build-web: NTCARN_PAGE_URL holds a character a page's address may not: $page_url" >&2
            exit 2
        fi ;;
    *)
        echo "build-web: NTCARN_PAGE_URL must start with http:// or https:// and end with /: $page_url" >&2
        exit 2 ;;
esac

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
if [ -n "$page_url" ]; then
    sed -e "s|content=\"poster.png\"|content=\"${page_url}poster.png\"|" \
        -e "s|<meta property=\"og:type\" content=\"website\">|&\n<meta property=\"og:url\" content=\"${page_url}\">|" \
        src/frontend/web/page/index.html >"$site/index.html"
fi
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
