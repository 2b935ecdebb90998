#!/usr/bin/env bash
# build.sh <release|sanitize|fuzz> [target...] : configures and builds one of the build trees,
# whole or only the given targets.
#   release   g++, optimised with debug information, benchmarks included.
#   sanitize  clang under AddressSanitizer and UndefinedBehaviorSanitizer, assertions on; also
#             builds the fuzz targets, whose corpora its tests replay.
#   fuzz      clang, every library instrumented for libFuzzer: the fuzz targets of a campaign.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
# Line tables are enough for the sanitizers' reports, and full debug information is most of
# what these trees' compiles and links cost.
clang_flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
             "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only"
             "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only"
             -DCMAKE_BUILD_TYPE=Debug -DKESTRUN_SANITIZE=ON -DKESTRUN_BUILD_BENCH=OFF)
case "$kind" in
    release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    sanitize) flags=("${clang_flags[@]}" -DKESTRUN_FUZZ=ON) ;;
    fuzz) flags=("${clang_flags[@]}" -DKESTRUN_FUZZ_INSTRUMENT=ON -DKESTRUN_BUILD_TESTS=OFF) ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
targets=("${@:2}")
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
