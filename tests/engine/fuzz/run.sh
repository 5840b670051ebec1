#!/bin/bash
# Builds the libFuzzer target over the flow-file reader and writer with clang and runs it.
# Usage: run.sh [seconds]   (default 60). Build output goes to build-fuzz-flowfile/ in the repository.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
out="$repo/build-fuzz-flowfile"
mkdir -p "$out/corpus"

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fPIC \
    -I"$repo" $(pkg-config --cflags Qt6Core) \
    "$repo/engine/VTFlowFile.cpp" "$repo/engine/VTFlowTable.cpp" "$repo/base/Exceptions.cpp" \
    "$here/fuzz_FlowFile.cpp" -o "$out/fuzz_flowfile" $(pkg-config --libs Qt6Core)

# Seeds: the corpus here and the flow files of the engine tests.
cp "$here"/corpus/* "$repo"/tests/engine/data/*.xml "$out/corpus/"
"$out/fuzz_flowfile" -max_total_time="${1:-60}" -max_len=8192 -timeout=10 -dict="$here/flowfile.dict" "$out/corpus"
