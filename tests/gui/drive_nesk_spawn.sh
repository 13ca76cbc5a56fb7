#!/usr/bin/env bash
# Drives the nesk program like a user through a walker run: Ctrl+O opens
# IMAGE, the "brimlock" tab gets the typed extension txt ("Add Text\nSearch"),
# "Generate\nScript" saves the script as WORK/generated.txt, then
# "Spawn\nbrimlock" starts the walker beside nesk (a stub that records its
# arguments and waits for WORK/release). While it waits: a screenshot, and
# with ABOUT "about", Help > About opens and closes. Then the stub is
# released, nesk quits with Ctrl+Q and the exit status is reported. nesk
# runs in WORK.
# Usage: drive_nesk_spawn.sh NESK IMAGE WORK OUTDIR [ABOUT]
set -u
NESK=$1
IMAGE=$2
WORK=$3
OUT=$4
ABOUT=${5:-}
fail() {
  echo "drive: $*" >&2
  : >"$WORK/release"
  [ -n "${P:-}" ] && kill "$P" 2>/dev/null
  exit 90
}
. "$(dirname "$0")/drive_lib.sh"

cd "$WORK" || fail "no work folder"
start_nesk "$NESK" 1000 800
open_image "$IMAGE"

# The tab book's labels sit at the bottom: the root's tabs are brimlock,
# metadata (current), vol data and its two viewers.
settle
wait_tabs 5 1
click_tab 0 5
# The bottom buttons: "Add Text\nSearch" second from the left, "Generate\n
# Script" and "Spawn\nbrimlock" at the right edge.
xdotool mousemove $((X + 557)) $((Y + HEIGHT - 72)) click 1
A=$(wait_window '^Add Search String$') || fail "no Add Search String dialog"
eval "$(xdotool getwindowgeometry --shell "$A" | sed 's/^/A/')"
xdotool windowfocus --sync "$A"
xdotool mousemove $((AX + 140)) $((AY + 25)) click 1
xdotool type --delay 5 txt
xdotool key Return
wait_gone '^Add Search String$' || fail "search string dialog stayed"

xdotool mousemove $((X + WIDTH - 128)) $((Y + HEIGHT - 72)) click 1
answer_file_dialog '^Save As$' "$WORK/generated.txt"

xdotool mousemove $((X + WIDTH - 57)) $((Y + HEIGHT - 72)) click 1
poll test -s "$WORK/args" || fail "the walker did not start"
if [ "$ABOUT" = about ]; then
  wait_window '^Running brimlock$' >/dev/null || fail "no progress window while the walker ran"
fi
steady_shot "$OUT/nesk_spawn.png"

# The window answers while the walker runs.
[ "$ABOUT" = about ] && about_box
[ -e "$WORK/ended" ] && fail "the walker ended before its release"

: >"$WORK/release"
poll test -e "$WORK/ended" || fail "the walker did not end"
wait_gone '^Running brimlock$' || fail "the run did not end"
quit_nesk
