#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build with g++, and one with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (with the system allocator), which also replays
# the fuzz targets' corpora (label "fuzz").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/check-system-headers.sh"
bash "$root/scripts/install-deps.sh" --if-missing
jobs=$(nproc)
status=0
for kind in release sanitize; do
    echo "=== $kind build ==="
    bash "$root/scripts/build.sh" "$kind"
    echo "=== $kind tests ==="
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$root/build/$kind" --output-on-failure -j "$jobs" || status=1
done
exit $status
