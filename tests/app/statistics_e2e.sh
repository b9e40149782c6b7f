#!/usr/bin/env bash
# The statistics from end to end: three runs of the real purgomat-clean on
# three different days (the clock faked with faketime) each add their day to
# the daily tally; the real window's log viewer then opens the statistics
# view ("Statistik…", Alt+S) over them (screenshot).
# Usage: statistics_e2e.sh <purgomat> <purgomat-clean> <purgomat_screenshot> <screenshot-folder>
set -euo pipefail
name=statistics_e2e
program=$1
clean=$2
shoot=$3
shots=$4
mkdir -p "$shots"
command -v faketime >/dev/null || { echo "$name: faketime is missing" >&2; exit 1; }

source "$(dirname "$0")/e2e_lib.sh"
start_display
make_account
start_wm

watch="$scratch/watch"
mkdir -p "$watch"
printf '[Settings]\r\nZeitintervall=10\r\nAktiviert=0\r\nShowMessages=0\r\nLogfile=1\r\n' \
  >"$data/pgm-settings.ini"
printf '%s\r\n' "$watch" >"$data/Folders.ini"
printf '1\r\n' >"$data/FoldersState.ini"
printf '*.tmp\r\n' >"$data/Files.ini"
printf '1\r\n' >"$data/FileState.ini"

# The faked clock reaches a sanitized program only when its runtime need not
# come first among the loaded libraries.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
fi

# Day by day: how many files of how many bytes each run removes.
days=("$(date -d '20 days ago' +%F)" "$(date -d '5 days ago' +%F)" "$(date +%F)")
counts=(1 2 3)
sizes=(1000 2000 3000)
expected=()
for i in 0 1 2; do
  for ((n = 0; n < counts[i]; n++)); do
    head -c "${sizes[i]}" /dev/zero >"$watch/day$i-$n.tmp"
  done
  faketime "${days[i]} 12:00:00" "$clean" >"$scratch/clean-$i.log" 2>&1 ||
    fail "purgomat-clean on ${days[i]} failed: $(cat "$scratch/clean-$i.log")"
  [ -z "$(ls "$watch")" ] || fail "the run on ${days[i]} left files behind"
  expected+=("$(printf '%s\t%s\t%s' "${days[i]}" "${counts[i]}" $((counts[i] * sizes[i])))")
done
tally="$data/pgm-tally.txt"
[ -f "$tally" ] || fail "no daily tally after three runs"
for line in "${expected[@]}"; do
  grep -qxF "$line" "$tally" || fail "the tally lacks \"$line\": $(cat -A "$tally")"
done
[ "$(grep -c '^[0-9]' "$tally")" -eq 3 ] || fail "the tally holds other days: $(cat -A "$tally")"

# The window, its log viewer ("Log anzeigen" at 416,177 in the options box)
# and from there the statistics.
"$program" >"$scratch/program.log" 2>&1 &
pids+=($!)
wait_for 30 window_normal || fail "no main window"
main=$(main_window)
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool mousemove --window "$main" 440 184 sleep 0.2 click 1
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
wait_for 15 window_named 'Valdrion Logbrowser' || fail "no log viewer"
viewer=$(window_named 'Valdrion Logbrowser')
xdotool windowactivate --sync "$viewer" key --clearmodifiers alt+s
wait_for 15 window_named Statistik || fail "Alt+S in the log viewer opened no statistics"
sleep 1
stats=$(window_named Statistik)
eval "$(xdotool getwindowgeometry --shell "$stats")"
[ "$WIDTH" -ge 300 ] && [ "$HEIGHT" -ge 200 ] || fail "the statistics view is ${WIDTH}x$HEIGHT"
"$shoot" "$shots/statistics.png" "$stats" || fail "no screenshot of the statistics"
xdotool windowactivate --sync "$stats" key --clearmodifiers Escape
wait_for 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Statistik\$')\" ]" ||
  fail "the statistics view did not close"
echo "$name: passed"
