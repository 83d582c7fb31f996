#!/usr/bin/env bash
# Builds a Windows library and its tests with a MinGW-w64 cross compiler and
# runs the tests under Wine, through CTest, on the X server named by DISPLAY
# (scripts/xserver.sh starts the project's one).
#
#   scripts/test-win32.sh [i686|x86_64] [BUILD_DIR]
#
# i686 (the default) is the 32-bit DLL, built into ./build/win32 and run by
# 32-bit Wine; x86_64 the 64-bit DLL, built into ./build/win64 and run by
# wine64. scripts/compare-builds.sh then compares the reference host's logs and
# screenshots on these builds and the Linux ones.
#
# The Wine prefix lives in BUILD_DIR/wineprefix and is made once. Wine's own
# messages are off (WINEDEBUG=-all) and its server is shut down at the end.
# Environment: JOBS (parallel jobs, default: the number of processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
arch=i686
if [[ ${1:-} == i686 || ${1:-} == x86_64 ]]; then
    arch=$1
    shift
fi
# Per architecture: default build tree, toolchain file, Wine prefix kind.
case $arch in
i686) name=win32 wine_arch=win32 ;;
x86_64) name=win64 wine_arch=win64 ;;
esac
build=$(mkdir -p "${1:-$root/build/$name}" && cd "${1:-$root/build/$name}" && pwd)
jobs=${JOBS:-$(nproc)}

[[ -n ${DISPLAY:-} ]] || { echo "test-win32.sh: error: DISPLAY is not set (start scripts/xserver.sh)" >&2; exit 1; }
command -v "$arch-w64-mingw32-g++-posix" >/dev/null ||
    { echo "test-win32.sh: error: MinGW-w64 $arch not found; run scripts/install-deps.sh $name" >&2; exit 1; }

echo "== build $name"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BENCHMARKS=OFF -DORV_WERROR=ON >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs"

# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh" "$build" "$wine_arch"
wine_prefix_init
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# A persistent server for the whole run, instead of one started and stopped
# around every test process.
wineserver -p

echo "== tests: $name (Wine)"
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 || status=$?
wineserver -k >/dev/null 2>&1 || true
wineserver -w || true
exit "$status"
