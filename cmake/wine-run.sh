#!/usr/bin/env bash
# Runs a Windows test program under Wine for CTest (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR):
#
#   wine-run.sh PREFIX_DIR PROGRAM.exe ARGS...
#
# WINEPREFIX defaults to PREFIX_DIR/wineprefix, made on first use. The
# program's output goes through a file: Wine's helper processes (services,
# explorer), started by whichever program comes first, would otherwise
# inherit CTest's pipe and keep it open long after the program ended.
set -uo pipefail

prefix_dir=$1
shift
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX=${WINEPREFIX:-$prefix_dir/wineprefix}

if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$prefix_dir"
    (
        flock 9
        [[ -f $WINEPREFIX/system.reg ]] || wineboot --init </dev/null >/dev/null 2>&1
    ) 9>"$prefix_dir/wineprefix.lock"
fi

output=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
wine "$@" </dev/null >"$output" 2>&1
status=$?
cat "$output"
rm -f "$output"
exit "$status"
