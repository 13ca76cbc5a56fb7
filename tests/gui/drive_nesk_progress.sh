#!/usr/bin/env bash
# Drives the nesk program through a long folder read: Ctrl+O, types IMAGE
# (the large-folder image) into "Select Image File", selects the folder
# files_100000 with type-ahead, says "No" to the plix tab's question about
# its large allocation, expands it with Right, answers the question
# with Return ("Yes"), waits for the progress window (titled after its job,
# "Parsing directory entries") and takes a
# screenshot, counts the red pixels of the screen's centre strip (the bar is
# 210 x 10, centred), waits for the window to go, takes a screenshot of the
# folder's children, quits with Ctrl+Q and reports the exit status.
# Usage: drive_nesk_progress.sh NESK IMAGE OUTDIR
set -u
NESK=$1
IMAGE=$2
OUT=$3
. "$(dirname "$0")/drive_lib.sh"

start_nesk "$NESK" 1000 800
open_image "$IMAGE"

eval "$(xdotool getwindowgeometry --shell "$W")"
xdotool mousemove $((X + 40)) $((Y + 38)) click 1
sleep 0.3
xdotool type --delay 20 files_1
# Selecting the folder shows its record; the plix tab asks before reading
# the folder's large allocation: "No" (Escape) keeps this drive to the tree.
X1=$(timeout 30 xdotool search --sync --onlyvisible --name '^Warning$' | head -1)
[ -n "$X1" ] || fail "no plix question"
xdotool windowfocus --sync "$X1"
xdotool key Escape
wait_gone '^Warning$' || fail "plix question stayed"
sleep 0.3
xdotool windowfocus --sync "$W"
xdotool key Right
Q=$(timeout 30 xdotool search --sync --onlyvisible --name '^Warning$' | head -1)
[ -n "$Q" ] || fail "no question"
xdotool windowfocus --sync "$Q"
xdotool key Return
G=$(timeout 30 xdotool search --sync --onlyvisible --name '^Parsing directory entries$' | head -1)
[ -n "$G" ] || fail "no progress window"
sleep 0.5  # its first paint
import -window root "$OUT/nesk_progress.png" || fail "no screenshot"
eval "$(xdotool getwindowgeometry --shell "$G" | sed 's/^/G/')"
echo "progress window: ${GX},${GY} ${GWIDTH}x${GHEIGHT} on ${SCREEN_W:-1280}x${SCREEN_H:-1024}"
RED=$(convert "$OUT/nesk_progress.png" -crop 210x10+535+507 +repage txt:- | grep -c '#FF0000')
echo "red pixels at the centre: $RED"

wait_gone '^Parsing directory entries$' 1800 || fail "the job did not end"
sleep 1.5
import -window root "$OUT/nesk_children.png" || fail "no screenshot"

quit_nesk
