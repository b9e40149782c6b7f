#!/usr/bin/env bash
# No surprise on the network: a server on 127.0.0.1:80 counts every
# connection made to it.
#   1. The program built with the maker's key looks for an update at start:
#      the count rises (the server is seen).
#   2. The same with "Beim Start nach Updates suchen" switched off: nothing.
#   3. A build without a key, its server set to the same address: nothing at
#      start, and "Updatecheck" answers with a notice, still without a
#      connection.
# Usage: nokey_e2e.sh <purgomat with key> <purgomat without key> <purgomat_screenshot> <shots>
# Needs port 80 (root); without it the test is skipped (77).
set -euo pipefail
name=nokey_e2e
withKey=$1
withoutKey=$2
shoot=$3
shots=$4
mkdir -p "$shots"
[ "$(id -u)" -eq 0 ] || { echo "$name: needs port 80 (root); skipped"; exit 77; }

source "$(dirname "$0")/e2e_lib.sh"

count="$scratch/connections"
echo 0 >"$count"
python3 - "$count" >"$scratch/server.log" 2>&1 <<'PY' &
import socket, sys
counter = sys.argv[1]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 80))
server.listen(16)
print('ready', flush=True)
seen = 0
while True:
    conn, _ = server.accept()
    seen += 1
    with open(counter, 'w') as f:
        f.write(str(seen))
    conn.close()
PY
pids+=($!)
wait_for 10 grep -q ready "$scratch/server.log" ||
  { cat "$scratch/server.log" >&2; echo "$name: port 80 is taken; skipped"; exit 77; }

start_display
make_account
start_wm

connections() { cat "$count"; }
some_connection() { [ "$(connections)" -gt 0 ]; }
# Runs a program until its window is up and a check at start would be over.
run_for_a_while() {
  "$1" >>"$scratch/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  wait_for 30 window_normal || fail "no main window from $1"
  main=$(main_window)
}
stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  wait_for 10 bash -c "! xdotool search --onlyvisible --class purgomat >/dev/null 2>&1" || true
}

# 1. With the key the check at start reaches the server.
run_for_a_while "$withKey"
wait_for 20 some_connection || fail "the build with a key made no check at start: the count is not seen"
stop_program

# 2. The check at start switched off in the options.
echo 0 >"$count"
settings="$data/pgm-settings.ini"
printf '[Settings]\r\nUpdateCheckAtStart=0\r\n' >"$settings"
run_for_a_while "$withKey"
sleep 8
[ "$(connections)" -eq 0 ] || fail "the check at start ran although it is switched off"
stop_program

# 3. Without a key: no connection at start, none from "Updatecheck" either.
rm -f "$settings"
run_for_a_while "$withoutKey"
sleep 8
[ "$(connections)" -eq 0 ] || fail "the build without a key connected at start"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
# "Updatecheck" sits at 128,558 and is 100 x 22.
xdotool mousemove --window "$main" 178 569 sleep 0.2 click 1
notice() { xdotool search --onlyvisible --name '^Updatecheck$' 2>/dev/null | head -n1; }
wait_for 15 notice || fail "Updatecheck said nothing in the build without a key"
"$shoot" "$shots/nokey-updatecheck.png" "$(notice)" || true
xdotool windowactivate --sync "$(notice)" key --clearmodifiers Return 2>/dev/null || xdotool key Return
sleep 1
[ "$(connections)" -eq 0 ] || fail "Updatecheck connected in the build without a key"
stop_program
echo "$name: passed"
