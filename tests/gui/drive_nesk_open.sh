#!/usr/bin/env bash
# Drives the nesk program like a user: Ctrl+O, types IMAGE into "Select
# Image File", walks the tree down to Users/alice/Documents/hello.txt with
# the keyboard (type-ahead and Right to expand), selects it with Return,
# takes a screenshot, right-clicks the metadata text, picks "Dump attribute
# data..." (the popup's second item), saves under
# DUMPNAME, quits with Ctrl+Q and reports the exit status.
# Usage: drive_nesk_open.sh NESK IMAGE DUMPNAME OUTDIR
set -u
NESK=$1
IMAGE=$2
DUMP=$3
OUT=$4
. "$(dirname "$0")/drive_lib.sh"

start_nesk "$NESK" 1000 800
open_image "$IMAGE"
select_in_tree Users alice Documents hello
# The file's tabs: brimlock, metadata (current), vol data, normal data.
settle
wait_tabs 4 1
steady_shot "$OUT/nesk_hello.png"

popup_item $((X + WIDTH - 250)) $((Y + 250)) 2 2
answer_file_dialog '^Save File$' "$DUMP"

quit_nesk
