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
eval "$(xdotool getwindowgeometry --shell "$W")"

# The tab book's labels sit at the bottom (two lines high once a viewer
# tab shows "normal\ndata"); "brimlock" is the first, at the
# left of the tab side (the splitter leaves the tree 440 pixels).
xdotool mousemove $((X + 464)) $((Y + HEIGHT - 34)) click 1
sleep 0.5
# The bottom buttons: "Add Text\nSearch" second from the left, "Generate\n
# Script" and "Spawn\nbrimlock" at the right edge.
xdotool mousemove $((X + 557)) $((Y + HEIGHT - 72)) click 1
A=$(timeout 20 xdotool search --sync --onlyvisible --name '^Add Search String$' | head -1)
[ -n "$A" ] || fail "no Add Search String dialog"
eval "$(xdotool getwindowgeometry --shell "$A" | sed 's/^/A/')"
xdotool windowfocus --sync "$A"
xdotool mousemove $((AX + 140)) $((AY + 25)) click 1
sleep 0.2
xdotool type --delay 5 txt
xdotool key Return
wait_gone '^Add Search String$' || fail "search string dialog stayed"
sleep 0.3

xdotool mousemove $((X + WIDTH - 128)) $((Y + HEIGHT - 72)) click 1
S=$(timeout 20 xdotool search --sync --onlyvisible --name '^Save As$' | head -1)
[ -n "$S" ] || fail "no Save As dialog"
type_file_name "$S" "$WORK/generated.txt"
wait_gone '^Save As$' || fail "save dialog stayed"
sleep 0.3

xdotool mousemove $((X + WIDTH - 57)) $((Y + HEIGHT - 72)) click 1
for _ in $(seq 200); do
  [ -s "$WORK/args" ] && break
  sleep 0.1
done
[ -s "$WORK/args" ] || fail "the walker did not start"
sleep 1
import -window root "$OUT/nesk_spawn.png" || fail "no screenshot"
if [ "$ABOUT" = about ]; then
  xdotool search --onlyvisible --name '^Running brimlock$' >/dev/null || fail "no progress window while the walker ran"
fi

# The window answers while the walker runs.
A=
[ "$ABOUT" = about ] || A=skipped
for _ in 1 2 3 4 5; do
  [ "$ABOUT" = about ] || break
  xdotool mousemove $((X + WIDTH - 25)) $((Y + 10)) click 1
  sleep 0.5
  xdotool mousemove $((X + WIDTH - 20)) $((Y + 34))
  sleep 0.2
  xdotool click 1
  A=$(timeout 5 xdotool search --sync --onlyvisible --name '^About nesk$' | head -1)
  [ -n "$A" ] && break
  xdotool key Escape
  sleep 0.5
done
[ -n "$A" ] || fail "About box did not appear while the walker ran"
if [ "$ABOUT" = about ]; then
  xdotool windowfocus --sync "$A"
  xdotool key Return
  wait_gone '^About nesk$' || fail "About box stayed"
fi
[ -e "$WORK/ended" ] && fail "the walker ended before its release"

: >"$WORK/release"
for _ in $(seq 100); do
  [ -e "$WORK/ended" ] && break
  sleep 0.1
done
[ -e "$WORK/ended" ] || fail "the walker did not end"
sleep 0.5
quit_nesk
