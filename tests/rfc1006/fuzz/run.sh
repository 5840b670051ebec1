#!/bin/bash
# Builds the libFuzzer target over the RFC 1006 receive parser and runs it.
# Usage: run.sh [seconds]   (default 60). The corpus grows in build-fuzz/corpus-rfc1006/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
fuzzer=$(bash "$repo/scripts/fuzz-build.sh" fuzz_rfc1006_reader)
corpus="$repo/build-fuzz/corpus-rfc1006"
mkdir -p "$corpus"

# Seeds: a CR and a CC with TSAPs, a DR, and a TSDU in two DT TPDUs (first byte: read size).
seed() { printf "$2" > "$corpus/$1"; }
seed cr '\x04\x03\x00\x00\x16\x11\xe0\x00\x00\x01\x05\x00\xc0\x01\x0a\xc1\x02CL\xc2\x02VT'
seed cc '\x07\x03\x00\x00\x16\x11\xd0\x01\x05\x01\x00\x00\xc0\x01\x0b\xc1\x02CL\xc2\x02VT'
seed dr '\x01\x03\x00\x00\x0b\x06\x80\x01\x00\x00\x00\x03'
seed dt '\x1f\x03\x00\x00\x0a\x02\xf0\x00abc\x03\x00\x00\x09\x02\xf0\x80de'

"$fuzzer" -max_total_time="${1:-60}" -max_len=70000 "$corpus"
