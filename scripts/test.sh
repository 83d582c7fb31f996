#!/usr/bin/env bash
# The project's whole test run, for a fresh Debian 12 machine or a developer's:
# installs what is needed, builds a normal and an AddressSanitizer +
# UndefinedBehaviorSanitizer configuration (and the 32- and 64-bit Windows
# libraries when scripts/test-win32.sh is present), all with warnings as
# errors, compiles the whole tree once more with GCC and clang under Debian's
# hardening flags (scripts/build-matrix.sh), starts the project's X server,
# runs every test in each configuration, checks that the tests left nothing in
# their temporary directory, compares the reference host's logs and
# screenshots across the builds (scripts/compare-builds.sh), stops the server,
# builds the packages (scripts/package.sh, with lintian) and exits non-zero on
# any failure.
#
#   scripts/test.sh                 build trees go to ./build/{release,asan,...}
#   scripts/test.sh --driver NAME   only the release tree, its suite run on
#                                   Mesa's GL driver NAME: llvmpipe, softpipe
#                                   or zink (over lavapipe, Vulkan)
#
# The whole run also runs the release suite on softpipe and on zink, after
# the one on llvmpipe (the default driver): tests that need what a driver
# lacks skip, naming it.
#
# Environment: JOBS (parallel jobs, default: the number of processors);
# FUZZ_SECONDS (how long each fuzz target runs, default 30); DRIVERS (the
# other drivers of the whole run, default "softpipe zink"; empty for none).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
build=$root/build
state=$build/xserver

only_driver=
case ${1:-} in
--driver)
    only_driver=${2:-}
    [[ $only_driver == llvmpipe || $only_driver == softpipe || $only_driver == zink ]] ||
        { echo "test.sh: error: --driver takes llvmpipe, softpipe or zink" >&2; exit 2; }
    ;;
"") ;;
*) echo "usage: scripts/test.sh [--driver llvmpipe|softpipe|zink]" >&2; exit 2 ;;
esac
drivers=${DRIVERS-softpipe zink}

"$root/scripts/install-deps.sh" test

# The environment that has Mesa's GL take the driver NAME, as VAR=VALUE words.
# zink runs on lavapipe through Mesa's software window-system path, with a
# runtime directory of its own (it complains of a missing one).
driver_environment() { # name
    local icd
    case $1 in
    llvmpipe | softpipe) echo "GALLIUM_DRIVER=$1" ;;
    zink)
        icd=$(ls /usr/share/vulkan/icd.d/lvp_icd."$(uname -m)".json 2>/dev/null | head -1)
        [[ -n $icd ]] || { echo "test.sh: error: no lavapipe (mesa-vulkan-drivers) for zink" >&2; return 1; }
        mkdir -p "$build/zink.runtime"
        chmod 700 "$build/zink.runtime"
        echo "GALLIUM_DRIVER=zink LIBGL_ALWAYS_SOFTWARE=1 VK_ICD_FILENAMES=$icd XDG_RUNTIME_DIR=$build/zink.runtime"
        ;;
    esac
}

configure_and_build() { # name, cmake options...
    local name=$1
    shift
    echo "== build $name"
    cmake -S "$root" -B "$build/$name" "$@" >"$build/$name.configure.log" 2>&1 ||
        { cat "$build/$name.configure.log"; return 1; }
    cmake --build "$build/$name" -j "$jobs"
}

mkdir -p "$build"
rm -rf "$build/logs"
mkdir -p "$build/logs"
configure_and_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_WERROR=ON
if [[ -z $only_driver ]]; then
    configure_and_build asan -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_BENCHMARKS=OFF -DORV_WERROR=ON
    # The library and host for 32-bit Linux: the 32-bit DLL's pixels are compared with its.
    configure_and_build linux32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORV_TESTS=OFF -DORV_BENCHMARKS=OFF -DORV_WERROR=ON
    # Compile only: the optimiser's warnings of GCC at -O3 and clang's own.
    JOBS=$jobs "$root/scripts/build-matrix.sh" gcc-Release clang-RelWithDebInfo
fi

"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true
eval "export $("$root/scripts/xserver.sh" start "$state")"
trap '"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
echo "== X server $(cat "$state/kind") on $DISPLAY"

