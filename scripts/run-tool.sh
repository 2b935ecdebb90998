#!/usr/bin/env bash
# run-tool.sh [mavlet arguments...]
# Builds the tool (only the tool) and runs it with the given arguments. Without arguments it
# shows a real swap on a demonstration installation in a temporary folder (scripts/mavlet-demo.sh).
# MAVLET_EXE, when set, names an already built tool: nothing is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -n "${MAVLET_EXE:-}" ]]; then
    mavlet=$MAVLET_EXE
else
    bash "$root/scripts/install-deps.sh" --if-missing
    echo "Building the tool (build/release, target mavlet)..."
    bash "$root/scripts/build.sh" release mavlet
    mavlet=$root/build/release/tools/mavlet/mavlet
fi
echo "The tool: $mavlet"
if [[ $# -eq 0 ]]; then
    exec bash "$root/scripts/mavlet-demo.sh" "$mavlet"
fi
exec "$mavlet" "$@"
