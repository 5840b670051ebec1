#!/bin/bash
# Builds the compile-and-run libFuzzer target and runs it.
# Usage: run.sh [seconds]   (default 60). The corpus grows in build-fuzz/corpus-script/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
fuzzer=$(bash "$repo/scripts/fuzz-build.sh" fuzz_compile_run)
corpus="$repo/build-fuzz/corpus-script"
mkdir -p "$corpus"

cp "$here"/corpus/* "$corpus/"
"$fuzzer" -max_total_time="${1:-60}" -max_len=2048 -timeout=10 -dict="$here/pascal.dict" "$corpus"
