#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need.
# With --if-missing, apt-get runs only when one of them is not installed yet.
set -euo pipefail

# binutils: objcopy, which moves each executable's debug information into a file beside it;
# llvm: llvm-symbolizer, which gives the sanitizers' reports their files and lines.
packages=(
    build-essential binutils g++ cmake ninja-build ccache git python3 clang-format
    clang libclang-rt-14-dev llvm
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev zlib1g-dev libssl-dev
    libboost-program-options-dev libboost-filesystem-dev libboost-system-dev
    libboost-date-time-dev libboost-dev
    libfmt-dev libspdlog-dev rapidjson-dev liburiparser-dev
    unicode-data
    valgrind
)

if [[ "${1:-}" == "--if-missing" ]]; then
    missing=0
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing=1
    done
    [[ $missing == 0 ]] && exit 0
fi

sudo=""
[[ $(id -u) != 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"
