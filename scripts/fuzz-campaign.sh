#!/usr/bin/env bash
# fuzz-campaign.sh <target> <seconds> [libFuzzer options...]
# Runs one fuzz target (its name without "fuzz_", e.g. json) for the given time, starting from
# its committed corpus. New inputs collect in build/fuzz-campaign/<target>/corpus, never in the
# committed corpus; a crashing input lands in build/fuzz-campaign/<target>/ and is reported.
# Keep a crash as a regression input by copying it into the target's fuzz/corpus/<target>/.
# The targets' temporary folders lie in build/fuzz-campaign/<target>/tmp, emptied at the start: a
# process that a crash, a timeout or a kill ends leaves its folder behind, and a long campaign
# would otherwise fill the system's temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $# -lt 2 ]]; then
    echo "usage: $0 <target> <seconds> [libFuzzer options...]" >&2
    exit 2
fi
target=$1
seconds=$2
shift 2

bash "$root/scripts/build.sh" fuzz "fuzz_$target"
binary=$(find "$root/build/fuzz" -type f -name "fuzz_$target" -perm -u+x | head -n 1)
seeds=$(find "$root" -path "$root/build" -prune -o -type d -path "*/fuzz/corpus/$target" -print |
        head -n 1)
if [[ -z "$binary" || -z "$seeds" ]]; then
    echo "no fuzz target named $target" >&2
    exit 2
fi

work="$root/build/fuzz-campaign/$target"
mkdir -p "$work/corpus"
rm -rf "$work/tmp"
mkdir -p "$work/tmp"
echo "fuzzing $target for $seconds s: $binary"
status=0
TMPDIR="$work/tmp" UBSAN_OPTIONS=print_stacktrace=1 "$binary" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$work/" -print_final_stats=1 "$@" \
    "$work/corpus" "$seeds" || status=$?
if compgen -G "$work/crash-*" >/dev/null || compgen -G "$work/timeout-*" >/dev/null ||
   compgen -G "$work/oom-*" >/dev/null || compgen -G "$work/leak-*" >/dev/null; then
    echo "inputs that failed are in $work" >&2
fi
exit $status
