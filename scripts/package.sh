#!/usr/bin/env bash
# Builds the release packages with CPack:
#   liborvane-gl1_VERSION_amd64.deb     the Linux library (SONAME liborvane_gl.so.1)
#   liborvane-gl-dev_VERSION_amd64.deb  its header, link, CMake package and pkg-config file
#   orvane_gl-VERSION-windows.zip       x86/orvane_gl.dll (32-bit), x64/orvane_gl.dll (64-bit),
#                                       include/orvane_gl.h, examples/minimal.c, README, LICENSE,
#                                       CHANGELOG
# checks the Debian packages with lintian, and (when DISPLAY names an X
# server) builds and runs tests/consumer against the unpacked packages.
#
#   scripts/package.sh [OUTPUT_DIR]     default: ./build/packages
#
# The Linux library is built with Debian's hardening flags (dpkg-buildflags),
# the DLLs with the MinGW-w64 i686 and x86_64 cross compilers; all as Release,
# stripped. Build trees: ./build/package-linux, ./build/package-win32 and
# ./build/package-win64; CPack's zip of each Windows tree is merged into the
# one zip, the two DLLs in folders of their own.
# Environment: JOBS (parallel jobs, default: the number of processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
output=$(mkdir -p "${1:-$root/build/packages}" && cd "${1:-$root/build/packages}" && pwd)
jobs=${JOBS:-$(nproc)}
# The date in the Debian changelog is the last commit's, so that the library
# package's documents are the same for every architecture built from one
# commit, as Multi-Arch: same needs.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH

"$root/scripts/install-deps.sh" package

# Configures and builds one tree, then runs CPack in it; prints nothing but
# the build's errors.
package() { # tree, cmake options...
    local tree=$1
    shift
    rm -rf "$tree/packages"
    cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_BENCHMARKS=OFF -DORV_HOST=OFF \
        "$@" >"$tree.configure.log" 2>&1 || { cat "$tree.configure.log"; return 1; }
    cmake --build "$tree" -j "$jobs" >"$tree.build.log" 2>&1 || { cat "$tree.build.log"; return 1; }
    (cd "$tree" && cpack -C Release >"$tree.cpack.log" 2>&1) || { cat "$tree.cpack.log"; return 1; }
    cp "$tree"/packages/*.deb "$output"/ 2>/dev/null || true
}

flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
echo "== Debian packages"
rm -f "$output"/*.deb "$output"/*.zip
package "$root/build/package-linux" -DCMAKE_INSTALL_PREFIX=/usr -DORV_DEBIAN_PACKAGE=ON \
    -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
# CPack writes no Multi-Arch field. The library package takes "same": its
# files lie in the architecture's own directories, and its documents are the
# same on every architecture, so packages of several can be installed at once.
runtime_deb=$(ls "$output"/liborvane-gl[0-9]*_*.deb)
multiarch=$root/build/package-linux-multiarch
rm -rf "$multiarch"
dpkg-deb -R "$runtime_deb" "$multiarch"
sed -i '/^Architecture:/a Multi-Arch: same' "$multiarch/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz --build "$multiarch" "$runtime_deb" >/dev/null
rm -rf "$multiarch"

echo "== Windows zip"
package "$root/build/package-win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
package "$root/build/package-win64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$root/build/package-win32/CMakeCache.txt")
zipname=orvane_gl-$version-windows
stage=$root/build/package-windows
rm -rf "$stage"
mkdir -p "$stage/$zipname/x86" "$stage/$zipname/x64" "$stage/unpacked"
for arch in win32:x86 win64:x64; do
    tree=$root/build/package-${arch%%:*}
    unpacked=$stage/unpacked/${arch%%:*}
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$tree/packages/orvane_gl-$version-${arch%%:*}.zip")
    mv "$unpacked"/*/orvane_gl.dll "$stage/$zipname/${arch#*:}/"
done
# The header and the documents are the same in both.
(cd "$stage/unpacked/win32"/* && cp -R include examples README.md LICENSE CHANGELOG.md "$stage/$zipname/")
(cd "$stage" && cmake -E tar cf "$output/$zipname.zip" --format=zip "$zipname")
rm -rf "$stage"

status=0
debs=("$output"/*.deb)
echo "== lintian"
# Errors and warnings fail the run; the informational tags are shown.
lintian --display-info --fail-on error,warning "${debs[@]}" || status=1

# The packages as a host developer gets them: unpacked into a root of their
# own, the consumer project built against them with find_package and
# pkg-config and run on the X server (when DISPLAY names one).
if [[ -n ${DISPLAY:-} ]]; then
    echo "== consumer builds against the unpacked Debian packages"
    unpacked=$root/build/package-linux-unpacked
    rm -rf "$unpacked"
    for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$unpacked"; done
    libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$root/build/package-linux/CMakeCache.txt")
    cmake -DPREFIX="$unpacked/usr" -DLIBDIR="$libdir" -DGENERATOR="Unix Makefiles" -DC_COMPILER=cc \
        -DCXX_COMPILER=c++ -DOBJDUMP=objdump -P "$root/tests/consumer/consumer_test.cmake" || status=1
    rm -rf "$unpacked"
else
    echo "== consumer builds against the Debian packages: skipped (no DISPLAY)"
fi

echo "== packages in $output"
for file in "$output"/*.deb "$output"/*.zip; do
    echo "$(basename "$file")"
done
exit "$status"
