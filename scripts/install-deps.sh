#!/usr/bin/env bash
# Installs what a task needs to build and test the library on Debian 12, by
# profile:
#
#   scripts/install-deps.sh [PROFILE...]     default: test
#
#   host     build the Linux library and the reference host, and run it on
#            the project's X server (scripts/run-host.sh)
#   win32    cross-build the 32-bit Windows library with MinGW-w64 and run it
#            under 32-bit Wine (scripts/test-win32.sh)
#   win64    the same for the 64-bit Windows library under wine64
#            (scripts/test-win32.sh x86_64)
#   linux32  build the library and the host for 32-bit Linux
#            (cmake/linux-i686.cmake), whose screenshots the 32-bit DLL's are
#            compared with (scripts/compare-builds.sh)
#   package  build the Debian packages and the Windows zip of both DLLs (scripts/package.sh)
#   bench    build and run the benchmarks (scripts/bench.sh)
#   fuzz     build and run the fuzz targets with clang (scripts/fuzz.sh)
#   test     everything the project's test command needs (scripts/test.sh):
#            host, win32, win64, linux32, package and fuzz,
#            GoogleTest/Benchmark, clang, and lavapipe (for zink)
#
# Runs as root, or through sudo when it exists. Safe to run again: when every
# package is already installed it returns without touching apt.
set -euo pipefail

# One list per profile, so that whoever needs a new package appends it where
# it belongs.
#  - xcvt provides cvt, which scripts/xserver.sh uses for the modelines.
#  - x11-utils provides xdpyinfo, used to wait for the X server.
#  - clang with its runtime (libFuzzer, sanitizers) builds the fuzz targets.
#  - The :i386 libraries are what Wine's 32-bit X11 and OpenGL drivers load at
#    run time (GL through Mesa llvmpipe, RandR for mode switches); without
#    them wine32 starts but has no GL and only one display mode. wine64 loads
#    the same libraries of the native architecture.
#  - openbox is the window manager that one test starts on the project's X
#    server for itself, to cover the screen through the EWMH full-screen state.
#  - googletest ships the GoogleTest sources that the Windows test build
#    compiles; dpkg-dev provides dpkg-buildflags and dpkg-shlibdeps.
#  - libz-mingw-w64-dev is zlib for both MinGW targets, linked statically
#    into the DLLs (the capture's chunks) and the Windows host programs.
#  - mesa-vulkan-drivers provides lavapipe, the Vulkan driver under zink, one
#    of the GL drivers the test command runs the suite on besides llvmpipe
#    (softpipe comes with libgl1-mesa-dri).
BUILD_PACKAGES="build-essential cmake pkg-config ca-certificates
libx11-dev libxrandr-dev libgl1-mesa-dev libglu1-mesa-dev zlib1g-dev"
HOST_PACKAGES="$BUILD_PACKAGES libgl1-mesa-dri mesa-utils
xserver-xorg-core xserver-xorg-video-dummy xvfb x11-xserver-utils x11-utils xauth xcvt
libpng-dev zlib1g-dev freedoom libirrlicht-doc"
WIN32_PACKAGES="cmake googletest g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386
libgl1:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libxrandr2:i386 libxrender1:i386
libxi6:i386 libxcursor1:i386 libxinerama1:i386 libxcomposite1:i386 libxfixes3:i386
libxxf86vm1:i386"
WIN64_PACKAGES="cmake googletest g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64
libgl1 libgl1-mesa-dri libglx-mesa0 libxrandr2 libxrender1 libxi6 libxcursor1 libxinerama1 libxcomposite1
libxfixes3 libxxf86vm1"
LINUX32_PACKAGES="g++-multilib libx11-dev:i386 libxrandr-dev:i386 libgl-dev:i386 libglu1-mesa-dev:i386
libpng-dev:i386 zlib1g-dev:i386"
PACKAGE_PACKAGES="$BUILD_PACKAGES zlib1g-dev g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64-posix
binutils-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev lintian"
BENCH_PACKAGES="$HOST_PACKAGES libbenchmark-dev"
FUZZ_PACKAGES="$HOST_PACKAGES clang libclang-rt-14-dev"
TEST_PACKAGES="$HOST_PACKAGES $WIN32_PACKAGES $WIN64_PACKAGES $LINUX32_PACKAGES $PACKAGE_PACKAGES $FUZZ_PACKAGES git
googletest libgtest-dev libgmock-dev libbenchmark-dev clang openbox mesa-vulkan-drivers"

die() {
    echo "install-deps.sh: error: $*" >&2
    exit 1
}

# Prints the packages from $PACKAGES that dpkg does not show as installed.
# A plain name means the native architecture (or "all"), as it does for apt;
# dpkg-query alone would also accept an installed :i386 copy.
missing_packages() {
    local native pkg name want line ok
    native=$(dpkg --print-architecture)
    for pkg in $PACKAGES; do
        name=${pkg%%:*}
        want=$native
        [[ $pkg == *:* ]] && want=${pkg#*:}
        ok=no
        while read -r line; do
            case $line in
            "installed $want" | "installed all") ok=yes ;;
            esac
        done < <(dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$name" 2>/dev/null || true)
        [[ $ok == yes ]] || echo "$pkg"
    done
}

command -v dpkg-query >/dev/null 2>&1 || die "this script is for Debian (dpkg-query not found)"

profiles=("$@")
((${#profiles[@]})) || profiles=(test)
PACKAGES=
for profile in "${profiles[@]}"; do
    case $profile in
    host) PACKAGES+=" $HOST_PACKAGES" ;;
    win32) PACKAGES+=" $WIN32_PACKAGES" ;;
    win64) PACKAGES+=" $WIN64_PACKAGES" ;;
    linux32) PACKAGES+=" $LINUX32_PACKAGES" ;;
    package) PACKAGES+=" $PACKAGE_PACKAGES" ;;
    bench) PACKAGES+=" $BENCH_PACKAGES" ;;
    fuzz) PACKAGES+=" $FUZZ_PACKAGES" ;;
    test) PACKAGES+=" $TEST_PACKAGES" ;;
    *) die "unknown profile '$profile' (host, win32, win64, linux32, package, bench, fuzz or test)" ;;
    esac
done
PACKAGES=$(tr ' ' '\n' <<<"$PACKAGES" | grep -v '^$' | sort -u | tr '\n' ' ')

missing=$(missing_packages | tr '\n' ' ')
missing=${missing% }
if [[ -z $missing ]]; then
    echo "install-deps.sh: all packages of ${profiles[*]} are installed"
    exit 0
fi

as_root=()
if [[ $(id -u) != 0 ]]; then
    command -v sudo >/dev/null 2>&1 || die "must run as root (sudo not found); missing: $missing"
    as_root=(sudo)
fi

echo "install-deps.sh: installing: $missing"
if [[ $PACKAGES == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update
# shellcheck disable=SC2086  # the list is split on purpose
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends $PACKAGES

missing=$(missing_packages | tr '\n' ' ')
missing=${missing% }
[[ -z $missing ]] || die "still missing after apt-get install: $missing"
echo "install-deps.sh: done"
