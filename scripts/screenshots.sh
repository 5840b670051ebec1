#!/usr/bin/env bash
# Takes pictures of the main window in a virtual X display:
#   expanded.png   the demo flow, expanded, after a message went through
#   collapsed.png  the demo flow, collapsed, with the countdown bar
#   red-lamp.png   a demo-like flow whose inbound task is a TCP client to a port nobody listens
#                  on, expanded: that task shows its connection error (red lamp), the others run
#   exception.png  the exception dialog of a second instance on the demo flow, whose start fails
#                  because the first instance already holds the demo's port 7070
#   config-editor.png  the configuration editor on the demo flow, its script task selected
#   script-error.png   the same after a syntax check of a script with an error
#   flow-chart.png     the flow chart window ("Preview..." of the editor)
#   flow-chart-pdf.png the page the flow chart's PDF button writes
# All under a window manager (openbox), driven with xdotool.
# Usage: scripts/screenshots.sh [output folder] [build folder]
# Needs: apt-get install -y xvfb openbox xdotool imagemagick x11-apps poppler-utils
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-screenshots}")
build=$(realpath "${2:-build}")
exe="$build/bin/MorvoVantrel"
[ -x "$exe" ] || { echo "No program at $exe: build it first (scripts/build.sh)" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pids=()
cleanup() {
  local pid
  for pid in "${app_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of the program's folder layout: bin/ with the program and its settings file, config/
# beside it with the flow files.
make_folder() {
  mkdir -p "$1/bin" "$1/config"
  cp "$exe" "$1/bin/"
  cp "$build"/bin/*.so* "$1/bin/" 2>/dev/null || true
  cp demo/config/*.xml "$1/config/"
}
make_folder "$work/main"

# A port on 127.0.0.1 that refuses connections right now.
refused_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
  done
  echo "No free port found" >&2
  return 1
}

# DemoOffline: the demo flow with its inbound task (the TCP server on 7070) replaced by a TCP
# client to a port nobody listens on. A flow starts its tasks from the last one back to the first,
# and a task that loses its connection stops the tasks before it: with the failing task first,
# the others stay active and only its lamp turns red. A flow file is one line of XML; attribute
# values carry no '>'.
offline_port=$(refused_port)
crlf="&#013;&#010;"
client_params="AutoRestart=Yes${crlf}RestartIntervalMS=5000${crlf}TimeOutSecs=60${crlf}"
client_params+="Address=127.0.0.1${crlf}Host=${crlf}Port=$offline_port${crlf}ClientType=0${crlf}MessageEnd=#10${crlf}"
client_row="<ROW TASKID=\"1\" TASKCATEGORY=\"1\" TASKTYPE=\"3\" PARAMS=\"$client_params\" TASKNAME=\"Upstream\"/>"
sed -E "s|<ROW TASKID=\"1\" TASKCATEGORY=\"1\" [^>]*/>|${client_row//&/\\&}|" demo/config/Demo.xml \
  > "$work/main/config/DemoOffline.xml"
grep -q 'TASKCATEGORY="1" TASKTYPE="3"' "$work/main/config/DemoOffline.xml" \
  || { echo "Could not write the DemoOffline flow from demo/config/Demo.xml" >&2; exit 1; }

if (exec 3<>/dev/tcp/127.0.0.1/7070) 2>/dev/null; then
  echo "Port 7070, the demo's, is already in use: stop whatever holds it first" >&2
  exit 1
fi

# Xvfb picks a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# wait_for_window PATTERN: until a window whose name matches PATTERN exists.
wait_for_window() {
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q "$1" && return 0
    sleep 0.1
  done
  echo "No window matching $1 appeared" >&2
  return 1
}

wait_for_port() {
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "Port $1 did not open" >&2
  return 1
}

send_demo_message() {
  wait_for_port 7070
  exec 3<>/dev/tcp/127.0.0.1/7070
  printf '%s\n' "$1" >&3
  exec 3>&-
}

# write_ini FOLDER DISPLAYSTATE LEFT TOP WIDTH HEIGHT
write_ini() {
  printf '[Recent]\r\nDisplayState=%s\r\nCollapsedLeft=%s\r\nCollapsedTop=%s\r\nCollapsedWidth=%s\r\nExpandedLeft=%s\r\nExpandedTop=%s\r\nExpandedWidth=%s\r\nExpandedHeight=%s\r\n' \
    "$2" "$3" "$4" "$5" "$3" "$4" "$5" "$6" > "$1/bin/MorvoVantrel.ini"
}

# start_app FOLDER CONFIG: runs the program on the flow, started; its process id in app_pid.
start_app() {
  "$1/bin/MorvoVantrel" CONFIG="$2" AUTOSTART=YES >/dev/null 2>&1 &
  app_pid=$!
  app_pids+=("$app_pid")
}

stop_apps() {
  local pid
  for pid in "${app_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  app_pids=()
}

# picture NAME WIDTH HEIGHT [LEFT TOP]: the screen's area from LEFT,TOP (0,0 by default).
# import draws pop-up menus and drop-down lists that xwd leaves black.
picture() {
  import -window root -crop "$2x$3+${4:-0}+${5:-0}" +repage "$out/$1.png"
}

# shot NAME CONFIG DISPLAYSTATE WIDTH HEIGHT [MESSAGE]: MESSAGE goes to the demo's port 7070.
shot() {
  write_ini "$work/main" "$3" 20 20 "$4" "$5"
  start_app "$work/main" "$2"
  wait_for_window "MorvoVantrel"
  [ -z "${6:-}" ] || send_demo_message "$6"
  sleep 3
  picture "$1" $(($4 + 40)) $(($5 + 40))
  stop_apps
}

shot expanded Demo 1 560 320 "hello from the screenshot script"
shot collapsed Demo 0 420 20 "hello from the screenshot script"
ls "$work/main/bin/Export" >/dev/null 2>&1 && echo "Exported: $(ls "$work/main/bin/Export")"
shot red-lamp DemoOffline 1 560 320

# The exception dialog: a first instance in its own folder holds port 7070, collapsed at the
# bottom of the screen; a second one on the same flow cannot listen there when it starts and
# shows the socket error in the dialog (its main window appears only once the dialog is closed).
make_folder "$work/first"
write_ini "$work/first" 0 20 720 420 20
start_app "$work/first" Demo
wait_for_port 7070
write_ini "$work/main" 1 20 20 560 320
start_app "$work/main" Demo
wait_for_window '"Error '
sleep 2
# The dialog's geometry, WIDTHxHEIGHT+LEFT+TOP, from the window tree; the picture adds a margin.
geometry=$(xwininfo -root -tree | grep '"Error ' | head -n1 | grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' | head -n1)
IFS='x+' read -r width height left top <<<"$geometry"
margin=20
picture exception $((width + 2 * margin)) $((height + 2 * margin)) $((left - margin)) $((top - margin))
stop_apps

# The editors, through the main window as a user opens them. The main window's frame stands at
# 20,20 with 560x320 inside, the list of configurations is centred on it and the configuration
# editor opens maximised on the 1024x768 screen, so the places clicked below are fixed.
click() {
  xdotool mousemove "$1" "$2" click 1
  sleep "${3:-1}"
}
write_ini "$work/main" 1 20 20 560 320
"$work/main/bin/MorvoVantrel" CONFIG=Demo >/dev/null 2>&1 &
app_pids+=("$!")
wait_for_window "MorvoVantrel"
sleep 2
click 71 52 2        # "Configuration" in the toolbar
click 433 325 2      # "Edit..." of the list of configurations
wait_for_window '"Configuration '
click 110 185        # the script task "Stamp" in the task list
picture config-editor 1024 768
click 660 363 0.5    # into line 3 of the script, then a typo there
xdotool type --delay 30 'Foo'
click 411 294 2      # "Syntax Check"
picture script-error 1024 768
xdotool key Return
sleep 1
click 962 738 2      # "Preview..."
wait_for_window '"Flow Chart'
picture flow-chart 1024 768
click 91 117 2       # the PDF button, then the file name in the save dialog
xdotool key ctrl+a
xdotool type --delay 10 "$work/chart.pdf"
xdotool key Return
for _ in $(seq 50); do [ -s "$work/chart.pdf" ] && break; sleep 0.1; done
sleep 1
pdftoppm -png -r 80 -singlefile "$work/chart.pdf" "$out/flow-chart-pdf"
stop_apps

echo "Pictures in $out"
