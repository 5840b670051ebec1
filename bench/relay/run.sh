#!/usr/bin/env bash
# The relay benchmark: our relay headless (file logging off and on; "ours-plain": no parser,
# logging off, TCP server -> TCP client; "ours-euro": the same with one euro sign, byte 0x80 of
# Windows-1252, in every message of 256 B or more) and as the program with
# the main window (offscreen, file logging on), beside socat as the raw byte relay and Node-RED 4
# as a flow-based relay, for messages of 32 B, 256 B, 4 KiB and 64 KiB: throughput and CPU time
# per message at full load, resident size, and latency at a paced rate. Every run must deliver
# every message once, in order, unmerged and unchanged: the load generator checks each body
# against what the flow must produce, and the table's "check" column says whether all of a
# row's runs passed.
#
# usage: bench/relay/run.sh [build dir]
# The build dir is configured with -DBUILD_BENCH=ON when it does not exist yet.
#
# PACED_RATE, PACED_COUNT: the paced runs (64 KiB messages at most 1000 msgs/s). A paced run
# lasts some seconds, so that one stall of the machine does not decide its share over 1 ms.
# WINDOW=0 leaves the window program out. It runs as a copy in a temporary folder, with the
# flow file in the config folder beside the copy's folder: started with CONFIG=Relay
# AUTOSTART=YES and QT_QPA_PLATFORM=offscreen.
# FLAT=1 adds the long run: FLAT_COUNT (2 million) messages of 256 B through ours (file log
# on, headless and window), CPU per message over the first and the last tenth, and the
# resident size at the end.
# MANY, MANY_EACH: the many-connections row: MANY clients (1000) each sending MANY_EACH (1000)
# messages of 256 B at once, through ours (script and file log on, headless and window) and
# Node-RED.
# HELD_CLIENTS, HELD_BYTES, HELD_BOUND: the held-back row: while the flow holds its input back
# (the sink does not read), HELD_CLIENTS (200) clients each send HELD_BYTES (200 KB) of bare
# terminators and close; our relay (plain, MaxTotalBufferSize HELD_BOUND, 64 MiB) must grow by
# no more than the bound and HELD_SLACK_MIB (32 MiB).
# RUNNER, WINDOW_PROGRAM: other builds of the relay to measure (default: those of the build dir).
#
# The script exits non-zero when a check fails.
#
# Node-RED is installed with npm into NODERED_DIR (default: a cache folder in the home folder,
# outside the repository) when missing; NODERED=0 leaves it out. Its flow: tcp in (stream,
# split on NUL) -> function -> tcp out to the sink, NUL kept. NODERED_SCRIPT picks the
# function: "filter" (drop messages not starting with "S", append ";OK"), "none" (relay as
# is) or "auto" (default: "filter" when our relay's flow appends ";OK", else "none"), so both
# relays do the same work.
set -euo pipefail

SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$SRC/build-bench}
PACED_RATE=${PACED_RATE:-10000}
PACED_COUNT=${PACED_COUNT:-60000}
WINDOW=${WINDOW:-1}
FLAT=${FLAT:-0}
FLAT_COUNT=${FLAT_COUNT:-2000000}
NODERED=${NODERED:-1}
NODERED_DIR=${NODERED_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/morvo-bench/node-red}
NODERED_SCRIPT=${NODERED_SCRIPT:-auto}
MANY=${MANY:-1000}
MANY_EACH=${MANY_EACH:-1000}
HELD_CLIENTS=${HELD_CLIENTS:-200}
HELD_BYTES=${HELD_BYTES:-200000}
HELD_BOUND=${HELD_BOUND:-$((64 * 1024 * 1024))}
HELD_SLACK_MIB=${HELD_SLACK_MIB:-32}
status=0

