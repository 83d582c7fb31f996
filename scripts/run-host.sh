#!/usr/bin/env bash
# The reference host in one command: on a fresh Debian 12 machine it installs
# what is needed, builds the library and the host (Release), starts the
# project's X server when no DISPLAY is set, runs the host through its tour
# of the game data and leaves the screenshots and the library's log in a
# folder, then stops the server it started.
#
#   scripts/run-host.sh [--windows] [--output DIR] [HOST OPTIONS...]
#
# DIR defaults to ./host-output. Every other option goes to the host
# (see `orvane_host --help`: --mode WxH, --fullscreen, --frames N,
# --seconds S, --script test, ...). --windows cross-builds the 32-bit
# Windows DLL and host with MinGW-w64 instead and runs them under Wine, in a
# Wine prefix of the build tree's own.
#
# Environment: BUILD_DIR (default ./build-host, or ./build-host-win32 with
# --windows), JOBS (default: processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=host-output
windows=no
args=()
while (($#)); do
    case $1 in
    --windows) windows=yes; shift ;;
    --output) [[ $# -ge 2 ]] || { echo "run-host.sh: --output needs a folder" >&2; exit 2; }
        output=$2; shift 2 ;;
    --output=*) output=${1#--output=}; shift ;;
    *) args+=("$1"); shift ;;
    esac
done
output=$(mkdir -p "$output" && cd "$output" && pwd)
jobs=${JOBS:-$(nproc)}
cross=()
if [[ $windows == yes ]]; then
    build=${BUILD_DIR:-$root/build-host-win32}
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake")
    "$root/scripts/install-deps.sh" host win32
else
    build=${BUILD_DIR:-$root/build-host}
    "$root/scripts/install-deps.sh" host
fi

echo "== build ($build)"
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_BENCHMARKS=OFF "${cross[@]}" \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target orvane_gl orvane_host

state=$build/xserver
if [[ -z ${DISPLAY:-} ]]; then
    "$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true
    eval "export $("$root/scripts/xserver.sh" start "$state")"
    trap '"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
    echo "== X server $(cat "$state/kind") on $DISPLAY"
fi

echo "== host"
if [[ $windows == yes ]]; then
    # shellcheck source=scripts/wine-env.sh
    source "$root/scripts/wine-env.sh" "$build"
    wine_prefix_init
    status=0
    wine "$build/orvane_host.exe" --output "Z:$output" "${args[@]}" || status=$?
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w || true
    ((status == 0)) || exit "$status"
else
    "$build/orvane_host" --library "$build/liborvane_gl.so" --output "$output" "${args[@]}"
fi
echo "== screenshots and ogllog.txt in $output"
