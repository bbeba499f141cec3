#!/bin/bash
# Drives the real program on a virtual X display: a stroke drawn with the mouse,
# Ctrl+Q, a restart (the stroke is still there), a picture handed over by a
# second start, SIGINT, a restart. Screenshots go to $OUT (default /tmp/inkora-demo).
# Usage: xvfb-run -a -s "-screen 0 1280x900x24" tests/shell/desktop/run-demo.sh build/inkora
set -u
BIN=$(realpath "${1:-build/inkora}")
HERE=$(cd "$(dirname "$0")" && pwd)
OUT=${OUT:-/tmp/inkora-demo}
export INKORA_HOME=$OUT/home
rm -rf "$OUT"; mkdir -p "$INKORA_HOME"
shot() { xwd -root -silent > "$OUT/$1.xwd" && python3 "$HERE/pngtools.py" xwd "$OUT/$1.xwd" "$OUT/$1.png" && rm "$OUT/$1.xwd"; }
python3 "$HERE/pngtools.py" make "$OUT/picture.png"

"$BIN" & PID=$!
sleep 4; shot 0-started
xdotool mousemove 250 450 mousedown 1
for i in $(seq 0 60); do
  xdotool mousemove $((250 + i * 12)) "$(python3 -c "import math; print(int(450 - 150 * math.sin($i / 60 * 2 * math.pi)))")"
  sleep 0.01
done
xdotool mouseup 1; sleep 1; shot 1-drawn
xdotool windowfocus "$(xdotool search --name Inkora | head -1)" 2>/dev/null
xdotool key ctrl+q; sleep 3
if kill -0 $PID 2>/dev/null; then echo "Ctrl+Q did not quit"; kill -TERM $PID; fi
wait $PID; echo "first run ended: $?"

"$BIN" & PID=$!
sleep 4; shot 2-restarted
(cd "$OUT" && "$BIN" picture.png); echo "second start handed over: $?"
sleep 2; shot 3-picture
kill -INT $PID; wait $PID; echo "ended on SIGINT: $?"
"$BIN" & PID=$!
sleep 4; shot 4-after-sigint
kill -TERM $PID; wait $PID
test -f "$OUT/picture.png" && echo "the handed-over file is kept"
