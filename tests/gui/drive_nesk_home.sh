#!/usr/bin/env bash
# Drives the nesk program through what leaves the toolkit's settings
# changed (a file dialog opened and cancelled), quits with Ctrl+Q and says
# whether nesk's home is as it was before it started: every name in it, its
# kind, mode and bytes ("home: unchanged", else the difference).
# Usage: drive_nesk_home.sh NESK
set -u
NESK=$1
. "$(dirname "$0")/drive_lib.sh"

# Every name below the home folder with its kind, mode and bytes' digest.
home_listing() {
  (cd "$DRIVE_DIR/home" && find . -printf '%p %y %m\n' -type f -exec sha256sum {} + | sort)
}

# start_nesk makes the home as here; the listing is taken before nesk runs.
mkdir -p "$DRIVE_DIR/home/.foxrc" || fail "no home folder"
printf '[SETTINGS]\ntypingspeed = 3600000\n' >"$DRIVE_DIR/home/.foxrc/Desktop"
BEFORE=$(home_listing)

start_nesk "$NESK"
xdotool windowfocus --sync "$W"
xdotool key ctrl+o
D=$(wait_window '^Select Image File$') || fail "no file dialog"
xdotool windowfocus --sync "$D"
xdotool key Escape
wait_gone '^Select Image File$' || fail "the file dialog stayed"

xdotool windowfocus --sync "$W"
xdotool key ctrl+q
poll ended || fail "nesk did not quit"
wait "$P"
RC=$?
echo "exit: $RC"
AFTER=$(home_listing)
if [ "$BEFORE" = "$AFTER" ]; then
  echo "home: unchanged"
else
  echo "home: changed"
  diff <(echo "$BEFORE") <(echo "$AFTER")
  (cd "$DRIVE_DIR/home" && find . -type f -newer .foxrc/Desktop -exec sh -c 'echo "== $1"; cat "$1"' _ {} \;)
fi
exit $RC
