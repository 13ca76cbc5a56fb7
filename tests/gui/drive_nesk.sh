#!/usr/bin/env bash
# Drives the nesk program on the current X display: waits for the main
# window, opens Help > About through the menu (with the keyboard) and takes a
# screenshot of it, closes it, takes a screenshot of the window, quits with
# Ctrl+Q and reports nesk's exit status.
# Usage: drive_nesk.sh NESK OUTDIR
set -u
NESK=$1
OUT=$2
. "$(dirname "$0")/drive_lib.sh"

start_nesk "$NESK"
about_box "$OUT/nesk_about.png"
steady_shot "$OUT/nesk_main.png"
quit_nesk
