#!/usr/bin/env bash
# Configures and builds into build/ (or build-asan/ with SANITIZE=1); prints the folder.
# The build's own output goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${SANITIZE:-0}" = 1 ]; then
  dir=build-asan
  args+=(-DSANITIZE=ON)
fi

cmake -S . -B "$dir" "${args[@]}" >&2
cmake --build "$dir" --parallel "$(nproc)" >&2
echo "$dir"
