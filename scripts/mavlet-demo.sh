#!/usr/bin/env bash
# mavlet-demo.sh <mavlet binary>
# One real swap to look at: a small installation of Velm and its prepared copy in a new temporary
# folder, which also holds the user's home and XDG folders, so that nothing outside it is touched.
# Prints the tree before and after, the exit code, and where the log and the usage data are with
# their last lines. Exits with the tool's exit code.
set -euo pipefail
mavlet=$(realpath "$1")
demo=$(mktemp -d "${TMPDIR:-/tmp}/mavlet-demo.XXXXXX")
apps=$demo/apps
home=$demo/home
usage=$demo/usage.txt
sentinel=$demo/updated.txt

mkdir -p "$apps/Velm/Data" "$apps/Velm.New/Data" "$home" "$demo/tmp"
printf 'Velm 1.0\n' >"$apps/Velm/Velm.exe"
printf 'old settings\n' >"$apps/Velm/Data/settings.txt"
printf 'Velm 2.0\n' >"$apps/Velm.New/Velm.exe"
printf 'new settings\n' >"$apps/Velm.New/Data/settings.txt"
printf 'what is new in 2.0\n' >"$apps/Velm.New/Data/news.txt"

# Every entry below the folder, folders with a trailing "/", files with their first line.
show_tree() {
    local entry
    (cd "$1" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | while IFS= read -r entry; do
        if [[ -L $entry ]]; then
            echo "    $entry -> $(readlink "$entry")"
        elif [[ -d $entry ]]; then
            echo "    $entry/"
        else
            echo "    $entry: $(head -n 1 "$entry")"
        fi
    done)
}

echo "Demonstration folder: $demo"
echo "Before, $apps:"
show_tree "$apps"

arguments=(--velm "$apps/Velm" --copy "$apps/Velm.New" --sentinel "$sentinel"
           --usagedata "$usage" --nowait)
echo "Running: $mavlet ${arguments[*]}"
set +e
(
    cd "$demo"
    env -u VELMDEBUGOPTIONS -u ADDITIONALVELMDEBUGOPTIONS -u KVN_LOG_LEVEL -u KVN_LOG_CATEGORIES \
        -u KESTRUN_REGISTRY_DIR \
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_DIRS="$home/etc/xdg" TMPDIR="$demo/tmp" \
        "$mavlet" "${arguments[@]}"
)
rc=$?
set -e
echo "Exit code: $rc"

echo "After, $apps:"
show_tree "$apps"
log=$(find "$home" -name Mavlet.txt -type f -print -quit)
if [[ -n $log ]]; then
    echo "Log file: $log (last lines):"
    tail -n 8 "$log" | sed 's/^/    /'
else
    echo "No log file below $home"
fi
if [[ -f $usage ]]; then
    echo "Usage data: $usage (last lines):"
    tail -n 8 "$usage" | tr -d '\r' | sed 's/^/    /'
else
    echo "No usage data at $usage"
fi
echo "Folders made for the user below $home:"
(cd "$home" && find . -mindepth 1 -type d -printf '    %P/\n' | LC_ALL=C sort)
echo "To remove the demonstration: rm -r $demo"
exit $rc
