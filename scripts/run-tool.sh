#!/usr/bin/env bash
# Builds the tool and runs it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" --if-missing
bash "$root/scripts/build.sh" release >/dev/null
exec "$root/build/release/tools/mavlet/mavlet" "$@"
