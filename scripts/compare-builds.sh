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
# differs between C runtimes; its screenshots are not compared across builds.)
#
# Every session is captured (ORVANE_GL_CAPTURE) and replayed with
# orvane_replay --check: on its own build, and across builds of one pixel
# family (the Linux capture on the 64-bit DLL and back, the 32-bit Linux one
# on the 32-bit DLL and back). Every recorded result must come back the same,
# the host's own ReadRect pixels included, and the replayed tour's
# screenshots must be the capturing host's own, pixel by pixel.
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
        ORVANE_GL_CAPTURE=session.orvcap "$root/cmake/wine-run.sh" "$tree" "$tree/orvane_host.exe" "${common[@]}" \
            --output "Z:$out" --model "Z:$work/data/sydney.md2" --skin "Z:$work/data/sydney.bmp"
    else
        ORVANE_GL_CAPTURE=session.orvcap "$tree/orvane_host" "${common[@]}" --output "$out" \
            --model "$work/data/sydney.md2" --skin "$work/data/sydney.bmp"
    fi >"$out.out" 2>&1 || { echo "host of $tree ($script) failed:"; cat "$out.out"; }
}

# Replays a session's capture on a build with --check, taking the
# screenshots the host took: capture folder, build tree, output folder.
run_replay() {
    local capture=$1 tree=$2 out=$3 shots
    shots=$(cd "$capture" && ls frame-*.png 2>/dev/null | sed -E 's/frame-0*([0-9]+)\.png/\1/' | paste -sd, || true)
    local args=(--check)
    [[ -n $shots ]] && args+=(--screenshot "$shots")
    if [[ -f $tree/orvane_replay.exe ]]; then
        "$root/cmake/wine-run.sh" "$tree" "$tree/orvane_replay.exe" "Z:$capture/session.orvcap" "${args[@]}" --output "Z:$out"
    else
        "$tree/orvane_replay" "$capture/session.orvcap" "${args[@]}" --output "$out"
    fi >"$out.out" 2>&1
}

# The replay passed its check and took the host's screenshots, pixel by pixel.
replayed_alike() { # capture folder, replay output folder
    local capture=$1 out=$2 shot
    # (Programs under Wine end their lines in CR LF.)
    tr -d '\r' <"$out.out" | grep -q '^check: every recorded result is the same$' || { sed 's/^/  /' "$out.out"; return 1; }
    for shot in "$capture"/frame-*.png; do
        [[ -f $shot ]] || continue
        "$compare_shots" "$shot" "$out/${shot##*/}" >"$out.compare" || { echo "  ${shot##*/}: $(tail -n 1 "$out.compare")"; return 1; }
    done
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
# One layout on every build: the test session's captures on Linux and on
# Windows hold the same calls with the same arguments and results, read by
# one reader, apart from the frame times. (The 32-bit host's own model
# vertices differ from the 64-bit one's in their last bits, and the i386 Mesa
# renders a few pixels apart: each pointer size is compared with its own.)
dump_calls() {
    "$linux/orvane_replay" "$1/session.orvcap" --dump |
        sed -E -e 's/\) at [0-9.]+ s$/)/' -e 's/ -> pixels #[0-9a-f]+$/ -> pixels/'
}
same_calls() { # reference capture folder, other capture folder
    local reference other
    reference=$(dump_calls "$1") && other=$(dump_calls "$2") && [[ -n $reference ]] &&
        diff <(echo "$reference") <(echo "$other") | head -n 5
    [[ -n $reference && $reference == "$other" ]]
}
check "session 'test' captured on $(name "$windows64"): the calls of $(name "$linux")'s capture" \
    same_calls "$work/$(name "$linux")-test" "$work/$(name "$windows64")-test"
check "session 'test' captured on $(name "$windows32"): the calls of $(name "$linux32")'s capture" \
    same_calls "$work/$(name "$linux32")-test" "$work/$(name "$windows32")-test"

# Each capture on its own build and on the other build of its pixel family.
pairs=("$linux:$linux" "$windows64:$windows64" "$linux32:$linux32" "$windows32:$windows32"
    "$linux:$windows64" "$windows64:$linux" "$linux32:$windows32" "$windows32:$linux32")
for script in test tour; do
    for pair in "${pairs[@]}"; do
        from=${pair%%:*} on=${pair#*:}
        capture=$work/$(name "$from")-$script
        out=$work/replay-$(name "$from")-on-$(name "$on")-$script
        run_replay "$capture" "$on" "$out" || true
        check "session '$script' captured on $(name "$from"), replayed on $(name "$on"): checked, screenshots the host's" \
            replayed_alike "$capture" "$out"
    done
done
# Across pointer sizes: a 32-bit capture on the 64-bit Linux library and a
# 64-bit one on the 32-bit DLL give every result back but the pixels of the
# host's ReadRect calls, which the two Mesa builds render a few apart.
only_pixels_differ() { # replay output folder
    local summary
    summary=$(tr -d '\r' <"$1.out" | sed -n 's/^check: [0-9]* differences (\(.*\))$/\1/p')
    [[ -n $summary && $summary =~ ^ReadRect\ pixels:\ [0-9]+$ ]] || { sed 's/^/  /' "$1.out"; return 1; }
    echo "  $summary"
}
for pair in "$windows32:$linux" "$linux:$windows32"; do
    from=${pair%%:*} on=${pair#*:}
    out=$work/replay-$(name "$from")-on-$(name "$on")-test
    run_replay "$work/$(name "$from")-test" "$on" "$out" || true
    check "session 'test' captured on $(name "$from"), replayed on $(name "$on"): all but the pixels the same" \
        only_pixels_differ "$out"
done
for tree in "$windows64" "$windows32"; do
    WINEPREFIX=$tree/wineprefix wineserver -w 2>/dev/null || true
done
echo "compare-builds: $passed passed, $failed failed"
((failed == 0))
