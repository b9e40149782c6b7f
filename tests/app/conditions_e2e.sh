#!/usr/bin/env bash
# The conditions, the preview and the undo in the real program under Xvfb
# with IceWM, driven from outside with the mouse and the keyboard:
#   1. "Bedingungen…": a minimum size of 1 KB typed in and taken with OK
#      (screenshot of the dialog); the setting is stored.
#   2. "Vorschau…" lists what a run would remove now (screenshot).
#   3. "Jetzt ausführen" moves only the large match to the trash.
#   4. "Letzten Lauf rückgängig machen", answered Yes, puts it back.
# Usage: conditions_e2e.sh <purgomat> <purgomat_screenshot> <screenshot-folder>
set -euo pipefail
name=conditions_e2e
program=$1
shoot=$2
shots=$3
mkdir -p "$shots"

source "$(dirname "$0")/e2e_lib.sh"
start_display
make_account
start_wm

# One watched folder, moved to the trash, no automatic run, no pop-ups.
watch="$scratch/watch"
mkdir -p "$watch"
printf '[Settings]\r\nZeitintervall=10\r\nAktiviert=0\r\nShowMessages=0\r\nLogfile=1\r\nLoeschmethode=1\r\n' \
  >"$data/pgm-settings.ini"
printf '%s\r\n' "$watch" >"$data/Folders.ini"
printf '1\r\n' >"$data/FoldersState.ini"
head -c 4096 /dev/urandom >"$watch/large.tmp"
printf 'small' >"$watch/small.tmp"
printf 'text' >"$watch/keep.txt"
cp "$watch/large.tmp" "$scratch/large.orig"

"$program" >"$scratch/program.log" 2>&1 &
pids+=($!)
wait_for 30 window_normal || fail "no main window"
main=$(main_window)
# Clicks at a point of the main window (its own coordinates).
click_main() {
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  xdotool mousemove --window "$main" "$1" "$2" sleep 0.2 click 1
}
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }

# 1. The conditions dialog ("Bedingungen…" sits at 264,285 in the options).
click_main 310 297
wait_for 15 window_named Bedingungen || fail "no conditions dialog"
dialog=$(window_named Bedingungen)
xdotool windowactivate --sync "$dialog" key --clearmodifiers alt+m ctrl+a type 1
sleep 0.3
"$shoot" "$shots/conditions-dialog.png" "$dialog" || fail "no screenshot of the dialog"
xdotool key --clearmodifiers alt+o
wait_for 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Bedingungen\$')\" ]" ||
  fail "the dialog did not close"
wait_for 10 grep -q '^MinSizeKB=1' "$data/pgm-settings.ini" || fail "the minimum size was not stored"

# 2. The preview ("Vorschau…" at 264,62).
click_main 314 76
wait_for 15 window_named Vorschau || fail "no preview"
sleep 1
"$shoot" "$shots/preview.png" "$(window_named Vorschau)" || fail "no screenshot of the preview"
xdotool windowactivate --sync "$(window_named Vorschau)" key --clearmodifiers Escape
wait_for 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Vorschau\$')\" ]" ||
  fail "the preview did not close"

# 3. The run ("Jetzt ausführen" at 264,26): only the large match goes.
click_main 330 42
wait_for 20 test ! -e "$watch/large.tmp" || fail "the large match was not moved"
[ -e "$watch/small.tmp" ] || fail "the small match was removed against the condition"
[ -e "$watch/keep.txt" ] || fail "keep.txt was removed"
wait_for 10 test -s "$data/LastTrashRun" || fail "no record of the run"

# 4. The undo ("Letzten Lauf rückgängig machen" at 369,62) after its question.
click_main 453 76
wait_for 15 window_named 'Letzten Lauf rückgängig machen' || fail "no question before the undo"
question=$(window_named 'Letzten Lauf rückgängig machen')
"$shoot" "$shots/undo-question.png" "$question" || true
xdotool windowactivate --sync "$question" key --clearmodifiers Return 2>/dev/null || xdotool key Return
wait_for 20 test -e "$watch/large.tmp" || fail "the undo did not put the file back"
cmp -s "$scratch/large.orig" "$watch/large.tmp" || fail "the file came back changed"
"$shoot" "$shots/after-undo.png" "$main" || true
echo "$name: passed"
