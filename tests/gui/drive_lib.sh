# What the drive scripts share. Each step waits for what it needs, a window,
# a file or a screenshot showing the expected state, polling until a
# deadline; none sleeps a fixed time. X delivers the input of one program in
# order, so keys and clicks need no pause between them; what must be waited
# for is what the program does on its own time: a dialog appearing (it takes
# the input meant for the main window), the layout and paint that follow a
# change of tabs (a click lands on what the screen shows), a job on the
# worker thread. Each function fails the drive (fail) when the program does
# not answer; a script that needs its own fail() defines it before sourcing
# this file.

# The drive fails: the message, the program (P) ended, exit status 90.
declare -F fail >/dev/null || fail() {
  echo "drive: $*" >&2
  [ -n "${P:-}" ] && kill "$P" 2>/dev/null
  exit 90
}

# What the drive keeps for itself: nesk's home (see start_nesk) and the
# screenshots it looks at, removed at the end.
DRIVE_DIR=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$DRIVE_DIR"' EXIT
PROBE="$(dirname "${BASH_SOURCE[0]}")/screen_probe.py"
# Seconds a step may take: long, as the program runs under sanitizers on a
# machine that may be busy.
DRIVE_DEADLINE=${DRIVE_DEADLINE:-120}

# Runs "$@" every tenth of a second until it succeeds; 1 once $DRIVE_DEADLINE
# seconds have passed.
poll() {
  local end=$((SECONDS + DRIVE_DEADLINE))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Prints the id of the visible window named like $1 (a pattern) once there
# is one; 1 when none appears before the deadline.
wait_window() {
  local id
  id=$(timeout "$DRIVE_DEADLINE" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1)
  [ -n "$id" ] && echo "$id"
}

# Returns once no visible window is named like $1; 1 after the deadline.
no_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
wait_gone() { poll no_window "$1"; }

# Types a name into a file dialog's "File Name" field (48 pixels above the
# dialog's bottom edge; no window manager gives it the focus) and accepts.
type_file_name() {
  local DWINDOW DX DY DWIDTH DHEIGHT DSCREEN
  eval "$(xdotool getwindowgeometry --shell "$1" | sed 's/^/D/')"
  xdotool windowfocus --sync "$1"
  xdotool mousemove $((DX + DWIDTH / 2)) $((DY + DHEIGHT - 48)) click 1
  xdotool type --delay 2 "$2"
  xdotool key Return
}

# Right-clicks at $1, $2 (screen coordinates) and picks item $3 of the $4
# items of the popup menu that opens there: once the popup shows (a window
# without a title, its top left corner at the pointer), the click on the
# item lands on it.
popup_at() {
  local w QWINDOW QX QY QWIDTH QHEIGHT QSCREEN
  for w in $(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w" | sed 's/^/Q/')"
    if [ "$QX" = "$1" ] && [ "$QY" = "$2" ]; then
      POPUP_HEIGHT=$QHEIGHT
      return 0
    fi
  done
  return 1
}
popup_item() {
  xdotool mousemove "$1" "$2" click 3
  poll popup_at "$1" "$2" || fail "no popup menu at $1,$2"
  xdotool mousemove $(($1 + 30)) $(($2 + POPUP_HEIGHT * (2 * $3 - 1) / (2 * $4))) click 1
}

# Waits for the file dialog titled like $1, types the name $2 into it and
# waits for it to go.
answer_file_dialog() {
  local D
  D=$(wait_window "$1") || fail "no dialog $1"
  type_file_name "$D" "$2"
  wait_gone "$1" || fail "dialog $1 stayed"
}

# Starts $1 (the program) in the background as P and waits for its main
# window, W; with a width and height ($2, $3) the window is moved to the
# screen's top left corner and sized. X, Y, WIDTH and HEIGHT are the
# window's place. nesk's home is a folder of the drive's own, whose toolkit
# settings give the tree's type-ahead an hour between keys: a letter that
# selects a folder shows its record, which may take longer than the usual
# second on a busy machine, and the lookup would start again at the next
# letter. Home, Right and Return end a lookup.
start_nesk() {
  mkdir -p "$DRIVE_DIR/home/.foxrc" || fail "no home folder"
  printf '[SETTINGS]\ntypingspeed = 3600000\n' >"$DRIVE_DIR/home/.foxrc/Desktop"
  HOME="$DRIVE_DIR/home" "$1" &
  P=$!
  W=$(wait_window '^nesk - \(Korvane\)$') || fail "main window did not appear"
  if [ $# -ge 3 ]; then
    xdotool windowmove --sync "$W" 0 0
    xdotool windowsize --sync "$W" "$2" "$3"
  fi
  eval "$(xdotool getwindowgeometry --shell "$W")"
}

# Opens the image $1 through Ctrl+O and "Select Image File"; the image is
# read before the program takes the next input.
open_image() {
  xdotool windowfocus --sync "$W"
  xdotool key ctrl+o
  answer_file_dialog '^Select Image File$' "$1"
}

# Opens Help > About with the keyboard, waits for the box and closes it.
# The box shows once the program has handled all input sent before, so this
# is also the barrier after which a screenshot shows the effect of that
# input (once the window has painted it). With a file name ($1) the box is
# photographed first.
about_box() {
  local A
  xdotool windowfocus --sync "$W"
  xdotool key alt+h Down Return
  A=$(wait_window '^About nesk$') || fail "About box did not appear"
  [ -z "${1:-}" ] || steady_shot "$1"
  xdotool windowfocus --sync "$A"
  xdotool key Return
  wait_gone '^About nesk$' || fail "About box stayed"
}
settle() { about_box; }

ended() { ! kill -0 "$P" 2>/dev/null; }

# Quits with Ctrl+Q, waits for the program to end and exits with its status
# after printing it ("exit: N").
quit_nesk() {
  xdotool windowfocus --sync "$W"
  xdotool key ctrl+q
  poll ended || fail "nesk did not quit"
  wait "$P"
  local RC=$?
  echo "exit: $RC"
  exit $RC
}

# A screenshot of the screen, SHOT (a PPM in the drive's folder).
SHOT="$DRIVE_DIR/shot.ppm"
take_shot() { import -depth 8 -window root "$SHOT" 2>/dev/null; }

# Takes screenshots until "$@ SHOT" succeeds; 1 after the deadline (SHOT
# then holds the last one).
shot_shows() { take_shot && "$@" "$SHOT"; }
shot_until() { poll shot_shows "$@"; }

# Takes screenshots until two in a row are the same (the window has painted
# what it had to), and keeps the last as the PNG $1. For pictures kept for
# a look; taken after a barrier, they show the state it proved.
same_as_last() {
  local same=1
  [ -e "$SHOT.last" ] && cmp -s "$1" "$SHOT.last" && same=0
  cp "$1" "$SHOT.last"
  return $same
}
steady_shot() {
  rm -f "$SHOT.last"
  shot_until same_as_last || fail "the screen did not settle"
  convert "$SHOT" "$1" || fail "no screenshot $1"
}

# The tab row of the main window on SHOT: TABS (how many), CURRENT (its
# index) and TAB_X, TAB_Y (a point on each label). The tab book lies right
# of the tree (440 pixels wide).
read_tabs() {
  local lines
  mapfile -t lines < <(python3 "$PROBE" tabs "$1" $((X + 436)) "$Y" $((WIDTH - 436)) "$HEIGHT" 2>/dev/null)
  [ ${#lines[@]} -gt 0 ] || return 1
  read -r TABS CURRENT <<<"${lines[0]}"
  TAB_X=()
  TAB_Y=()
  local i
  for ((i = 1; i < ${#lines[@]}; ++i)); do
    read -r "TAB_X[i-1]" "TAB_Y[i-1]" <<<"${lines[i]}"
  done
}
tabs_are() { read_tabs "$3" && [ "$TABS" = "$1" ] && [ "$CURRENT" = "$2" ]; }

# Waits until the screen shows $1 tabs with the one of index $2 current
# (the tab book has laid them out and painted them: a click lands where they
# show).
wait_tabs() {
  shot_until tabs_are "$1" "$2" || fail "tab row: ${TABS:-no} tabs, current ${CURRENT:-none}; wanted $1, current $2"
}

# Clicks the tab of index $1 of the last tab row read and waits until it is
# the current one of $2 tabs (its page is laid out).
click_tab() {
  xdotool mousemove "${TAB_X[$1]}" "${TAB_Y[$1]}" click 1
  wait_tabs "$2" "$1"
}

# Puts the tree's cursor on a path and selects it: a click on the tree's
# first row (the root, in window W at X, Y) gives it the focus and Home ends
# any lookup; type-ahead finds each folder of the path but the last ($1 ...
# ${N-1}) and Right expands it; the last name is found the same way and
# selected with Return.
select_in_tree() {
  xdotool windowfocus --sync "$W"
  xdotool mousemove $((X + 40)) $((Y + 38)) click 1
  xdotool key Home
  while [ $# -gt 1 ]; do
    xdotool type --delay 20 "$1"
    xdotool key Right
    shift
  done
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# Where a scroll bar's trough shows (its first and last row) on the
# screenshot $2, the bar at X, Y, WIDTH, HEIGHT: TROUGH; the same on two
# screenshots in a row, and other than $1 if given.
trough_moved() {
  local now
  now=$(python3 "$PROBE" thumb "$2" "$X" "$Y" "$WIDTH" "$HEIGHT" 2>/dev/null) || return 1
  local last=${TROUGH_LAST:-}
  TROUGH_LAST=$now
  [ "$now" = "$last" ] && [ "$now" != "$1" ] && TROUGH=$now
}