# socat is the raw relay; the bench build also needs the script benchmark's packages.
need=()
command -v socat >/dev/null || need+=(socat)
dpkg-query -W -f='${Status}' liblua5.4-dev 2>/dev/null | grep -q "ok installed" || need+=(liblua5.4-dev)
dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "ok installed" || need+=(libbenchmark-dev)
if [ ${#need[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || { echo "missing packages: ${need[*]} (install them as root)" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}" >/dev/null
fi
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
fi
targets=(relay_loadgen relay_runner)
[ "$WINDOW" = 1 ] && targets+=(MorvoVantrel)
cmake --build "$BUILD" --target "${targets[@]}" >/dev/null
LOADGEN=$BUILD/bin/relay_loadgen
FLOW_WRITER=$BUILD/bin/relay_runner
RUNNER=${RUNNER:-$BUILD/bin/relay_runner}
WINDOW_PROGRAM=${WINDOW_PROGRAM:-$BUILD/bin/MorvoVantrel}

WORK=$(mktemp -d)
RELAY_PID=
NODERED_PID=
cleanup() {
  [ -n "$RELAY_PID" ] && kill "$RELAY_PID" 2>/dev/null && wait "$RELAY_PID" 2>/dev/null
  [ -n "$NODERED_PID" ] && kill "$NODERED_PID" 2>/dev/null && wait "$NODERED_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- Node-RED -------------------------------------------------------------------------------

NR_ADMIN=
NR_BIN=$NODERED_DIR/node_modules/.bin/node-red

nodered_version() {
  node -p 'require(process.argv[1]).version' "$NODERED_DIR/node_modules/node-red/package.json" 2>/dev/null || true
}

nodered_install() {
  case $(nodered_version) in 4.*) return 0 ;; esac
  command -v npm >/dev/null || { echo "Node-RED: npm is missing" >&2; return 1; }
  echo "Node-RED: installing node-red@4 into $NODERED_DIR" >&2
  mkdir -p "$NODERED_DIR" || return 1
  [ -f "$NODERED_DIR/package.json" ] || echo '{ "private": true }' >"$NODERED_DIR/package.json"
  npm install --prefix "$NODERED_DIR" --no-audit --no-fund --loglevel=error node-red@4 >"$WORK/npm.log" 2>&1 \
    || { echo "Node-RED: npm install failed: $(tail -3 "$WORK/npm.log")" >&2; return 1; }
  case $(nodered_version) in 4.*) return 0 ;; esac
  echo "Node-RED: no version 4 in $NODERED_DIR after installing" >&2
  return 1
}

# nodered_flow <relay port|-> <sink port|->: the flow as JSON; "-" leaves that node out.
nodered_flow() {
  local relay_port=$1 sink_port=$2 func trim=false next=script
  case $NODERED_SCRIPT in
    filter) func='if (!msg.payload.startsWith(\"S\")) return null;\nmsg.payload += \";OK\\u0000\";\nreturn msg;' ;;
    # Nothing to run: tcp in puts the NUL back itself and feeds tcp out directly.
    *) func=; trim=true; next=tcpout ;;
  esac
  local nodes=('{"id":"relaytab","type":"tab","label":"Relay"}')
  [ "$relay_port" != - ] && nodes+=("{\"id\":\"tcpin\",\"type\":\"tcp in\",\"z\":\"relaytab\",\"server\":\"server\",\"host\":\"\",\"port\":\"$relay_port\",\"datamode\":\"stream\",\"datatype\":\"utf8\",\"newline\":\"\\u0000\",\"topic\":\"\",\"trim\":$trim,\"base64\":false,\"tls\":\"\",\"wires\":[[\"$next\"]]}")
  [ -n "$func" ] && nodes+=("{\"id\":\"script\",\"type\":\"function\",\"z\":\"relaytab\",\"func\":\"$func\",\"outputs\":1,\"wires\":[[\"tcpout\"]]}")
  [ "$sink_port" != - ] && nodes+=("{\"id\":\"tcpout\",\"type\":\"tcp out\",\"z\":\"relaytab\",\"host\":\"127.0.0.1\",\"port\":\"$sink_port\",\"beserver\":\"client\",\"base64\":false,\"end\":false,\"tls\":\"\",\"wires\":[]}")
  local IFS=,
  echo "[${nodes[*]}]"
}

# nodered_deploy <full|nodes> <flow JSON>: "nodes" starts only the nodes that changed.
nodered_deploy() {
  curl -sf -o /dev/null -X POST "http://127.0.0.1:$NR_ADMIN/flows" -H 'Content-Type: application/json' \
    -H "Node-RED-Deployment-Type: $1" --data-binary "$2"
}

listening() { ss -Htln "sport = :$1" | grep -q .; }
connected_to() { ss -Htn state established "dport = :$1" | grep -q .; }

