#!/usr/bin/env bash
# Runs a Windows test program under Wine for CTest (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR):
#
#   wine-run.sh PREFIX_DIR PROGRAM.exe ARGS...
#
# WINEPREFIX defaults to PREFIX_DIR/wineprefix, made on first use: a 64-bit
# prefix when PROGRAM is an x86-64 image, a 32-bit one otherwise. The
# program's output goes through a file: Wine's helper processes (services,
# explorer), started by whichever program comes first, would otherwise
# inherit CTest's pipe and keep it open long after the program ended.
set -uo pipefail

prefix_dir=$1
shift
# The machine field of the PE header (at the offset the DOS header gives)
# names the prefix a program needs: 0x8664 x86-64, 0x14c i386.
pe_machine() {
    local header
    header=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null) || return 1
    od -An -tx2 -j$((header + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}
if [[ $(pe_machine "$1") == 8664 ]]; then
    export WINEARCH=win64
else
    export WINEARCH=win32
fi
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
