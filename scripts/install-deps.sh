#!/usr/bin/env bash
# Installs everything needed to build and test the library on Debian 12:
# the native and MinGW toolchains, GoogleTest/Benchmark, Mesa, the X servers
# the tests render into, and 32- and 64-bit Wine for the DLL tests.
#
# Runs as root, or through sudo when it exists. Safe to run again: when every
# package is already installed it returns without touching apt.
set -euo pipefail

# One list, so that whoever needs a new package appends it here.
#  - xcvt provides cvt, which scripts/xserver.sh uses for the modelines.
#  - x11-utils provides xdpyinfo, used to wait for the X server.
#  - The :i386 libraries are what Wine's 32-bit X11 and OpenGL drivers load at
#    run time (GL through Mesa llvmpipe, RandR for mode switches); without
#    them wine32 starts but has no GL and only one display mode.
#  - g++-multilib and the :i386 -dev packages build the library and host for
#    32-bit Linux (cmake/linux-i686.cmake), whose screenshots the 32-bit DLL's
#    are compared with.
PACKAGES="build-essential cmake pkg-config git ca-certificates
googletest libgtest-dev libgmock-dev libbenchmark-dev
libx11-dev libxrandr-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri mesa-utils
xserver-xorg-core xserver-xorg-video-dummy xvfb x11-xserver-utils x11-utils xauth xcvt
g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
g++-multilib libx11-dev:i386 libxrandr-dev:i386 libgl-dev:i386 libglu1-mesa-dev:i386
libpng-dev:i386 zlib1g-dev:i386
libgl1:i386 libgl1-mesa-dri:i386 libglx-mesa0:i386 libxrandr2:i386 libxrender1:i386
libxi6:i386 libxcursor1:i386 libxinerama1:i386 libxcomposite1:i386 libxfixes3:i386
libxxf86vm1:i386
libpng-dev zlib1g-dev freedoom libirrlicht-doc"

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

missing=$(missing_packages | tr '\n' ' ')
missing=${missing% }
if [[ -z $missing ]]; then
    echo "install-deps.sh: all packages are installed"
    exit 0
fi

as_root=()
if [[ $(id -u) != 0 ]]; then
    command -v sudo >/dev/null 2>&1 || die "must run as root (sudo not found); missing: $missing"
    as_root=(sudo)
fi

echo "install-deps.sh: installing: $missing"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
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
