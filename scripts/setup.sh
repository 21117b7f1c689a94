#!/bin/sh
# Installs the Debian packages ntcarn needs, when any is missing; does nothing when all are there.
# Runs apt-get as root, or through sudo.
#
#   scripts/setup.sh           what building and running the show needs
#   scripts/setup.sh --tests   that, and what the tests need besides: a reference tracker player,
#                              libsndfile for reading sound files back, FFTW for comparing
#                              renders, libswscale for reading recorded video back, game
#                              packages whose tracker modules the music accuracy test plays,
#                              and clang with libFuzzer for the fuzzers
#   scripts/setup.sh --web     that, and what the browser version needs: emscripten to build it
#                              (scripts/build-web.sh), Chromium and node with npm to test it
#   scripts/setup.sh --bench   that, and what the live benchmark runs the window in: a virtual X
#                              display with a window manager, a sound server with a null sink;
#                              xmp, the second reference the render benchmark times; and
#                              ffmpeg, which the record benchmark encodes captures with beside it
#   scripts/setup.sh --ci      what CI needs besides the tests' and the browser's packages:
#                              ccache, which the builds share, clang-format for the formatting
#                              check, and lintian, appstream and desktop-file-utils for checking
#                              the Debian package, its software catalogue entry and desktop entry
set -eu

packages="build-essential cmake pkg-config libsdl2-dev libpng-dev libcli11-dev libavformat-dev
libavcodec-dev libswresample-dev libavutil-dev libncurses-dev libsixel-dev"
test_packages="googletest libgtest-dev libgmock-dev libsndfile1-dev openmpt123 libfftw3-dev
libswscale-dev gl-117-data circuslinux-data tecnoballz-data clang libclang-rt-dev xvfb xdotool"

# npm comes with some builds of nodejs; Debian's own nodejs needs the npm package beside it.
web_packages="emscripten nodejs chromium"
command -v npm >/dev/null 2>&1 || web_packages="$web_packages npm"
bench_packages="xvfb openbox pulseaudio pulseaudio-utils xdotool python3 xmp ffmpeg"
ci_packages="ccache lintian clang-format appstream desktop-file-utils"

case "${1:-}" in
    "") ;;
    --tests) packages="$packages $test_packages" ;;
    --web) packages="$packages $web_packages" ;;
    --bench) packages="$packages $bench_packages" ;;
    --ci) packages="$packages $ci_packages" ;;
    *) echo "usage: scripts/setup.sh [--tests | --web | --bench | --ci]" >&2; exit 2 ;;
esac

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "setup: these packages are missing and installing them needs root:$missing" >&2
    exit 1
fi
# Another package manager (a background upgrade, a second terminal) may hold the lock: apt-get
# waits for it, up to five minutes, instead of failing at once; saying so first, since apt-get
# itself is quiet while it waits.
lock_minutes=5
apt_get="apt-get -o DPkg::Lock::Timeout=$((lock_minutes * 60))"
lock_held() {
    for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock; do
        inode=$(stat -c %i "$lock" 2>/dev/null) || continue
        awk -v inode="$inode" '{ n = split($6, id, ":"); if (id[n] == inode) found = 1 }
                               END { exit !found }' /proc/locks && return 0
    done
    return 1
}
say_if_locked() {
    if lock_held; then
        echo "setup: another package manager holds the lock; waiting for it, up to" \
            "$lock_minutes minutes" >&2
    fi
}
echo "setup: installing$missing"
say_if_locked
$as_root $apt_get update -qq
say_if_locked
DEBIAN_FRONTEND=noninteractive $as_root $apt_get install -y -qq --no-install-recommends $missing
