#!/usr/bin/env bash
# Runs the same scripted host session (mode set, textures, drawing, readback,
# shutdown) on the Linux library and on the Windows DLL under Wine, and checks
# that the two logs are byte-identical apart from the four driver-text lines
# and the timing figures of the statistics line.
#
#   scripts/compare-host-logs.sh LINUX_HOST WINDOWS_HOST.exe WORK_DIR
#
# DISPLAY must name the test X server; WINEPREFIX (scripts/wine-env.sh) the
# Wine prefix. Prints "compare-host-logs: N passed, N failed".
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: ${0##*/} LINUX_HOST WINDOWS_HOST.exe WORK_DIR" >&2; exit 2; }
linux_host=$1
windows_host=$2
work=$3
rm -rf "$work"
mkdir -p "$work/data"

# The Windows host reads plain files only.
media=/usr/share/doc/libirrlicht-dev/media
gunzip -c "$media/sydney.md2.gz" >"$work/data/sydney.md2"
gunzip -c "$media/sydney.bmp.gz" >"$work/data/sydney.bmp"

# Both logs with the texts that legitimately differ masked.
normalise() {
    sed -E -e '/^(Vendor     |Renderer   |Version    |Extensions ): /d' \
        -e 's/^(Nb frames: [0-9]+ ;  Nb sec: )[0-9.]+(  ->  )[^ ]+( fps)$/\1S\2R\3/' "$1"
}

passed=0
failed=0
for script in test tour; do
    common=(--script "$script" --frames 40 --mode 640x480 --windowed)
    "$linux_host" "${common[@]}" --output "$work/linux-$script" \
        --model "$work/data/sydney.md2" --skin "$work/data/sydney.bmp" >"$work/linux-$script.out" 2>&1 ||
        { echo "linux host ($script) failed:"; cat "$work/linux-$script.out"; }
    wine "$windows_host" "${common[@]}" --output "Z:$work/windows-$script" \
        --model "Z:$work/data/sydney.md2" --skin "Z:$work/data/sydney.bmp" </dev/null >"$work/windows-$script.out" 2>&1 ||
        { echo "windows host ($script) failed:"; cat "$work/windows-$script.out"; }
    linux_log=$work/linux-$script/ogllog.txt
    windows_log=$work/windows-$script/ogllog.txt
    if [[ -s $linux_log && -s $windows_log ]] &&
        [[ $(grep -c '^Vendor     : \|^Renderer   : \|^Version    : \|^Extensions : ' "$windows_log") == 4 ]] &&
        diff <(normalise "$linux_log") <(normalise "$windows_log"); then
        echo "session '$script': logs identical ($(wc -l <"$linux_log") lines)"
        passed=$((passed + 1))
    else
        echo "session '$script': logs differ"
        failed=$((failed + 1))
    fi
done
echo "compare-host-logs: $passed passed, $failed failed"
((failed == 0))
