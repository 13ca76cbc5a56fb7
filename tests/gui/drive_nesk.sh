#!/usr/bin/env bash
# Drives the nesk program on the current X display: waits for the main
# window, takes a screenshot, opens Help > About through the menu, closes it,
# quits with Ctrl+Q and reports nesk's exit status.
# Usage: drive_nesk.sh NESK OUTDIR
set -u
NESK=$1
OUT=$2
. "$(dirname "$0")/drive_lib.sh"

start_nesk "$NESK"
import -window root "$OUT/nesk_main.png" || fail "no screenshot"

eval "$(xdotool getwindowgeometry --shell "$W")"
# "Help" sits at the right end of the menu bar; "About nesk..." is its first item.
# On a busy machine the menu may not be up yet when the item is clicked: close
# whatever did open and try again.
A=
for _ in 1 2 3 4 5; do
  xdotool mousemove $((X + WIDTH - 25)) $((Y + 10)) click 1
  sleep 0.5
  xdotool mousemove $((X + WIDTH - 20)) $((Y + 34))
  sleep 0.2
  xdotool click 1
  A=$(timeout 10 xdotool search --sync --onlyvisible --name '^About nesk$' | head -1)
  [ -n "$A" ] && break
  xdotool key Escape
  sleep 0.5
done
[ -n "$A" ] || fail "About box did not appear"
echo "about: $A"
sleep 0.3
import -window root "$OUT/nesk_about.png" || fail "no screenshot of About"
xdotool windowfocus --sync "$A"
xdotool key Return
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^About nesk$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^About nesk$' >/dev/null 2>&1 && fail "About box stayed"

quit_nesk
