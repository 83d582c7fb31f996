# shellcheck shell=bash
# Sourced, not run: sets up the environment for running the 32-bit Windows
# test programs under Wine.
#
#   source scripts/wine-env.sh DIR    # WINEPREFIX becomes DIR/wineprefix
#   wine_prefix_init                  # creates the prefix once
#
# DIR is usually the build directory, so each build keeps its own prefix and
# nothing lands in the user's ~/.wine. This file only defines variables and a
# function; it leaves the caller's shell options alone, and works under
# `set -euo pipefail`.

if [[ $# -lt 1 || -z ${1:-} ]]; then
    echo "wine-env.sh: usage: source wine-env.sh DIR (the prefix goes in DIR/wineprefix)" >&2
    return 2
fi

export WINEARCH=win32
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
        echo "wine_prefix_init: wineboot not found; run scripts/install-deps.sh win32 (packages: wine wine32:i386)" >&2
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
