#!/usr/bin/env bash
# Drives the nesk program like a user through the data viewer of $MFT:
# Ctrl+O, types IMAGE into "Select Image File", selects $MFT in the tree
# (type-ahead, Return), clicks its "normal data" tab (the fourth), types
# OFFSET into the Input field and clicks Goto, then clicks FindString,
# types TEXT into the Find dialog and accepts it. The search runs on the
# worker thread; the "Status" box it ends with is photographed
# (OUTDIR/nesk_find_status.png) and closed. Prints where the bar's trough
# shows at the start, after Goto and after the search (screen_probe.py
# thumb), quits with Ctrl+Q and reports nesk's exit status.
# The viewer's controls sit at fixed places of the 1200 x 800 window
# (measured from its top left corner).
# Usage: drive_nesk_find.sh NESK IMAGE OFFSET TEXT OUTDIR
set -u
NESK=$1
IMAGE=$2
OFFSET=$3
TEXT=$4
OUT=$5
. "$(dirname "$0")/../gui/drive_lib.sh"


start_nesk "$NESK" 1200 800
open_image "$IMAGE"
select_in_tree '$MFT'
# $MFT's tabs: brimlock, metadata (current), vol data, normal data, bitmap.
settle
wait_tabs 5 1
click_tab 3 5
TROUGH_LAST=
shot_until trough_moved none || fail "no trough"
START=$TROUGH
echo "trough start: $START"

# The Input field: its text replaced by the offset; then Goto.
xdotool mousemove $((X + 909)) $((Y + 79)) click 1
xdotool key End
xdotool key --repeat 24 BackSpace
xdotool type --delay 2 "$OFFSET"
xdotool mousemove $((X + 821)) $((Y + 110)) click 1
TROUGH_LAST=
shot_until trough_moved "$START" || fail "Goto did not move the view"
AT_OFFSET=$TROUGH
echo "trough at offset: $AT_OFFSET"

# FindString: the dialog's Pattern field (150 pixels right and 24 below
# the dialog's top left corner; no window manager gives it the focus)
# takes the text, the option stays the first (partial string), Accept (364
# right, 90 below) starts the search.
xdotool mousemove $((X + 870)) $((Y + 110)) click 1
D=$(wait_window '^Find$') || fail "no Find dialog"
eval "$(xdotool getwindowgeometry --shell "$D" | sed 's/^/D/')"
xdotool windowfocus --sync "$D"
xdotool mousemove $((DX + 150)) $((DY + 24)) click 1
xdotool type --delay 2 "$TEXT"
xdotool mousemove $((DX + 364)) $((DY + 90)) click 1
wait_gone '^Find$' || fail "the Find dialog stayed"
B=$(wait_window '^Status$') || fail "no Status box"
steady_shot "$OUT/nesk_find_status.png"
xdotool windowfocus --sync "$B"
xdotool key Return
wait_gone '^Status$' || fail "the Status box stayed"
TROUGH_LAST=
shot_until trough_moved "$AT_OFFSET" || echo "the view did not move"
echo "trough after find: ${TROUGH:-}"

quit_nesk
