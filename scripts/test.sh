#!/usr/bin/env bash
# The project's whole test run, for a fresh Debian 12 machine or a developer's:
# installs what is needed, builds a normal and an AddressSanitizer +
# UndefinedBehaviorSanitizer configuration (and the 32- and 64-bit Windows
# libraries when scripts/test-win32.sh is present), starts the project's X
# server, runs every test in each configuration, compares the reference host's
# logs and screenshots across the builds (scripts/compare-builds.sh), stops the
# server, and exits non-zero on any failure.
#
#   scripts/test.sh            build trees go to ./build/{release,asan,...}
#
# Environment: JOBS (parallel jobs, default: the number of processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
build=$root/build
state=$build/xserver

"$root/scripts/install-deps.sh"

configure_and_build() { # name, cmake options...
    local name=$1
    shift
    echo "== build $name"
    cmake -S "$root" -B "$build/$name" "$@" >"$build/$name.configure.log" 2>&1 ||
        { cat "$build/$name.configure.log"; return 1; }
    cmake --build "$build/$name" -j "$jobs"
}

mkdir -p "$build"
configure_and_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure_and_build asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_BENCHMARKS=OFF
# The library and host for 32-bit Linux: the 32-bit DLL's pixels are compared with its.
configure_and_build linux32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORV_TESTS=OFF -DORV_BENCHMARKS=OFF

"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true
eval "export $("$root/scripts/xserver.sh" start "$state")"
trap '"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
echo "== X server $(cat "$state/kind") on $DISPLAY"

failed=()
run_ctest() { # name, extra environment...
    local name=$1
    shift
    echo "== tests: $name"
    if ! env "$@" ctest --test-dir "$build/$name" -j "$jobs" --output-on-failure --timeout 300; then
        failed+=("$name")
    fi
}

# One closing line over every configuration, from CTest's own records of the
# last run in each tree.
summary() {
    local passed=0 failing=0 skipped=0 log
    for log in "$build"/{release,asan,win32,win64}/Testing/Temporary/LastTest.log; do
        [[ -f $log ]] || continue
        # A test passed by its output's pattern is logged with that reason instead.
        passed=$((passed + $(grep -c '^Test Passed\.\|^Required regular expression found' "$log" || true)))
        failing=$((failing + $(grep -c '^Test Failed\.' "$log" || true)))
        skipped=$((skipped + $(grep -c '^Skip regular expression found' "$log" || true)))
    done
    echo "tests: $passed passed, $failing failed, $skipped skipped"
}

run_ctest release
# Mesa keeps allocations for the life of the process; leak reports would be
# about the driver, not this library.
run_ctest asan ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if [[ -x $root/scripts/test-win32.sh ]]; then
    echo "== Windows libraries under Wine"
    "$root/scripts/test-win32.sh" i686 "$build/win32" || failed+=("win32")
    "$root/scripts/test-win32.sh" x86_64 "$build/win64" || failed+=("win64")
    echo "== the same host sessions on every build: logs and screenshots"
    "$root/scripts/compare-builds.sh" "$build/compare" "$build/release" "$build/win64" "$build/linux32" "$build/win32" ||
        failed+=("compare-builds")
fi

if ((${#failed[@]})); then
    echo "FAILED: ${failed[*]}"
    summary
    exit 1
fi
echo "All test configurations passed."
summary
