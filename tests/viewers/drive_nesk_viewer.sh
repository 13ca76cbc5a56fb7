#!/usr/bin/env bash
# Drives the nesk program like a user through a data viewer: Ctrl+O, types
# IMAGE into "Select Image File", walks the tree to
# Users/alice/Documents/data.bin (type-ahead, Right to expand), selects it
# with Return, clicks the last tab of the bottom tab row ("normal data"),
# takes a screenshot, clicks "End", takes a screenshot once the view has
# moved, clicks "Export", saves under EXPORTNAME, quits with Ctrl+Q and
# reports nesk's exit status.
# The tabs are found on a screenshot (screen_probe.py); the viewer's
# buttons sit at fixed places of the 1200 x 800 window (measured from its
# top left corner).
# Usage: drive_nesk_viewer.sh NESK IMAGE EXPORTNAME OUTDIR
set -u
NESK=$1
IMAGE=$2
EXPORT=$3
OUT=$4
. "$(dirname "$0")/../gui/drive_lib.sh"


start_nesk "$NESK" 1200 800
open_image "$IMAGE"
select_in_tree Users alice Documents data
# The file's tabs: brimlock, metadata (current), vol data, normal data.
settle
wait_tabs 4 1
click_tab 3 4
TROUGH_LAST=
shot_until trough_moved none || fail "no trough"
START=$TROUGH
convert "$SHOT" "$OUT/nesk_viewer_start.png" || fail "no screenshot"
# "End" is the last of the navigation buttons at the right end of the
# controls strip, "Export" the last button of the data options.
xdotool mousemove $((X + 1120)) $((Y + 118)) click 1
TROUGH_LAST=
shot_until trough_moved "$START" || echo "the view did not move"
convert "$SHOT" "$OUT/nesk_viewer_end.png" || fail "no screenshot"
echo "trough start: $START"
echo "trough end: $TROUGH"

xdotool mousemove $((X + 979)) $((Y + 110)) click 1
answer_file_dialog '^Save As$' "$EXPORT"
# The export runs as a job; its file takes its name when complete.
poll test -e "$EXPORT" || fail "no export"

quit_nesk
