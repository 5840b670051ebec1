#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the demo flow
# (TCP server on port 7070 -> message parser -> export folder).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
dir=$(bash scripts/build.sh | tail -n 1)
dir=$(realpath "$dir")

# The build puts the demo flow into config/ beside the program's folder (bin/); the settings
# file and Log/ go beside the program.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "No display: the program runs without a window (offscreen)."
fi
cat <<TXT
MorvoVantrel runs the flow "Demo". Send it a message from another terminal:
    printf 'hello world\n' > /dev/tcp/127.0.0.1/7070
Each message lands stamped and upper-cased in $dir/bin/Export/message-<number>.txt;
the log of the day is in $dir/bin/Log/ (one file per day, yymmdd.log).
Stop the program with Ctrl+C (or close its window).
TXT
exec "$dir/bin/MorvoVantrel" CONFIG=Demo AUTOSTART=YES
