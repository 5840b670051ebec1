#!/bin/bash
# Builds the libFuzzer target over the flow-file reader and writer and runs it.
# Usage: run.sh [seconds]   (default 60). The corpus grows in build-fuzz/corpus-flowfile/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
fuzzer=$(bash "$repo/scripts/fuzz-build.sh" fuzz_flowfile)
corpus="$repo/build-fuzz/corpus-flowfile"
mkdir -p "$corpus"

# Seeds: the corpus here and the flow files of the engine tests.
cp "$here"/corpus/* "$repo"/tests/engine/data/*.xml "$corpus/"
"$fuzzer" -max_total_time="${1:-60}" -max_len=8192 -timeout=10 -dict="$here/flowfile.dict" "$corpus"
