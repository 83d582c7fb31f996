#!/usr/bin/env bash
# Runs the same scripted sessions of the reference host (the test views, and
# a tour of 40 frames) on every build of the library and checks that they
# agree with the Linux build:
#  - every log byte-identical to the Linux one apart from the four
#    driver-text lines and the timing figures of the statistics line;
#  - the test views of the 64-bit DLL identical to the Linux build's pixel by
#    pixel, and those of the 32-bit DLL identical to the same library's built
#    for 32-bit Linux: the 32-bit DLL under Wine renders through Debian's i386
#    Mesa, which rounds a few texture coordinates and edges that fall exactly
#    on a texel or pixel boundary to the other side than its x86-64 build.
#    Those pixels (32-bit Linux against Linux) are counted, at most one in a
#    thousand, and listed in WORK_DIR/i386-mesa-pixels.txt.
# (The tour's camera comes from the host's own sin and cos, whose last bit
# differs between C runtimes; its screenshots are not compared.)
#
#   scripts/compare-builds.sh WORK_DIR LINUX WINDOWS64 LINUX32 WINDOWS32
#
# Each argument after WORK_DIR is a build tree: LINUX the x86-64 one, with
# host/host_compare_shots; LINUX32 one made with cmake/linux-i686.cmake; the
# Windows ones cross builds, whose orvane_host.exe runs through
# cmake/wine-run.sh in the tree's own Wine prefix. DISPLAY must name the test
# X server. Prints "compare-builds: N passed, N failed".
set -euo pipefail

[[ $# -eq 5 ]] || { echo "usage: ${0##*/} WORK_DIR LINUX WINDOWS64 LINUX32 WINDOWS32" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
absolute() { (cd "$1" && pwd); }
work=$(mkdir -p "$1" && absolute "$1")
shift
builds=()
for tree in "$@"; do
    builds+=("$(absolute "$tree")")
done
linux=${builds[0]} windows64=${builds[1]} linux32=${builds[2]} windows32=${builds[3]}
compare_shots=$linux/host/host_compare_shots
[[ -x $compare_shots ]] || { echo "${0##*/}: error: $compare_shots is not built" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work/data"
# Each Windows build runs in the prefix of its own tree, whatever the caller's
# environment names.
unset WINEPREFIX WINEARCH

# The Windows host reads plain files only.
media=/usr/share/doc/libirrlicht-dev/media
gunzip -c "$media/sydney.md2.gz" >"$work/data/sydney.md2"
gunzip -c "$media/sydney.bmp.gz" >"$work/data/sydney.bmp"

# Runs one session on a build: tree, script, output folder.
run_host() {
    local tree=$1 script=$2 out=$3
    local common=(--script "$script" --frames 40 --mode 640x480 --windowed)
    if [[ -f $tree/orvane_host.exe ]]; then
        "$root/cmake/wine-run.sh" "$tree" "$tree/orvane_host.exe" "${common[@]}" --output "Z:$out" \
            --model "Z:$work/data/sydney.md2" --skin "Z:$work/data/sydney.bmp"
    else
        "$tree/orvane_host" "${common[@]}" --output "$out" --model "$work/data/sydney.md2" --skin "$work/data/sydney.bmp"
    fi >"$out.out" 2>&1 || { echo "host of $tree ($script) failed:"; cat "$out.out"; }
}

# A log with the texts that legitimately differ masked.
normalise() {
    sed -E -e '/^(Vendor     |Renderer   |Version    |Extensions ): /d' \
        -e 's/^(Nb frames: [0-9]+ ;  Nb sec: )[0-9.]+(  ->  )[^ ]+( fps)$/\1S\2R\3/' "$1"
}

same_logs() { # reference log, other log
    [[ -s $1 && -s $2 ]] &&
        [[ $(grep -c '^Vendor     : \|^Renderer   : \|^Version    : \|^Extensions : ' "$2") == 4 ]] &&
        diff <(normalise "$1") <(normalise "$2")
}

same_shots() { # reference folder, other folder, host_compare_shots options...
    local reference=$1 other=$2 shot name result count=0 status=0
    shift 2
    for shot in "$reference"/*.png; do
        [[ -f $shot ]] || continue
        name=${shot##*/}
        count=$((count + 1))
        result=$("$compare_shots" "$@" "$shot" "$other/$name") || status=1
        if [[ $* == *--few* ]]; then
            printf '%s\n%s\n' "$name" "$result" >>"$work/i386-mesa-pixels.txt"
            echo "  $name: ${result##*$'\n'}"
        elif [[ $result != identical* ]]; then
            echo "  $name: ${result//$'\n'/$'\n'    }"
        fi
    done
    [[ $(find "$other" -name '*.png' | wc -l) == "$count" ]] || { echo "  the screenshots are not the same set"; status=1; }
    ((count > 0)) || { echo "  no screenshots"; status=1; }
    return "$status"
}

passed=0
failed=0
check() { # description, command...
    local description=$1
    shift
    if "$@"; then
        echo "$description: passed"
        passed=$((passed + 1))
    else
        echo "$description: FAILED"
        failed=$((failed + 1))
    fi
}

name() { basename "$1"; }
for script in test tour; do
    for tree in "${builds[@]}"; do
        run_host "$tree" "$script" "$work/$(name "$tree")-$script"
    done
    reference=$work/$(name "$linux")-$script
    for tree in "${builds[@]:1}"; do
        check "session '$script': log of $(name "$tree") as $(name "$linux")'s" \
            same_logs "$reference/ogllog.txt" "$work/$(name "$tree")-$script/ogllog.txt"
    done
    [[ $script == test ]] || continue
    check "test views of $(name "$windows64") identical to $(name "$linux")'s" \
        same_shots "$reference" "$work/$(name "$windows64")-$script"
    check "test views of $(name "$windows32") identical to $(name "$linux32")'s" \
        same_shots "$work/$(name "$linux32")-$script" "$work/$(name "$windows32")-$script"
    check "test views of $(name "$linux32") (i386 Mesa) against $(name "$linux")'s, pixels in i386-mesa-pixels.txt" \
        same_shots "$reference" "$work/$(name "$linux32")-$script" --few
done
for tree in "$windows64" "$windows32"; do
    WINEPREFIX=$tree/wineprefix wineserver -w 2>/dev/null || true
done
echo "compare-builds: $passed passed, $failed failed"
((failed == 0))
