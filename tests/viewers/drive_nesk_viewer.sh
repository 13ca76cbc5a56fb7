#!/usr/bin/env bash
# Drives the nesk program like a user through a data viewer: Ctrl+O, types
# IMAGE into "Select Image File", walks the tree to
# Users/alice/Documents/data.bin (type-ahead, Right to expand), selects it
# with Return, clicks the last tab of the bottom tab row ("normal data"),
# clicks "End", takes a screenshot, clicks "Export", saves under EXPORTNAME,
# quits with Ctrl+Q and reports nesk's exit status.
# The tab is found on a screenshot (find_last_tab.py: the rightmost tab
# border of the bottom tab row); the viewer's buttons sit at fixed places of
# the 1200 x 800 window (measured from its top left corner).
# Usage: drive_nesk_viewer.sh NESK IMAGE EXPORTNAME OUTDIR
set -u
NESK=$1
IMAGE=$2
EXPORT=$3
OUT=$4
fail() { echo "drive: $*" >&2; [ -n "${P:-}" ] && kill "$P" 2>/dev/null; exit 90; }
wait_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
type_file_name() {
  local DWINDOW DX DY DWIDTH DHEIGHT DSCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/D/')"
  xdotool windowfocus --sync "$1"
  xdotool mousemove $((DX + DWIDTH / 2)) $((DY + DHEIGHT - 48)) click 1
  sleep 0.3
  xdotool type --delay 2 "$2"
  xdotool key Return
}

"$NESK" &
P=$!
W=$(timeout 30 xdotool search --sync --onlyvisible --name '^nesk - \(Korvane\)$' | head -1)
[ -n "$W" ] || fail "main window did not appear"
xdotool windowmove --sync "$W" 0 0
xdotool windowsize --sync "$W" 1200 800
sleep 0.5
xdotool windowfocus --sync "$W"
xdotool key ctrl+o
D=$(timeout 30 xdotool search --sync --onlyvisible --name '^Select Image File$' | head -1)
[ -n "$D" ] || fail "no file dialog"
type_file_name "$D" "$IMAGE"
wait_gone '^Select Image File$' || fail "file dialog stayed"
sleep 1

eval "$(xdotool getwindowgeometry --shell "$W")"
xdotool mousemove $((X + 40)) $((Y + 38)) click 1
sleep 0.3
for name in Users alice Documents; do
  xdotool type --delay 20 "$name"
  sleep 0.2
  xdotool key Right
  sleep 0.3
done
xdotool type --delay 20 data
sleep 0.2
xdotool key Return
sleep 1
import -depth 8 -window root "$OUT/nesk_viewer_tabs.ppm" || fail "no screenshot"
read -r TABX TABY < <(python3 "$(dirname "$0")/find_last_tab.py" "$OUT/nesk_viewer_tabs.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT") ||
  fail "no tab row"
rm -f "$OUT/nesk_viewer_tabs.ppm"
echo "tab: $TABX $TABY"
xdotool mousemove "$TABX" "$TABY" click 1
sleep 0.8
import -window root "$OUT/nesk_viewer_start.png" || fail "no screenshot"
import -depth 8 -window root "$OUT/nesk_viewer_start.ppm" || fail "no screenshot"
# "End" is the last of the navigation buttons at the right end of the
# controls strip, "Export" the last button of the data options.
xdotool mousemove $((X + 1120)) $((Y + 118)) click 1
sleep 0.8
import -window root "$OUT/nesk_viewer_end.png" || fail "no screenshot"
import -depth 8 -window root "$OUT/nesk_viewer_end.ppm" || fail "no screenshot"
# Where the bar's trough shows, before and after "End".
echo "trough start: $(python3 "$(dirname "$0")/find_last_tab.py" --thumb "$OUT/nesk_viewer_start.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT")"
echo "trough end: $(python3 "$(dirname "$0")/find_last_tab.py" --thumb "$OUT/nesk_viewer_end.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT")"
rm -f "$OUT/nesk_viewer_start.ppm" "$OUT/nesk_viewer_end.ppm"

xdotool mousemove $((X + 979)) $((Y + 110)) click 1
S=$(timeout 20 xdotool search --sync --onlyvisible --name '^Save As$' | head -1)
[ -n "$S" ] || fail "no Save As dialog"
type_file_name "$S" "$EXPORT"
wait_gone '^Save As$' || fail "save dialog stayed"
sleep 0.5

xdotool windowfocus --sync "$W"
xdotool key ctrl+q
for _ in $(seq 200); do
  kill -0 "$P" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$P" 2>/dev/null && fail "nesk did not quit"
wait "$P"
RC=$?
echo "exit: $RC"
exit $RC
