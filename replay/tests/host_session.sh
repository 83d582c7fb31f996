#!/usr/bin/env bash
# The reference host's sessions captured and replayed on the same build:
# the test views and a 40-frame tour replay with every recorded result the
# same (the host's own ReadRect pixels included), the tour's screenshots of
# the replay are the host's own pixel by pixel, and a replay that differs
# is reported with its call, field and values.
#
#   host_session.sh HOST REPLAY LIBRARY COMPARE_SHOTS WORK_DIR
set -euo pipefail
host=$1 replay=$2 library=$3 compare=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAILED: $*"; exit 1; }

for script in test tour; do
    out=$work/host-$script
    ORVANE_GL_CAPTURE=session.orvcap "$host" --library "$library" --script "$script" --frames 40 --output "$out" >"$out.log" 2>&1 ||
        { cat "$out.log"; fail "the host's $script session"; }
    grep -qx 'Option: capture = session.orvcap (from ORVANE_GL_CAPTURE)' "$out/ogllog.txt" || fail "no capture line in the $script log"
    shots=$(cd "$out" && ls frame-*.png 2>/dev/null | sed -E 's/frame-0*([0-9]+)\.png/\1/' | paste -sd, || true)
    args=(--check --output "$work/replay-$script")
    [[ -n $shots ]] && args+=(--screenshot "$shots")
    "$replay" "$out/session.orvcap" --library "$library" "${args[@]}" >"$work/replay-$script.log" 2>&1 ||
        { cat "$work/replay-$script.log"; fail "the replay of the $script session"; }
    grep -q '^check: every recorded result is the same$' "$work/replay-$script.log" || fail "no check line"
    for shot in "$out"/frame-*.png; do
        [[ -f $shot ]] || continue
        "$compare" "$shot" "$work/replay-$script/${shot##*/}" | grep -q '^identical' || fail "replayed ${shot##*/} differs"
    done
    echo "$script: replayed, checked, screenshots identical (${shots:-none})"
done
[[ -n $(ls "$work"/replay-tour/frame-*.png) ]] || fail "the tour took no screenshots"

# A replay on a library that lists a mode more than the recorded one did.
mkdir -p "$work/other"
printf 'modes = 1280x720\n' >"$work/other/orvane_gl.ini"
status=0
"$replay" "$work/host-test/session.orvcap" --library "$library" --check --output "$work/other" >"$work/other.log" 2>&1 || status=$?
[[ $status == 1 ]] || { cat "$work/other.log"; fail "a differing replay exited with $status"; }
grep -q '^check: call 2 (frame 0) GetModeList: count: recorded 8, replayed 9$' "$work/other.log" ||
    { cat "$work/other.log"; fail "the difference is not named"; }

# The calls as text, one a line; the frame times.
calls=$("$replay" "$work/host-test/session.orvcap" --dump | wc -l)
played=$(sed -nE 's/^replayed: ([0-9]+) calls.*/\1/p' "$work/replay-test.log")
[[ $calls == "$played" && $calls -gt 100 ]] || fail "--dump printed $calls lines for $played calls"
"$replay" "$work/host-tour/session.orvcap" --library "$library" --benchmark --frames 10-29 --output "$work/bench" |
    grep -qE '^benchmark: 20 frames, median [0-9.]+ ms, p99 [0-9.]+ ms, [0-9.]+ fps$' || fail "no benchmark line"
echo "host sessions: passed"