# wait_for <seconds> <command...>
wait_for() {
  local tries=$(($1 * 20))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

nodered_start() {
  local dir=$WORK/node-red relay_port sink_port
  mkdir -p "$dir"
  NR_ADMIN=$(free_port)
  relay_port=$(free_port)
  sink_port=$(free_port)
  # Headless: no editor, admin API on loopback only, tcp out reconnecting quickly.
  cat >"$dir/settings.js" <<'JS'
module.exports = {
  uiHost: "127.0.0.1",
  disableEditor: true,
  socketReconnectTime: 50,
  credentialSecret: false,
  logging: { console: { level: "warn", metrics: false, audit: false } },
  telemetry: { enabled: false },
  externalModules: { autoInstall: false },
};
JS
  nodered_flow "$relay_port" "$sink_port" >"$dir/flows.json"
  "$NR_BIN" --userDir "$dir" --port "$NR_ADMIN" --settings "$dir/settings.js" "$dir/flows.json" \
    >"$dir/node-red.log" 2>&1 &
  NODERED_PID=$!
  if ! wait_for 60 listening "$relay_port" || ! wait_for 10 curl -sf -o /dev/null "http://127.0.0.1:$NR_ADMIN/flows"; then
    echo "Node-RED: did not start: $(tail -3 "$dir/node-red.log")" >&2
    kill "$NODERED_PID" 2>/dev/null; wait "$NODERED_PID" 2>/dev/null
    NODERED_PID=
    return 1
  fi
  nodered_park
}

# No tcp out between runs: it must not reach a later run's sink port.
nodered_park() { nodered_deploy full "$(nodered_flow - -)"; }

# The sink must have Node-RED's connection before the sender can reach tcp in: tcp out drops
# whatever it gets while unconnected.
nodered_arm() {
  local relay_port=$1 sink_port=$2
  nodered_deploy full "$(nodered_flow - "$sink_port")" && wait_for 10 connected_to "$sink_port" \
    && nodered_deploy nodes "$(nodered_flow "$relay_port" "$sink_port")"
}

nodered_stop() {
  [ -n "$NODERED_PID" ] || return 0
  kill "$NODERED_PID" 2>/dev/null || true
  wait "$NODERED_PID" 2>/dev/null || true
  NODERED_PID=
}

# --- the window program ---------------------------------------------------------------------

# A copy of the program in WORK/window/hub; its flows live in WORK/window/config.
window_prepare() {
  mkdir -p "$WORK/window/hub" "$WORK/window/config"
  cp "$WINDOW_PROGRAM" "$WORK/window/hub/MorvoVantrel"
  printf '[Log]\r\nLogToFile=1\r\n' >"$WORK/window/hub/MorvoVantrel.ini"
}

window_start() {
  "$FLOW_WRITER" --write-flow "$WORK/window/config" "$1" "$2"
  QT_QPA_PLATFORM=offscreen "$WORK/window/hub/MorvoVantrel" CONFIG=Relay AUTOSTART=YES \
    >>"$WORK/window/out.log" 2>&1 &
}

# --- runs -----------------------------------------------------------------------------------

# run_one <relay: ours-log|ours-nolog|ours-plain|ours-euro|ours-window|socat|nodered> <size> <count> <rate, 0 = full>
#         [load generator options...]:
# prints the figures line. The relay runs first, so the load generator can read its CPU time.
run_one() {
  local relay=$1 size=$2 count=$3 rate=$4
  shift 4
  local relay_port sink_port out=$WORK/loadgen.out pid
  relay_port=$(free_port)
  sink_port=$(free_port)
  local suffix=";OK" text=plain
  [ "$relay" = socat ] || [ "$relay" = ours-plain ] || [ "$relay" = ours-euro ] && suffix=""
  [ "$relay" = ours-euro ] && text=euro
  [ "$relay" = nodered ] && [ "$NODERED_SCRIPT" = none ] && suffix=""
  case $relay in
    ours-log)    "$RUNNER" "$WORK/run-$relay-$size-$rate" "$relay_port" "$sink_port" 1 >/dev/null 2>&1 & ;;
    ours-nolog)  "$RUNNER" "$WORK/run-$relay-$size-$rate" "$relay_port" "$sink_port" 0 >/dev/null 2>&1 & ;;
    ours-plain|ours-euro)
                 "$RUNNER" "$WORK/run-$relay-$size-$rate" "$relay_port" "$sink_port" 0 plain ${RUNNER_OPTIONS:-} >/dev/null 2>&1 & ;;
    ours-window) window_start "$relay_port" "$sink_port" ;;
    socat)       socat -b 65536 "TCP-LISTEN:$relay_port,bind=127.0.0.1,reuseaddr,nodelay" \
                   "TCP:127.0.0.1:$sink_port,nodelay" 2>/dev/null & ;;
  esac
  if [ "$relay" = nodered ]; then
    pid=$NODERED_PID
  else
    RELAY_PID=$!
    pid=$RELAY_PID
  fi
  "$LOADGEN" --relay-port "$relay_port" --sink-port "$sink_port" --size "$size" --count "$count" \
    --rate "$rate" --timeout 30 --suffix "$suffix" --text "$text" --pid "$pid" "$@" >"$out" 2>&1 &
  local gen_pid=$!
  [ "$relay" = nodered ] && { nodered_arm "$relay_port" "$sink_port" || echo "Node-RED: could not deploy the flow" >&2; }
  local status=0
  wait "$gen_pid" || status=$?
  if [ -n "$RELAY_PID" ]; then
    # The window program would ask before closing a running flow.
    if [ "$relay" = ours-window ]; then kill -KILL "$RELAY_PID" 2>/dev/null || true
    else kill "$RELAY_PID" 2>/dev/null || true; fi
    wait "$RELAY_PID" 2>/dev/null || true
    RELAY_PID=
  fi
  [ "$relay" = nodered ] && { nodered_park || true; }
  if [ "$status" -ne 0 ]; then
    echo "FAILED $relay size=$size: $(cat "$out")" >&2
  fi
  cat "$out"
}

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b > 0) printf "%.2f", a / b; else print "-" }'; }

