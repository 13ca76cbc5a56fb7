#!/usr/bin/env bash
# Drives the nesk program through a long folder read: Ctrl+O, types IMAGE
# (the large-folder image) into "Select Image File", selects the folder
# files_100000 with type-ahead, says "No" to the plix tab's question about
# its large allocation, expands it with Right, answers the question
# with Return ("Yes"), waits for the progress window (titled after its job,
# "Parsing directory entries") and takes a screenshot once it shows its bar:
# counts the red pixels of the screen's centre strip (the bar is 210 x 10,
# centred), waits for the window to go, takes a screenshot of the folder's
# children, quits with Ctrl+Q and reports the exit status.
# Usage: drive_nesk_progress.sh NESK IMAGE OUTDIR
set -u
NESK=$1
IMAGE=$2
OUT=$3
. "$(dirname "$0")/drive_lib.sh"

# Pixels of the bar's red (its part not yet done) on a screenshot.
red_of_bar() { RED=$(python3 "$PROBE" red "$1" 535 507 210 10) && [ "$RED" -gt 0 ]; }

start_nesk "$NESK" 1000 800
open_image "$IMAGE"

xdotool mousemove $((X + 40)) $((Y + 38)) click 1
xdotool key Home
xdotool type --delay 20 files_1
# Selecting the folder shows its record; the plix tab asks before reading
# the folder's large allocation: "No" (Escape) keeps this drive to the tree.
Q=$(wait_window '^Warning$') || fail "no plix question"
xdotool windowfocus --sync "$Q"
xdotool key Escape
wait_gone '^Warning$' || fail "plix question stayed"
xdotool windowfocus --sync "$W"
xdotool key Right
Q=$(wait_window '^Warning$') || fail "no question"
xdotool windowfocus --sync "$Q"
xdotool key Return
G=$(wait_window '^Parsing directory entries$') || fail "no progress window"
RED=0
shot_until red_of_bar || echo "the bar did not show"
convert "$SHOT" "$OUT/nesk_progress.png" || fail "no screenshot"
eval "$(xdotool getwindowgeometry --shell "$G" | sed 's/^/G/')"
echo "progress window: ${GX},${GY} ${GWIDTH}x${GHEIGHT} on ${SCREEN_W:-1280}x${SCREEN_H:-1024}"
echo "red pixels at the centre: $RED"

DRIVE_DEADLINE=600 wait_gone '^Parsing directory entries$' || fail "the job did not end"
settle
steady_shot "$OUT/nesk_children.png"

quit_nesk
