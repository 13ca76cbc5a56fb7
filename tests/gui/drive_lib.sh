# What the drive scripts share. Each function fails the drive (fail) when
# the program does not answer; a script that needs its own fail() defines it
# before sourcing this file.

# The drive fails: the message, the program (P) ended, exit status 90.
declare -F fail >/dev/null || fail() {
  echo "drive: $*" >&2
  [ -n "${P:-}" ] && kill "$P" 2>/dev/null
  exit 90
}

# Returns once no visible window is named like $1 (a pattern), or 1 after
# $2 tenths of a second (default 100).
wait_gone() {
  for _ in $(seq "${2:-100}"); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# Types a name into a file dialog's "File Name" field (48 pixels above the
# dialog's bottom edge; no window manager gives it the focus) and accepts.
type_file_name() {
  local DWINDOW DX DY DWIDTH DHEIGHT DSCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/D/')"
  xdotool windowfocus --sync "$1"
  xdotool mousemove $((DX + DWIDTH / 2)) $((DY + DHEIGHT - 48)) click 1
  sleep 0.3
  xdotool type --delay 2 "$2"
  xdotool key Return
}

# Starts $1 (the program) in the background as P and waits for its main
# window, W; with a width and height ($2, $3) the window is moved to the
# screen's top left corner and sized.
start_nesk() {
  "$1" &
  P=$!
  W=$(timeout 30 xdotool search --sync --onlyvisible --name '^nesk - \(Korvane\)$' | head -1)
  [ -n "$W" ] || fail "main window did not appear"
  if [ $# -ge 3 ]; then
    xdotool windowmove --sync "$W" 0 0
    xdotool windowsize --sync "$W" "$2" "$3"
  fi
  sleep 0.5
}

# Opens the image $1 through Ctrl+O and "Select Image File".
open_image() {
  xdotool windowfocus --sync "$W"
  xdotool key ctrl+o
  local D
  D=$(timeout 30 xdotool search --sync --onlyvisible --name '^Select Image File$' | head -1)
  [ -n "$D" ] || fail "no file dialog"
  type_file_name "$D" "$1"
  wait_gone '^Select Image File$' || fail "file dialog stayed"
  sleep 1
}

# Quits with Ctrl+Q, waits for the program to end and exits with its status
# after printing it ("exit: N").
quit_nesk() {
  xdotool windowfocus --sync "$W"
  xdotool key ctrl+q
  for _ in $(seq 300); do
    kill -0 "$P" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$P" 2>/dev/null && fail "nesk did not quit"
  wait "$P"
  local RC=$?
  echo "exit: $RC"
  exit $RC
}

# Puts the tree's cursor on a path and selects it: a click on the tree's
# first row (the root, in window W at X, Y) gives it the focus; type-ahead
# finds each folder of the path but the last ($1 ... ${N-1}) and Right
# expands it; the last name is found the same way and selected with Return.
# The type-ahead forgets what was typed after a second.
select_in_tree() {
  xdotool mousemove $((X + 40)) $((Y + 38)) click 1
  sleep 0.3
  while [ $# -gt 1 ]; do
    xdotool type --delay 20 "$1"
    sleep 0.2
    xdotool key Right
    sleep 0.3
    shift
  done
  xdotool type --delay 20 "$1"
  sleep 0.2
  xdotool key Return
}
