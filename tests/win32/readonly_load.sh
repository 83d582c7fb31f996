#!/usr/bin/env bash
# The DLL refuses to load in a directory where its log cannot be created.
# Wine's server creates files with the Unix permissions of whoever runs it, so
# for root (whom permission bits do not stop) the directory is made immutable
# (chattr +i), which refuses every new file; others get a mode without write
# permission. Exit 77 (skipped) when neither can be arranged.
#
#   readonly_load.sh WINE_RUNNER PREFIX_DIR LOAD_PROBE.exe LIBRARY.dll
set -uo pipefail

runner=$1 prefix_dir=$2 probe=$3 library=$4
dir=$(mktemp -d "${TMPDIR:-/tmp}/orvtest-readonly.XXXXXX")
cleanup() {
    chattr -i "$dir" 2>/dev/null
    chmod u+w "$dir" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT

if [[ $(id -u) == 0 ]]; then
    chattr +i "$dir" 2>/dev/null || { echo "cannot make $dir immutable here"; exit 77; }
else
    chmod a-w "$dir"
fi
if touch "$dir/ogllog.txt" 2>/dev/null; then
    echo "$dir is still writable"
    exit 77
fi

output=$(cd "$dir" && "$runner" "$prefix_dir" "$probe" "Z:$library")
status=$?
echo "$output"
[[ $status == 3 && $output == *"load failed: LoadLibraryA failed"* ]] || { echo "FAIL: the DLL loaded (exit $status)"; exit 1; }
[[ ! -e $dir/ogllog.txt ]] || { echo "FAIL: a log appeared"; exit 1; }
echo "refused in a read-only directory, as it must be"
