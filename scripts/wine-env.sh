# shellcheck shell=bash
# Sourced, not run: sets up the environment for running the Windows test
# programs under Wine.
#
#   source scripts/wine-env.sh DIR [win32|win64]  # WINEPREFIX becomes DIR/wineprefix
#   wine_prefix_init                              # creates the prefix once
#
# The 32-bit build needs a win32 prefix (the default), the 64-bit build a
# win64 one. Debian's `wine` starts its 32-bit loader, which hands a 64-bit
# program on to wine64 when the prefix is a win64 one; a win32 prefix cannot
# run 64-bit programs at all.
#
# DIR is usually the build directory, so each build keeps its own prefix and
# nothing lands in the user's ~/.wine. This file only defines variables and a
# function; it leaves the caller's shell options alone, and works under
# `set -euo pipefail`.

if [[ $# -lt 1 || -z ${1:-} ]]; then
    echo "wine-env.sh: usage: source wine-env.sh DIR [win32|win64] (the prefix goes in DIR/wineprefix)" >&2
    return 2
fi

case ${2:-win32} in
win32 | win64) export WINEARCH=${2:-win32} ;;
*)
    echo "wine-env.sh: the prefix architecture must be win32 or win64, not '$2'" >&2
    return 2
    ;;
esac
export WINEDEBUG=-all
# Without Mono and Gecko wineboot would offer to download them; the tests
# need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX="$(mkdir -p "$1" && cd "$1" && pwd)/wineprefix" || {
    echo "wine-env.sh: cannot create directory '$1'" >&2
    return 1
}
export WINEPREFIX

# Creates the prefix if it does not exist yet and waits until wineserver has
# written it out, so that the first test does not race the prefix setup.
wine_prefix_init() {
    if ! command -v wineboot >/dev/null 2>&1; then
        echo "wine_prefix_init: wineboot not found; run scripts/install-deps.sh win32 win64 (packages: wine wine32:i386 wine64)" >&2
        return 1
    fi
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        wineboot --init || {
            echo "wine_prefix_init: 'wineboot --init' failed for $WINEPREFIX" >&2
            return 1
        }
    fi
    wineserver -w
}
