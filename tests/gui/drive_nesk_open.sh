#!/usr/bin/env bash
# Drives the nesk program like a user: Ctrl+O, types IMAGE into "Select
# Image File", walks the tree down to Users/alice/Documents/hello.txt with
# the keyboard (type-ahead and Right to expand), selects it with Return,
# takes a screenshot, right-clicks the metadata text, picks "Dump attribute
# data...", saves under DUMPNAME, quits with Ctrl+Q and reports the exit
# status.
# Usage: drive_nesk_open.sh NESK IMAGE DUMPNAME OUTDIR
set -u
NESK=$1
IMAGE=$2
DUMP=$3
OUT=$4
. "$(dirname "$0")/drive_lib.sh"

start_nesk "$NESK" 1000 800
open_image "$IMAGE"

eval "$(xdotool getwindowgeometry --shell "$W")"
select_in_tree Users alice Documents hello
sleep 0.8
import -window root "$OUT/nesk_hello.png" || fail "no screenshot"

# Right-click in the metadata text; "Dump attribute data..." is the popup's
# second item.
xdotool mousemove $((X + WIDTH - 250)) $((Y + 250)) click 3
sleep 0.5
xdotool mousemove $((X + WIDTH - 230)) $((Y + 250 + 30))
sleep 0.2
xdotool click 1
S=$(timeout 20 xdotool search --sync --onlyvisible --name '^Save File$' | head -1)
[ -n "$S" ] || fail "no Save File dialog"
type_file_name "$S" "$DUMP"
wait_gone '^Save File$' || fail "save dialog stayed"
sleep 0.5

quit_nesk
