#!/usr/bin/env bash
# Starts the real program under Xvfb with IceWM and a scratch HOME, and
# drives it from outside: the first-start warning, an automatic run, the
# tray (also after the tray restarts), the log viewer and closing, also with
# a log that can no longer be written. Leaves screenshots in the given folder.
# Usage: program_e2e.sh <purgomat> <purgomat_screenshot> <screenshot-folder>
set -euo pipefail

program=$1
shoot=$2
shots=$3
mkdir -p "$shots"

for tool in Xvfb icewm xdotool xprop xwininfo timeout; do
  command -v "$tool" >/dev/null || { echo "program_e2e: $tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d)
pids=()
cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  sleep 0.3
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "program_e2e: $*" >&2; [ -f "$scratch/program.log" ] && cat "$scratch/program.log" >&2; exit 1; }

# Waits until a command succeeds, up to a number of seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# -noreset: the server must not reset when a probing client disconnects.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" \
  2>"$scratch/xvfb.log" &
pids+=($!)
wait_for 15 test -s "$scratch/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$scratch/display")"
wait_for 15 xprop -root || fail "the display does not answer"

export HOME="$scratch/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
icewm >"$scratch/icewm.log" 2>&1 &
wm_pid=$!
pids+=("$wm_pid")
taskbar_up() { [[ $(xprop -root _NET_WORKAREA) =~ ,\ *([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -lt 768 ]; }
wait_for 30 taskbar_up || fail "IceWM's taskbar did not come up"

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
xdotool mousemove --sync $((X + 256 + 165)) $((Y + 105 + 46)) click 1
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
root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
find_icon() {
  local id
  for id in $(xdotool search --onlyvisible --class purgomat 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    # Docked: inside the tray, not left on the root window.
    xwininfo -tree -id "$id" 2>/dev/null | grep -q "Parent window id: $root " && continue
    if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$Y" -ge 700 ]; then
      icon=$id
      return 0
    fi
  done
  return 1
}
wait_for 15 find_icon || fail "no tray icon"
"$shoot" "$shots/tray.png" || true
# The desktop's tray goes away and comes back: the icon must return.
kill "$wm_pid"
wait "$wm_pid" 2>/dev/null || true
icewm >"$scratch/icewm-again.log" 2>&1 &
wm_pid=$!
pids+=("$wm_pid")
wait_for 30 taskbar_up || fail "IceWM did not come back"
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
