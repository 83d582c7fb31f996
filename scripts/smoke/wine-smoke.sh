#!/usr/bin/env bash
# Smoke check of the Wine half of the test rig: builds a tiny Win32 program
# with MinGW and runs it under Wine on the given X display. It needs a working
# GL context (llvmpipe through Wine's opengl32) and, unless the server is Xvfb,
# a real switch to 640x480 and back.
#
#   scripts/smoke/wine-smoke.sh WORK_DIR [--no-modes]
#
# DISPLAY must name the test X server (see scripts/xserver.sh). WORK_DIR holds
# the executable and the Wine prefix, so a second run skips the prefix setup.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ $# -lt 1 ]]; then
    echo "usage: ${0##*/} WORK_DIR [--no-modes]" >&2
    exit 2
fi
[[ -n ${DISPLAY:-} ]] || { echo "${0##*/}: error: DISPLAY is not set" >&2; exit 1; }
command -v i686-w64-mingw32-g++ >/dev/null ||
    { echo "${0##*/}: error: i686-w64-mingw32-g++ not found; run scripts/install-deps.sh win32" >&2; exit 1; }

work=$1
shift
mkdir -p "$work"

i686-w64-mingw32-g++ -std=c++20 -O2 -Wall -Wextra -Werror -static-libgcc -static-libstdc++ \
    -o "$work/wine_smoke.exe" "$here/wine_smoke.cpp" -lopengl32 -lgdi32 -luser32

# shellcheck source=/dev/null
source "$here/../wine-env.sh" "$work"
wine_prefix_init
status=0
wine "$work/wine_smoke.exe" "$@" || status=$?
wineserver -w
exit "$status"
