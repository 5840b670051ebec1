#!/usr/bin/env bash
# Configures build-fuzz/ with clang and the libFuzzer targets, builds the one named and prints
# the path of its executable. The build's own output goes to standard error.
# Usage: scripts/fuzz-build.sh fuzz_flowfile|fuzz_rfc1006_reader|fuzz_compile_run
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON >&2
cmake --build build-fuzz --parallel "$(nproc)" --target "$1" >&2
echo "$PWD/build-fuzz/bin/$1"
