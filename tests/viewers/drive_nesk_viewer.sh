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
. "$(dirname "$0")/../gui/drive_lib.sh"

start_nesk "$NESK" 1200 800
open_image "$IMAGE"

eval "$(xdotool getwindowgeometry --shell "$W")"
select_in_tree Users alice Documents data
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

quit_nesk
