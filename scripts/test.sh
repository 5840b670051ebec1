#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest.
# SANITIZE=1 runs the same suite under address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
dir=$(bash scripts/build.sh | tail -n 1)

# A third-party RFC 1006 peer for the interoperation tests (test-only; skipped when absent).
if command -v npm >/dev/null 2>&1; then
  (cd tests/rfc1006/peer && npm install --no-audit --no-fund --silent >/dev/null 2>&1) ||
    echo "note: npm could not install the RFC 1006 test peer; its tests will be skipped"
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
