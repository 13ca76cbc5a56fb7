#!/usr/bin/env bash
# Drives the nesk program like a user through a walker run: Ctrl+O opens
# IMAGE, the "brimlock" tab gets the typed extension txt ("Add Text\nSearch"),
# "Generate\nScript" saves the script as WORK/generated.txt, then
# "Spawn\nbrimlock" starts the walker beside nesk (a stub that records its
# arguments and waits for WORK/release, or writes WORK/stopped when SIGTERM
# ends it). While it waits: a screenshot, and with ABOUT "about", Help >
# About opens and closes. Then the stub is released and the window's
# "Status" box on the run's end is photographed and closed. With ABOUT
# "about" a second run follows (its arguments kept apart, the first ones in
# WORK/args.first): the progress window gets the focus and Escape, which
# stops the stub, and the "Status" box that says so is photographed and
# closed. nesk quits with Ctrl+Q and the exit status is reported. nesk runs
# in WORK.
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
# The window says how the run ended.
close_status_box() {
  local S
  S=$(wait_window '^Status$') || fail "no Status box after the run"
  steady_shot "$OUT/$1"
  xdotool windowfocus --sync "$S"
  xdotool key Return
  wait_gone '^Status$' || fail "the Status box stayed"
}
close_status_box nesk_spawn_done.png

if [ "$ABOUT" = about ]; then
  # Escape with the focus on the progress window stops the run.
  mv "$WORK/args" "$WORK/args.first"
  rm -f "$WORK/release" "$WORK/ended"
  xdotool windowfocus --sync "$W"
  xdotool mousemove $((X + WIDTH - 57)) $((Y + HEIGHT - 72)) click 1
  poll test -s "$WORK/args" || fail "the second walker did not start"
  G=$(wait_window '^Running brimlock$') || fail "no progress window while the second walker ran"
  xdotool windowfocus --sync "$G"
  xdotool key Escape
  poll test -e "$WORK/stopped" || fail "Escape on the progress window did not stop the walker"
  wait_gone '^Running brimlock$' || fail "the stopped run did not end"
  close_status_box nesk_spawn_stopped.png
  [ -e "$WORK/ended" ] && fail "the stopped walker ran to its end"
fi
quit_nesk
