#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (a tree of their own,
# build/fuzz) and runs each for a bounded time, all at once, on the project's
# X server (started here when DISPLAY is not set). Exits non-zero when any
# target finds a crash, a sanitizer report or a wrong result; the input that
# shows it is kept in build/fuzz-findings/TARGET/.
#
#   scripts/fuzz.sh [--seconds N] [--jobs N] [--werror] [TARGET ...]
#
#   --seconds N   how long each target runs (default 30)
#   --jobs N      how many targets run at the same time (default: all, or
#                 JOBS when it is set)
#   --werror      compile with warnings as errors (the test command's choice)
#   TARGET        fuzz/TARGET.cpp; default: every target
#
# Each target starts from its seed corpus (fuzz/corpus/TARGET, which also
# holds the inputs of earlier findings) and keeps what it learns in
# build/fuzz-corpus/TARGET, so later runs go on from there; the tree's seed
# corpus is never written. At the end one line per target gives its
# executions and the coverage (edges, features) it reached.
#
# Environment: JOBS (parallel jobs of the build, and the targets run at once
# unless --jobs says; default: the number of processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/fuzz
seconds=30
jobs=0
werror=OFF
targets=()
while (($#)); do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --werror) werror=ON; shift ;;
    -h | --help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] || { echo "fuzz.sh: --seconds needs a positive number" >&2; exit 2; }
if ((${#targets[@]} == 0)); then
    for source in "$root"/fuzz/*_fuzz.cpp; do
        name=${source##*/}
        targets+=("${name%.cpp}")
    done
fi
if ((jobs <= 0)); then
    jobs=${#targets[@]}
    [[ -n ${JOBS:-} ]] && ((JOBS < jobs)) && jobs=$JOBS
fi

"$root/scripts/install-deps.sh" fuzz
mkdir -p "$root/build"
echo "== build fuzz targets (clang, libFuzzer, ASan + UBSan)"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORV_FUZZ=ON -DORV_WERROR="$werror" -DORV_TESTS=OFF -DORV_BENCHMARKS=OFF -DORV_HOST=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target orvane_fuzzers

if [[ -z ${DISPLAY:-} ]]; then
    state=$build/xserver
    eval "export $("$root/scripts/xserver.sh" start "$state")"
    trap '"$root/scripts/xserver.sh" stop "$state" >/dev/null 2>&1 || true' EXIT
fi

# Leaks are findings too; fuzz/lsan.supp lists the reports left out (a GL
# driver's own, by its function, where one needs it).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() { # name
    local name=$1 corpus=$root/build/fuzz-corpus/$1 findings=$root/build/fuzz-findings/$1
    mkdir -p "$corpus" "$findings"
    # -max_len: the GL targets read a few hundred bytes of operations; the
    # file readers get room for whole small files.
    local max_len=16384
    [[ $name == host_* ]] || max_len=2048
    (cd "$findings" &&
        "$build/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len="$max_len" \
            -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$findings/" \
            "$corpus" "$root/fuzz/corpus/$name") >"$root/build/fuzz-$name.log" 2>&1
}

summary() { # name status
    local log=$root/build/fuzz-$1.log runs cov ft
    runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    if [[ $2 == 0 ]]; then
        printf '%-16s ok      %10s runs  %6s edges  %7s features\n' "$1" "${runs:-?}" "${cov:-?}" "${ft:-?}"
    else
        printf '%-16s FAILED  (exit %s; log build/fuzz-%s.log, input in build/fuzz-findings/%s/)\n' "$1" "$2" "$1" "$1"
        grep -E 'ERROR|runtime error|fuzz: |leak' "$log" | head -n 5 | sed 's/^/    /'
    fi
}

echo "== fuzz: ${targets[*]} (${seconds} s each, ${jobs} at a time)"
declare -A names=() status=()
pending=("${targets[@]}")
while ((${#pending[@]})) || ((${#names[@]})); do
    while ((${#pending[@]})) && ((${#names[@]} < jobs)); do
        [[ -x $build/fuzz/${pending[0]} ]] || { echo "fuzz.sh: no target ${pending[0]}" >&2; exit 2; }
        run_target "${pending[0]}" &
        names[$!]=${pending[0]}
        pending=("${pending[@]:1}")
    done
    code=0
    wait -n -p finished || code=$?
    status[${names[$finished]}]=$code
    unset "names[$finished]"
done

failed=0
for name in "${targets[@]}"; do
    summary "$name" "${status[$name]}"
    [[ ${status[$name]} == 0 ]] || failed=1
done
exit "$failed"
