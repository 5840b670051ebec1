#!/usr/bin/env bash
# The relay benchmark: our relay (file logging on and off) beside socat as the raw byte relay,
# for messages of 32 B, 256 B, 4 KiB and 64 KiB; throughput at full load and latency at a
# paced rate. Every run must deliver every message once, in order and unmerged.
#
# usage: bench/relay/run.sh [build dir]
# The build dir is configured with -DBUILD_BENCH=ON when it does not exist yet.
set -euo pipefail

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build-bench}
PACED_RATE=${PACED_RATE:-1000}
PACED_COUNT=${PACED_COUNT:-2000}

command -v socat >/dev/null || { echo "socat is missing (apt-get install -y socat)" >&2; exit 1; }
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$BUILD" --target relay_loadgen relay_runner >/dev/null
LOADGEN=$BUILD/bin/relay_loadgen
RUNNER=$BUILD/bin/relay_runner

WORK=$(mktemp -d)
RELAY_PID=
cleanup() {
  [ -n "$RELAY_PID" ] && kill "$RELAY_PID" 2>/dev/null && wait "$RELAY_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# run_one <relay: ours-log|ours-nolog|socat> <size> <count> <rate, 0 = full>: prints the figures line.
run_one() {
  local relay=$1 size=$2 count=$3 rate=$4
  local relay_port sink_port out=$WORK/loadgen.out
  relay_port=$(free_port)
  sink_port=$(free_port)
  "$LOADGEN" --relay-port "$relay_port" --sink-port "$sink_port" --size "$size" --count "$count" \
    --rate "$rate" --timeout 30 >"$out" 2>&1 &
  local gen_pid=$!
  case $relay in
    ours-log)   "$RUNNER" "$WORK/run-$relay-$size-$rate" "$relay_port" "$sink_port" 1 >/dev/null 2>&1 & ;;
    ours-nolog) "$RUNNER" "$WORK/run-$relay-$size-$rate" "$relay_port" "$sink_port" 0 >/dev/null 2>&1 & ;;
    socat)      socat -b 65536 "TCP-LISTEN:$relay_port,bind=127.0.0.1,reuseaddr,nodelay" \
                  "TCP:127.0.0.1:$sink_port,nodelay" 2>/dev/null & ;;
  esac
  RELAY_PID=$!
  local status=0
  wait "$gen_pid" || status=$?
  kill "$RELAY_PID" 2>/dev/null || true
  wait "$RELAY_PID" 2>/dev/null || true
  RELAY_PID=
  if [ "$status" -ne 0 ]; then
    echo "FAILED $relay size=$size: $(cat "$out")" >&2
  fi
  cat "$out"
}

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf "%-8s %-10s %12s %12s %12s %10s %10s %10s %10s\n" size relay "msgs/s" "p50 us" "p99 us" \
  "vs socat" "paced p50" "paced p99" "p50 ratio"
for size in 32 256 4096 65536; do
  case $size in
    32|256) count=100000 ;;
    4096)   count=16000 ;;
    65536)  count=1000 ;;
  esac
  declare -A full paced
  for relay in socat ours-nolog ours-log; do
    full[$relay]=$(run_one "$relay" "$size" "$count" 0)
    paced[$relay]=$(run_one "$relay" "$size" "$PACED_COUNT" "$PACED_RATE")
  done
  base_rate=$(field msgs_per_s "${full[socat]}")
  base_p50=$(field p50_us "${paced[socat]}")
  for relay in socat ours-nolog ours-log; do
    rate_v=$(field msgs_per_s "${full[$relay]}")
    p50_paced=$(field p50_us "${paced[$relay]}")
    printf "%-8s %-10s %12s %12s %12s %10s %10s %10s %10s\n" "$size" "$relay" "$rate_v" \
      "$(field p50_us "${full[$relay]}")" "$(field p99_us "${full[$relay]}")" "$(ratio "$rate_v" "$base_rate")" \
      "$p50_paced" "$(field p99_us "${paced[$relay]}")" "$(ratio "$p50_paced" "$base_p50")"
  done
  unset full paced
done
echo "full load: msgs/s and latency under load; paced: $PACED_RATE msgs/s, $PACED_COUNT messages."
echo "vs socat: throughput ratio (ours / socat); p50 ratio: paced median latency (ours / socat)."
