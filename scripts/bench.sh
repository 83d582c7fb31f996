#!/usr/bin/env bash
# Builds the benchmarks in a Release tree and runs them on the project's X
# server (started here when DISPLAY is not set). Each benchmark measures a
# library operation beside the bare GL work it must issue, in the same run on
# the same context, and reports the ratio of the two.
#
#   scripts/bench.sh [extra Google Benchmark options]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench
"$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_HOST=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target texture_bench draw_bench

if [[ -z ${DISPLAY:-} ]]; then
    state=$build/xserver
    eval "export $("$root/scripts/xserver.sh" start "$state")"
    trap '"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
fi
cd "$build"
for bench in texture_bench draw_bench; do
    echo "== $bench"
    "$build/bench/$bench" "$@"
done
