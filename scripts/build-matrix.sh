#!/usr/bin/env bash
# Compiles the whole tree (library, tests, benchmarks, reference host) with
# warnings as errors and Debian's hardening flags (dpkg-buildflags with
# hardening=+all: -D_FORTIFY_SOURCE=2, -fstack-protector-strong,
# -Wformat-security, relro and bindnow), once per compiler and build type.
# Compile only: the tests of these trees are not run.
#
#   scripts/build-matrix.sh [CONFIG...]    CONFIG: COMPILER-BUILDTYPE, e.g. clang-Release
#
# COMPILER is gcc or clang, BUILDTYPE one of Debug, Release, RelWithDebInfo,
# MinSizeRel; with no CONFIG, every pair. Build trees go to
# ./build/matrix/CONFIG, their logs beside them. Exits non-zero when any
# configuration fails, after trying them all.
#
# Environment: JOBS (parallel jobs, default: the number of processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
out=$root/build/matrix

configs=("$@")
if ((${#configs[@]} == 0)); then
    for compiler in gcc clang; do
        for type in Debug Release RelWithDebInfo MinSizeRel; do
            configs+=("$compiler-$type")
        done
    done
fi

command -v dpkg-buildflags >/dev/null ||
    { echo "build-matrix.sh: error: dpkg-buildflags not found; run scripts/install-deps.sh test" >&2; exit 1; }
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cppflags=$(flags CPPFLAGS)
cflags="$(flags CFLAGS) $cppflags"
cxxflags="$(flags CXXFLAGS) $cppflags"
ldflags=$(flags LDFLAGS)

mkdir -p "$out"
failed=()
for config in "${configs[@]}"; do
    compiler=${config%%-*}
    type=${config#*-}
    case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
    *) echo "build-matrix.sh: error: unknown compiler in '$config' (gcc or clang)" >&2; exit 2 ;;
    esac
    case $type in
    Debug | Release | RelWithDebInfo | MinSizeRel) ;;
    *) echo "build-matrix.sh: error: unknown build type in '$config'" >&2; exit 2 ;;
    esac
    command -v "$cxx" >/dev/null ||
        { echo "build-matrix.sh: error: $cxx not found; run scripts/install-deps.sh test" >&2; exit 1; }
    echo "== build $config (hardening flags, warnings as errors)"
    tree=$out/$config
    log=$out/$config.log
    if cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE="$type" -DORV_WERROR=ON \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
        -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >"$log" 2>&1 &&
        cmake --build "$tree" -j "$jobs" >>"$log" 2>&1; then
        # Any diagnostic at all counts, not only those -Werror stops at.
        if grep -E ': (warning|error):' "$log"; then
            failed+=("$config")
        fi
    else
        grep -E ': (warning|error):|Error' "$log" | head -40 || tail -40 "$log"
        failed+=("$config")
    fi
done

if ((${#failed[@]})); then
    echo "build-matrix.sh: FAILED: ${failed[*]} (logs in $out)"
    exit 1
fi
echo "build-matrix.sh: ${#configs[@]} configurations built without a warning"
