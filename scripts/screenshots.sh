#!/usr/bin/env bash
# Takes pictures of the main window on the demo flow in a virtual X display: expanded after a
# message went through, and collapsed with the countdown bar.
# Usage: scripts/screenshots.sh [output folder] [build folder]
# Needs: xvfb x11-apps imagemagick (apt-get install -y xvfb x11-apps imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-screenshots}")
build=$(realpath "${2:-build}")
exe="$build/bin/MorvoVantrel"
[ -x "$exe" ] || { echo "No program at $exe: build it first (scripts/build.sh)" >&2; exit 1; }
mkdir -p "$out"

# The program's folder layout: bin/ with the program and its settings file, config/ beside it.
work=$(mktemp -d)
display=:$((90 + RANDOM % 9))
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin" "$work/config"
cp "$exe" "$work/bin/"
cp "$build"/bin/*.so* "$work/bin/" 2>/dev/null || true
cp demo/config/*.xml "$work/config/"

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

wait_for_window() {
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q "MorvoVantrel" && return 0
    sleep 0.1
  done
  echo "The window did not appear" >&2
  return 1
}

send_demo_message() {
  for _ in $(seq 50); do
    if (exec 3<>/dev/tcp/127.0.0.1/7070) 2>/dev/null; then
      exec 3<>/dev/tcp/127.0.0.1/7070
      printf '%s\n' "$1" >&3
      exec 3>&-
      return 0
    fi
    sleep 0.1
  done
  echo "The demo's port 7070 did not open" >&2
  return 1
}

# shot NAME DISPLAYSTATE WIDTH HEIGHT
shot() {
  printf '[Recent]\r\nDisplayState=%s\r\nCollapsedLeft=20\r\nCollapsedTop=20\r\nCollapsedWidth=%s\r\nExpandedLeft=20\r\nExpandedTop=20\r\nExpandedWidth=%s\r\nExpandedHeight=%s\r\n' \
    "$2" "$3" "$3" "$4" > "$work/bin/MorvoVantrel.ini"
  "$work/bin/MorvoVantrel" CONFIG=Demo AUTOSTART=YES >/dev/null 2>&1 &
  app_pid=$!
  wait_for_window
  send_demo_message "hello from the screenshot script"
  sleep 3
  xwd -root -silent | convert xwd:- -crop "$(($3 + 40))x$(($4 + 40))+0+0" "$out/$1.png"
  kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
  app_pid=
}

shot expanded 1 560 320
shot collapsed 0 420 20
ls "$work/bin/Export" >/dev/null 2>&1 && echo "Exported: $(ls "$work/bin/Export")"
echo "Pictures in $out"