failed=()
# Every test keeps its files in a temporary directory of its own under TMPDIR
# (under Wine: the prefix's Temp folder) and removes it: a fresh TMPDIR per
# configuration must be empty afterwards.
expect_empty() { # name, directory...
    local name=$1 left
    shift
    # Wine's server keeps its socket folder (wine-XXXXXX) under TMPDIR.
    left=$(find "$@" -mindepth 1 -maxdepth 2 2>/dev/null | grep -Ev '/wine-[A-Za-z0-9]{6}(/|$)' | head -20 || true)
    if [[ -n $left ]]; then
        echo "== tests: $name left files in their temporary directory:"
        echo "$left"
        failed+=("$name-tmp")
    fi
}
# CTest's record of the last run in a tree, kept under the run's label.
keep_log() { # tree, label
    [[ -f $build/$1/Testing/Temporary/LastTest.log ]] &&
        cp "$build/$1/Testing/Temporary/LastTest.log" "$build/logs/$2.log"
    return 0
}
run_ctest() { # name [label], extra environment...
    local name=$1 label=$1
    shift
    if [[ ${1:-} != *=* && -n ${1:-} ]]; then
        label=$1
        shift
    fi
    local tmp=$build/$label.tmp
    echo "== tests: $label"
    rm -rf "$tmp"
    mkdir -p "$tmp"
    if ! env TMPDIR="$tmp" TEST_TMPDIR="$tmp" "$@" ctest --test-dir "$build/$name" -j "$jobs" --output-on-failure --timeout 300; then
        failed+=("$label")
    fi
    keep_log "$name" "$label"
    expect_empty "$label" "$tmp"
}
# The release suite on another GL driver.
run_on_driver() { # driver
    local environment
    if ! environment=$(driver_environment "$1"); then
        failed+=("release-$1")
        return
    fi
    # shellcheck disable=SC2086 # the environment's words are VAR=VALUE pairs
    run_ctest release "release-$1" $environment
}

# One closing line over every configuration, from CTest's own records of each run.
summary() {
    local passed=0 failing=0 skipped=0 log
    for log in "$build"/logs/*.log; do
        [[ -f $log ]] || continue
        # A test passed by its output's pattern is logged with that reason instead.
        passed=$((passed + $(grep -c '^Test Passed\.\|^Required regular expression found' "$log" || true)))
        failing=$((failing + $(grep -c '^Test Failed\.' "$log" || true)))
        skipped=$((skipped + $(grep -c '^Skip regular expression found' "$log" || true)))
    done
    echo "tests: $passed passed, $failing failed, $skipped skipped"
}

# The closing lines, and the exit status.
finish() {
    if ((${#failed[@]})); then
        echo "FAILED: ${failed[*]}"
        summary
        exit 1
    fi
    echo "All test configurations passed."
    summary
    exit 0
}

if [[ -n $only_driver ]]; then
    run_on_driver "$only_driver"
    finish
fi

run_ctest release
for driver in $drivers; do
    run_on_driver "$driver"
done
# Mesa keeps allocations for the life of the process; leak reports would be
# about the driver, not this library.
run_ctest asan ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

if [[ -x $root/scripts/test-win32.sh ]]; then
    for arch in i686:win32 x86_64:win64; do
        name=${arch#*:}
        echo "== Windows library under Wine: $name"
        rm -rf "$build/$name.tmp" "$build/$name"/wineprefix/drive_c/users/*/Temp/*
        mkdir -p "$build/$name.tmp"
        if ! TMPDIR=$build/$name.tmp "$root/scripts/test-win32.sh" "${arch%:*}" "$build/$name"; then
            failed+=("$name")
        fi
        keep_log "$name" "$name"
        expect_empty "$name" "$build/$name.tmp" "$build/$name"/wineprefix/drive_c/users/*/Temp
    done
    echo "== the same host sessions on every build: logs and screenshots"
    "$root/scripts/compare-builds.sh" "$build/compare" "$build/release" "$build/win64" "$build/linux32" "$build/win32" ||
        failed+=("compare-builds")
fi

echo "== packages (scripts/package.sh)"
if ! JOBS=$jobs "$root/scripts/package.sh" "$build/packages" >"$build/packages.log" 2>&1; then
    cat "$build/packages.log"
    failed+=("packages")
fi

# Every fuzz target for a short, bounded time; any finding fails the run.
if [[ -x $root/scripts/fuzz.sh ]]; then
    rm -rf "$build/fuzz.tmp"
    mkdir -p "$build/fuzz.tmp"
    if ! JOBS=$jobs TMPDIR=$build/fuzz.tmp "$root/scripts/fuzz.sh" --werror --seconds "${FUZZ_SECONDS:-30}"; then
        failed+=("fuzz")
    fi
    expect_empty fuzz "$build/fuzz.tmp"
fi

finish
