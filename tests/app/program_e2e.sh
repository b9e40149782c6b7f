#!/usr/bin/env bash
# Starts the real program under Xvfb with IceWM and a scratch HOME, and
# drives it from outside: the first-start warning, an automatic run, the
# tray (also after the tray restarts), the log viewer and closing, also with
# a log that can no longer be written. Leaves screenshots in the given folder.
# Usage: program_e2e.sh <purgomat> <purgomat_screenshot> <screenshot-folder>
set -euo pipefail
name=program_e2e
program=$1
shoot=$2
shots=$3
mkdir -p "$shots"

source "$(dirname "$0")/e2e_lib.sh"
start_display
# A fresh account: the first start shows its warning.
export HOME="$scratch/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME" "$scratch/run"
chmod 700 "$scratch/run"
export XDG_RUNTIME_DIR="$scratch/run"
start_wm

# Stored settings: automatic execution every 0 minutes over one folder.
data="$HOME/.local/share/Valdrion/Purgomat"
watch="$scratch/watch"
mkdir -p "$data" "$watch/sub"
printf '[Settings]\r\nZeitintervall=0\r\nAktiviert=1\r\nShowMessages=0\r\nLogfile=1\r\n' >"$data/pgm-settings.ini"
printf '%s\r\n' "$watch" >"$data/Folders.ini"
printf '1\r\n' >"$data/FoldersState.ini"
: >"$watch/old.tmp"
: >"$watch/sub/Thumbs.db"
: >"$watch/keep.txt"

# Under the sanitizers the X and D-Bus client libraries trip the leak and
# string checks on their own; the unit tests check our code for leaks.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:detect_leaks=0"
fi
"$program" >"$scratch/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

# 1. The first start shows the warning.
wait_for 30 xdotool search --onlyvisible --name '^Wichtiger Hinweis$' || fail "no first-start warning"
warning=$(xdotool search --onlyvisible --name '^Wichtiger Hinweis$' | head -n1)
"$shoot" "$shots/first-start.png" || true
xdotool windowactivate --sync "$warning" key --clearmodifiers Return 2>/dev/null || xdotool key Return
wait_for 15 test -s "$data/FirstStart.ini" -o -e "$data/FirstStart.ini" || fail "no first-start marker"

# 2. The automatic run removes the matches, keeps the rest and logs them.
wait_for 30 test ! -e "$watch/old.tmp" || fail "the automatic run did not remove old.tmp"
wait_for 10 test ! -e "$watch/sub/Thumbs.db" || fail "Thumbs.db was not removed"
[ -e "$watch/keep.txt" ] || fail "keep.txt was removed"
wait_for 10 grep -q "File successfully deleted > $watch/old.tmp" "$data/pgm.log" || fail "no log record"

main=$(xdotool search --onlyvisible --name '^Purgomat V' | head -n1)
[ -n "$main" ] || fail "no main window"
"$shoot" "$shots/screen.png" || fail "no screenshot"
"$shoot" "$shots/main-window.png" "$main" || fail "no screenshot of the window"

# 3. The log viewer, opened by its link, shows the log.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --sync $((X + 256 + 165)) $((Y + 137 + 46)) click 1
wait_for 15 xdotool search --onlyvisible --name '^Valdrion Logbrowser$' || fail "no log viewer"
sleep 0.5
"$shoot" "$shots/log-viewer.png" || true
viewer=$(xdotool search --onlyvisible --name '^Valdrion Logbrowser$' | head -n1)
xdotool windowactivate --sync "$viewer" key Escape 2>/dev/null || xdotool key Escape
wait_for 15 sh -c "! xdotool search --onlyvisible --name '^Valdrion Logbrowser$'" || fail "log viewer stayed"

# 4. Minimising puts the window into the tray; a click on the icon brings it back.
xdotool windowminimize --sync "$main" 2>/dev/null || xdotool windowminimize "$main"
wait_for 15 sh -c "! xdotool search --onlyvisible --name '^Purgomat V'" || fail "the window did not leave"
icon=
wait_for 15 find_icon || fail "no tray icon"
"$shoot" "$shots/tray.png" || true
# The desktop's tray goes away and comes back: the icon must return.
kill "$wm_pid"
wait "$wm_pid" 2>/dev/null || true
start_wm
icon=
wait_for 20 find_icon || fail "no tray icon after the tray came back"
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
wait_for 15 xdotool search --onlyvisible --name '^Purgomat V' || fail "the window did not come back"

# 5. Ending the session closes the window the ordinary way.
kill -TERM "$program_pid"
wait_for 15 sh -c "! kill -0 $program_pid" || fail "the program did not end"
tail -n1 "$data/pgm.log" | grep -q '] Purgomat closed >' || fail "no close record"

# 6. A log that can no longer be written (a full disk, say) must not hold up
# the end of the session with a box nobody will answer: the error goes to
# standard error and the program ends.
"$program" >"$scratch/program-again.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_for 30 xdotool search --onlyvisible --name '^Purgomat V' || fail "no main window at the second start"
sleep 1
rm -f "$data/pgm.log"
mkdir "$data/pgm.log"
kill -TERM "$program_pid"
wait_for 15 sh -c "! kill -0 $program_pid" || fail "the program waited at the end of the session"
grep -q "Purgomat: Datei" "$scratch/program-again.log" || fail "the log error did not reach standard error"
echo "program_e2e: all steps passed; screenshots in $shots"