RELAYS=(socat ours-plain ours-euro ours-nolog ours-log)
if [ "$WINDOW" = 1 ]; then
  window_prepare
  RELAYS+=(ours-window)
fi
if [ "$NODERED" = 1 ]; then
  if nodered_install && nodered_start; then
    RELAYS=(socat nodered "${RELAYS[@]:1}")
    echo "Node-RED $(nodered_version) runs beside (function: $NODERED_SCRIPT)." >&2
  else
    echo "Node-RED: left out of this run." >&2
  fi
fi

printf "%-6s %-11s %9s %8s %6s %6s %7s %8s %8s | %6s %8s %8s %7s %6s %6s | %5s\n" size relay "msgs/s" "cpu us" \
  "/socat" "/n-red" "rss MiB" "p50 us" "p99 us" "rate" "p50 us" "p99 us" ">1ms %" "/socat" "/n-red" check
for size in 32 256 4096 65536; do
  case $size in
    32|256) count=100000 ;;
    4096)   count=16000 ;;
    65536)  count=1000 ;;
  esac
  paced_rate=$PACED_RATE
  paced_count=$PACED_COUNT
  [ "$size" = 65536 ] && [ "$paced_rate" -gt 1000 ] && { paced_rate=1000; paced_count=$((PACED_COUNT / 10)); }
  declare -A full paced
  for relay in "${RELAYS[@]}"; do
    # Node-RED runs after ours, whose flow decides its function.
    [ "$relay" = nodered ] && continue
    [ "$relay" = ours-euro ] && [ "$size" -lt 256 ] && continue
    full[$relay]=$(run_one "$relay" "$size" "$count" 0)
    paced[$relay]=$(run_one "$relay" "$size" "$paced_count" "$paced_rate")
  done
  if [ -n "$NODERED_PID" ]; then
    if [ "$NODERED_SCRIPT" = auto ]; then
      NODERED_SCRIPT=none
      grep -qs ';OK' "$WORK"/run-ours-nolog-*/config/*.xml && NODERED_SCRIPT=filter
      echo "Node-RED function: $NODERED_SCRIPT" >&2
    fi
    full[nodered]=$(run_one nodered "$size" "$count" 0)
    paced[nodered]=$(run_one nodered "$size" "$paced_count" "$paced_rate")
  fi
  base_rate=$(field msgs_per_s "${full[socat]}")
  base_p50=$(field p50_us "${paced[socat]}")
  nr_rate=$(field msgs_per_s "${full[nodered]:-}")
  nr_p50=$(field p50_us "${paced[nodered]:-}")
  for relay in "${RELAYS[@]}"; do
    [ -n "${full[$relay]:-}" ] || continue
    rate_v=$(field msgs_per_s "${full[$relay]}")
    check=ok
    [ "$(field check "${full[$relay]}")" = ok ] && [ "$(field check "${paced[$relay]}")" = ok ] || { check=FAIL; status=1; }
    p50_paced=$(field p50_us "${paced[$relay]}")
    printf "%-6s %-11s %9s %8s %6s %6s %7s %8s %8s | %6s %8s %8s %7s %6s %6s | %5s\n" "$size" "$relay" "$rate_v" \
      "$(field cpu_us_per_msg "${full[$relay]}")" "$(ratio "$rate_v" "$base_rate")" "$(ratio "$rate_v" "$nr_rate")" \
      "$(field rss_mib "${full[$relay]}")" "$(field p50_us "${full[$relay]}")" "$(field p99_us "${full[$relay]}")" \
      "$paced_rate" "$p50_paced" "$(field p99_us "${paced[$relay]}")" "$(field over_1ms_pct "${paced[$relay]}")" \
      "$(ratio "$p50_paced" "$base_p50")" "$(ratio "$p50_paced" "$nr_p50")" "$check"
  done
  unset full paced
done

# Many connections at once: full load only.
printf "\n%-6s %-11s %9s %8s %6s %7s %8s %8s | %5s\n" clients relay "msgs/s" "cpu us" "/n-red" "rss MiB" "p50 us" \
  "p99 us" check
many_relays=(ours-log)
[ "$WINDOW" = 1 ] && many_relays+=(ours-window)
[ -n "$NODERED_PID" ] && many_relays+=(nodered)
declare -A many
for relay in "${many_relays[@]}"; do
  many[$relay]=$(run_one "$relay" 256 $((MANY * MANY_EACH)) 0 --clients "$MANY")
done
for relay in "${many_relays[@]}"; do
  line=${many[$relay]}
  check=$(field check "$line")
  [ "$check" = ok ] || { check=FAIL; status=1; }
  printf "%-6s %-11s %9s %8s %6s %7s %8s %8s | %5s\n" "$MANY" "$relay" "$(field msgs_per_s "$line")" \
    "$(field cpu_us_per_msg "$line")" "$(ratio "$(field msgs_per_s "$line")" "$(field msgs_per_s "${many[nodered]:-}")")" \
    "$(field rss_mib "$line")" "$(field p50_us "$line")" "$(field p99_us "$line")" "$check"
done
echo "$MANY clients, $MANY_EACH messages of 256 B each, sent at once; check: every message arrived once, each"
echo "client's in order."

# Memory while the flow holds its input back.
line=$(RUNNER_OPTIONS="max-total=$HELD_BOUND" run_one ours-plain 256 1 0 --held-back "$HELD_CLIENTS:$HELD_BYTES")
growth=$(field rss_growth_mib "$line")
limit=$(awk -v b="$HELD_BOUND" -v s="$HELD_SLACK_MIB" 'BEGIN { printf "%.1f", b / 1048576 + s }')
check=$(awk -v g="$growth" -v l="$limit" 'BEGIN { print (g != "" && g <= l) ? "ok" : "FAIL" }')
[ "$check" = ok ] || status=1
printf "\n%-24s %10s %10s %10s %10s | %5s\n" "held back" "rss before" "rss after" "growth" "limit" check
printf "%-24s %10s %10s %10s %10s | %5s\n" "$HELD_CLIENTS x $HELD_BYTES B of NUL" "$(field rss_before_mib "$line")" \
  "$(field rss_after_mib "$line")" "$growth" "$limit" "$check"
echo "MiB; while the sink does not read, clients send nothing but terminators and close: the relay"
echo "(plain, MaxTotalBufferSize $HELD_BOUND) may grow by its bound and $HELD_SLACK_MIB MiB."
nodered_stop
echo "left: full load (msgs/s, CPU us of the relay per message, throughput ratio to socat and Node-RED,"
echo "resident size at the end, latency under load); right: paced (rate msgs/s, latency, share of"
echo "messages over 1 ms, median latency ratio to socat and Node-RED); check: every message of both"
echo "runs arrived once, in order and as the flow must make it."

if [ "$FLAT" = 1 ]; then
  printf "\n%-11s %9s %9s %11s %11s %8s %5s\n" "flat 256 B" "messages" "msgs/s" "cpu first10" "cpu last10" \
    "rss MiB" check
  flat_relays=(ours-log)
  [ "$WINDOW" = 1 ] && flat_relays+=(ours-window)
  for relay in "${flat_relays[@]}"; do
    line=$(run_one "$relay" 256 "$FLAT_COUNT" 0)
    check=$(field check "$line")
    [ "$check" = ok ] || { check=FAIL; status=1; }
    printf "%-11s %9s %9s %11s %11s %8s %5s\n" "$relay" "$(field received "$line")" "$(field msgs_per_s "$line")" \
      "$(field cpu_first10_us "$line")" "$(field cpu_last10_us "$line")" "$(field rss_mib "$line")" "$check"
  done
  echo "cpu first10/last10: CPU us per message over the first and the last tenth of the run."
fi
exit "$status"
