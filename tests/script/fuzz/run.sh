#!/bin/sh
# Builds the compile-and-run fuzz target with clang (libFuzzer, address and undefined
# behaviour sanitizers) and runs it for the given number of seconds (default 60).
# Usage: tests/script/fuzz/run.sh [seconds]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${FUZZ_OUT:-$(mktemp -d)}
mkdir -p "$out"
secs=${1:-60}
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC -I$root $(pkg-config --cflags Qt6Core)"
clang++ $flags "$here/fuzz_compile_run.cpp" "$root"/script/*.cpp "$root"/base/AnsiCodec.cpp "$root"/base/BoolWords.cpp \
  "$root"/base/FormatSettings.cpp "$root"/base/OrvLibNumbers.cpp "$root"/base/OrvDateTime.cpp \
  -I"$out" -o "$out/fuzz_compile_run" $(pkg-config --libs Qt6Core)
mkdir -p "$out/corpus"
cp "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
"$out/fuzz_compile_run" -max_total_time="$secs" -max_len=2048 -timeout=10 -dict="$here/pascal.dict" "$out/corpus"
echo "fuzz output in $out"
