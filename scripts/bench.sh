#!/usr/bin/env bash
# Builds the benchmarks in a Release tree and runs them on the project's X
# server (started here when DISPLAY is not set). Each benchmark measures a
# library operation beside the bare GL work it must issue, paired in one loop
# on the same context, and the programs end with a table of every ratio's
# median and range over the repetitions beside its target.
#
#   scripts/bench.sh [--check] [extra Google Benchmark options]
#
# --check: exit non-zero when any median ratio misses its target (without it
# the table is printed and the script exits 0 once everything ran).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
check=0
if [[ ${1:-} == --check ]]; then
    check=1
    shift
fi
build=$root/build/bench
benches=(texture_bench draw_bench fade_bench capture_bench present_bench)
# Each run: a program and its own options (fade_bench once more with the
# library's batching off).
runs=(texture_bench draw_bench fade_bench "fade_bench --unbatched" capture_bench present_bench)
"$root/scripts/install-deps.sh" bench
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_HOST=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "${JOBS:-4}" --target "${benches[@]}"

if [[ -z ${DISPLAY:-} ]]; then
    state=$build/xserver
    eval "export $("$root/scripts/xserver.sh" start "$state")"
    trap '"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
fi
cd "$build"
missed=()
for run in "${runs[@]}"; do
    echo "== $run"
    read -r -a words <<<"$run"
    status=0
    "$build/bench/${words[0]}" "${words[@]:1}" "$@" || status=$?
    case $status in
    0) ;;
    3) missed+=("$run") ;; # a ratio missed its target: the table says which
    *) echo "$run failed (exit $status)" >&2; exit 1 ;;
    esac
done
if ((${#missed[@]})); then
    echo "targets missed in: ${missed[*]}"
    ((check)) && exit 1
fi
exit 0
