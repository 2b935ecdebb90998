#!/usr/bin/env bash
# build.sh <release|sanitize|clang> [target...] : configures and builds one of the build trees,
# whole or only the given targets. The clang tree also builds the fuzz targets, instrumented, in
# a tree of their own below it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
case "$kind" in
    release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DKESTRUN_SANITIZE=ON -DKESTRUN_BUILD_BENCH=OFF) ;;
    clang)
        # A compiler check and the fuzz replays: line tables are enough for their reports, and
        # full debug information is most of what its compiles and links cost.
        flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
               "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
               "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
               -DKESTRUN_BUILD_BENCH=OFF -DKESTRUN_FUZZ=ON "-DKESTRUN_FUZZ_JOBS=$(nproc)")
        ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
targets=("${@:2}")
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
