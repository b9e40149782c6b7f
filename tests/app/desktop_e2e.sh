#!/usr/bin/env bash
# The real program on a desktop under Xvfb with IceWM: a start before the
# tray exists, a minimised start and the first click on the tray icon, the
# tray menu's "Hauptfenster öffnen", and one program per account (a second
# start shows the running copy's window; two starts at once leave one copy).
# Usage: desktop_e2e.sh <purgomat> <purgomat_screenshot> <screenshot-folder>
set -euo pipefail
name=desktop_e2e
program=$1
shoot=$2
shots=$3
mkdir -p "$shots"
source "$(dirname "$0")/e2e_lib.sh"

start_display
make_account
printf '[Settings]\r\nStartMinimized=1\r\n' >"$data/pgm-settings.ini"

# Succeeds once the window's pictures change while we look (a picture
# changes every 11 seconds while the window is shown).
pictures_rotate() {
  local id=$1 i
  "$shoot" "$scratch/rot-0.png" "$id" || return 1
  for i in $(seq 1 30); do
    sleep 0.5
    "$shoot" "$scratch/rot-1.png" "$id" || return 1
    cmp -s "$scratch/rot-0.png" "$scratch/rot-1.png" || return 0
  done
  return 1
}

# 1. Autostart before the desktop's tray exists: the program starts
# minimised with no window manager and no tray; when they come up, it docks.
"$program" >"$scratch/program-1.log" 2>&1 &
first=$!
pids+=("$first")
wait_for 30 xdotool search --name '^Purgomat V' || fail "the program did not start"
sleep 1.5
start_wm
icon=
wait_for 20 find_icon || fail "the icon did not dock when the tray came up"
wait_for 10 window_gone || fail "the window did not go to the tray when the tray came up"
click_icon
wait_for 15 window_normal || fail "the window did not come back from the tray"
pictures_rotate "$(main_window)" || fail "the pictures do not rotate after the window came back"

# 2. A second start while the first copy is in the tray shows its window
# and ends with status 0; the first copy goes on.
xdotool windowminimize "$(main_window)"
wait_for 15 window_gone || fail "the window did not go to the tray"
started=$SECONDS
status=0
timeout 20 "$program" >"$scratch/program-2.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
[ $((SECONDS - started)) -le 10 ] || fail "the second start took $((SECONDS - started)) s"
kill -0 "$first" || fail "the first copy ended"
wait_for 15 window_normal || fail "the second start did not show the running copy's window"
# Also when the window is already shown.
timeout 20 "$program" >"$scratch/program-3.log" 2>&1 || fail "the third start failed"
kill -0 "$first" || fail "the first copy ended"
kill -TERM "$first"
wait_for 15 sh -c "! kill -0 $first" || fail "the program did not end"

# 3. A minimised start with the tray there: the first click on the icon
# brings the window up, normal, and it stays up.
"$program" >"$scratch/program-4.log" 2>&1 &
first=$!
pids+=("$first")
icon=
wait_for 30 find_icon || fail "no tray icon after a minimised start"
window_gone || fail "a minimised start showed the window"
click_icon
wait_for 15 window_normal || fail "the first click on the icon did not bring the window up"
sleep 1
window_normal || fail "the window went back to the tray after the first click"
"$shoot" "$shots/desktop-restored.png" || true

# 4. Minimised again, the tray menu's first entry brings it back too.
xdotool windowminimize "$(main_window)"
wait_for 15 window_gone || fail "the window did not go to the tray"
wait_for 15 find_icon || fail "no tray icon after minimising"
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 click 3
# The menu: a small window of the program's with four rows.
find_menu() {
  local id
  for id in $(xdotool search --onlyvisible --class purgomat 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if [ "$WIDTH" -gt 64 ] && [ "$HEIGHT" -le 160 ]; then
      menu=$id
      return 0
    fi
  done
  return 1
}
menu=
wait_for 10 find_menu || fail "the tray menu did not open"
eval "$(xdotool getwindowgeometry --shell "$menu")"
# The middle of the first of its four rows.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 8)) sleep 0.2 click 1
wait_for 15 window_normal || fail "\"Hauptfenster öffnen\" did not bring the window up"

# 5. A copy that crashed leaves its socket behind; two starts at the same
# moment then end with exactly one running copy, whose window is shown.
xdotool windowminimize "$(main_window)"
wait_for 15 window_gone || fail "the window did not go to the tray"
kill -KILL "$first"
wait "$first" 2>/dev/null || true
ls "$XDG_RUNTIME_DIR"/purgomat-*.socket >/dev/null 2>&1 || fail "no socket was left behind"
"$program" >"$scratch/program-5.log" 2>&1 &
a=$!
"$program" >"$scratch/program-6.log" 2>&1 &
b=$!
pids+=("$a" "$b")
# One of them hands over and ends with 0.
ended=
wait_for 30 sh -c "! kill -0 $a || ! kill -0 $b" || fail "both copies keep running"
if ! kill -0 "$a" 2>/dev/null; then ended=$a; running=$b; else ended=$b; running=$a; fi
status=0
wait "$ended" || status=$?
[ "$status" -eq 0 ] || fail "the copy that gave way ended with status $status"
sleep 1
kill -0 "$running" || fail "no copy is left running"
wait_for 15 window_normal || fail "the running copy's window was not shown"
[ "$(xdotool search --onlyvisible --name '^Purgomat V' | wc -l)" -eq 1 ] || fail "more than one main window"

kill -TERM "$running"
wait_for 15 sh -c "! kill -0 $running" || fail "the program did not end"
echo "$name: all steps passed"
