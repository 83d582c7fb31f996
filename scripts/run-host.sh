#!/usr/bin/env bash
# The reference host in one command: on a fresh Debian 12 machine it installs
# what is needed, builds the library and the host (Release), starts the
# project's X server when no DISPLAY is set, runs the host through its tour
# of the game data and leaves the screenshots and the library's log in a
# folder, then stops the server it started.
#
#   scripts/run-host.sh [--output DIR] [HOST OPTIONS...]
#
# DIR defaults to ./host-output. Every other option goes to the host
# (see `orvane_host --help`: --mode WxH, --fullscreen, --frames N,
# --seconds S, --script test, ...).
#
# Environment: BUILD_DIR (default ./build-host), JOBS (default: processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
output=host-output
args=()
while (($#)); do
    case $1 in
    --output) [[ $# -ge 2 ]] || { echo "run-host.sh: --output needs a folder" >&2; exit 2; }
        output=$2; shift 2 ;;
    --output=*) output=${1#--output=}; shift ;;
    *) args+=("$1"); shift ;;
    esac
done
output=$(mkdir -p "$output" && cd "$output" && pwd)
build=${BUILD_DIR:-$root/build-host}
jobs=${JOBS:-$(nproc)}

"$root/scripts/install-deps.sh" host

echo "== build ($build)"
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_BENCHMARKS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target orvane_gl orvane_host

state=$build/xserver
if [[ -z ${DISPLAY:-} ]]; then
    "$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true
    eval "export $("$root/scripts/xserver.sh" start "$state")"
    trap '"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
    echo "== X server $(cat "$state/kind") on $DISPLAY"
fi

echo "== host"
"$build/orvane_host" --library "$build/liborvane_gl.so" --output "$output" "${args[@]}"
echo "== screenshots and ogllog.txt in $output"
