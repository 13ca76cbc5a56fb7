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
select_in_tree bigdir
# The folder's tabs: brimlock, metadata (current), vol data, plix and the
# viewers of its index ($I30 indx/r, bitmap and indx/a).
settle
wait_tabs 7 1
click_tab 2 7
steady_shot "$OUT/nesk_voldata.png"
click_tab 3 7
steady_shot "$OUT/nesk_plix.png"

# "Export" sits right of the two option groups.
xdotool mousemove $((X + 750)) $((Y + 63)) click 1
answer_file_dialog '^Save As$' "$EXPORT"
poll test -s "$EXPORT" || fail "no export"

quit_nesk
