#!/usr/bin/env bash
# Drives the nesk program like a user: Ctrl+O, types IMAGE into "Select
# Image File", selects bigdir in the tree (type-ahead and Return), shows
# the "vol data" tab and takes a screenshot, shows the "plix" tab and takes
# one, clicks "Export", saves under EXPORTNAME, quits with Ctrl+Q and
# reports the exit status.
# Usage: drive_nesk_plix.sh NESK IMAGE EXPORTNAME OUTDIR
set -u
NESK=$1
IMAGE=$2
EXPORT=$3
OUT=$4
. "$(dirname "$0")/drive_lib.sh"

start_nesk "$NESK" 1000 800
open_image "$IMAGE"

# The program may be slow here (sanitizers, a busy machine): wait before
# looking.
eval "$(xdotool getwindowgeometry --shell "$W")"
select_in_tree bigdir
sleep 4
# The tabs sit under the tab book: "vol data" and "plix" follow "brimlock"
# and "metadata" (the viewer tabs have two lines: the bar is 34 pixels up).
xdotool mousemove $((X + 563)) $((Y + HEIGHT - 34)) click 1
sleep 4
import -window root "$OUT/nesk_voldata.png" || fail "no screenshot"
xdotool mousemove $((X + 598)) $((Y + HEIGHT - 34)) click 1
sleep 4
import -window root "$OUT/nesk_plix.png" || fail "no screenshot"

# "Export" sits right of the two option groups.
xdotool mousemove $((X + 750)) $((Y + 63)) click 1
S=$(timeout 60 xdotool search --sync --onlyvisible --name '^Save As$' | head -1)
[ -n "$S" ] || fail "no Save As dialog"
type_file_name "$S" "$EXPORT"
wait_gone '^Save As$' || fail "save dialog stayed"
for _ in $(seq 100); do
  [ -s "$EXPORT" ] && break
  sleep 0.2
done

quit_nesk
