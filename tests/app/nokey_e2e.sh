#!/usr/bin/env bash
# No surprise on the network: a server on 127.0.0.1:80 notes which program
# makes each connection to it. Three programs run at once, each with an
# account of its own:
#   quiet    built with the maker's key, "Beim Start nach Updates suchen"
#            switched off;
#   keyless  built without a key, its server set to the same address;
#   eager    built with the key, the check at start on.
# The eager one is started once the other two are up, so its check at start
# is the event that says theirs would be over by then: it reaches the server
# (the server is seen), while the quiet and the keyless ones make no
# connection. Then "Updatecheck" in the keyless one answers with a notice,
# still without a connection.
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

# One line per connection: the process number of the program that made it,
# found through its socket, or "?".
connections="$scratch/connections"
: >"$connections"
python3 - "$connections" >"$scratch/server.log" 2>&1 <<'PY' &
import os, socket, sys, time
record = sys.argv[1]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', 80))
server.listen(16)
print('ready', flush=True)

def socket_inode(port):
    # The client's end: local port `port`, remote port 80.
    with open('/proc/net/tcp') as table:
        for row in table.readlines()[1:]:
            fields = row.split()
            local, remote = fields[1], fields[2]
            if int(local.split(':')[1], 16) == port and int(remote.split(':')[1], 16) == 80:
                return fields[9]
    return None

def owner(port):
    inode = socket_inode(port)
    if not inode:
        return None
    wanted = 'socket:[%s]' % inode
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            for fd in os.listdir('/proc/%s/fd' % pid):
                if os.readlink('/proc/%s/fd/%s' % (pid, fd)) == wanted:
                    return pid
        except OSError:
            pass
    return None

while True:
    conn, peer = server.accept()
    pid = None
    for _ in range(50):
        pid = owner(peer[1])
        if pid:
            break
        time.sleep(0.01)
    with open(record, 'a') as f:
        f.write((pid or '?') + '\n')
    conn.close()
PY
pids+=($!)
wait_for 10 grep -q ready "$scratch/server.log" ||
  { cat "$scratch/server.log" >&2; echo "$name: port 80 is taken; skipped"; exit 77; }

start_display
make_account
start_wm

# An account of its own for each program: HOME, runtime folder, data folder.
account() {
  local home="$scratch/$1"
  mkdir -p "$home/.local/share/Valdrion/Purgomat" "$home/run"
  chmod 700 "$home/run"
  : >"$home/.local/share/Valdrion/Purgomat/FirstStart.ini"
  echo "$home"
}
# Starts a program in an account; sets `started` to its process number.
start_in() {
  local home=$1 program=$2
  HOME="$home" XDG_RUNTIME_DIR="$home/run" "$program" >>"$scratch/program-$(basename "$home").log" 2>&1 &
  started=$!
  pids+=("$started")
}
window_of() { xdotool search --all --onlyvisible --pid "$1" --name '^Purgomat V' 2>/dev/null | head -n1; }
connections_from() { grep -cx "$1" "$connections" || true; }
connected_from() { [ "$(connections_from "$1")" -gt 0 ]; }
total_connections() { wc -l <"$connections"; }

quietHome=$(account quiet)
printf '[Settings]\r\nUpdateCheckAtStart=0\r\n' >"$quietHome/.local/share/Valdrion/Purgomat/pgm-settings.ini"
keylessHome=$(account keyless)
eagerHome=$(account eager)

start_in "$quietHome" "$withKey"
quiet=$started
start_in "$keylessHome" "$withoutKey"
keyless=$started
wait_for 30 window_of "$quiet" || fail "no main window from the build with a key"
wait_for 30 window_of "$keyless" || fail "no main window from the build without a key"
# The update component's first tick records the running version: from then
# on the quiet one's check at start would be two seconds away. The keyless
# one made any component it has before its window appeared.
wait_for 20 test -s "$quietHome/.local/share/Valdrion/Purgomat/pgm-update.ini" ||
  fail "the update component of the build with a key never ticked"

start_in "$eagerHome" "$withKey"
eager=$started
wait_for 30 connected_from "$eager" ||
  fail "the build with a key made no check at start: the server is not seen ($(tr '\n' ' ' <"$connections"))"
[ "$(connections_from "$quiet")" -eq 0 ] || fail "the check at start ran although it is switched off"
[ "$(connections_from "$keyless")" -eq 0 ] || fail "the build without a key connected at start"
[ "$(total_connections)" -eq "$(connections_from "$eager")" ] ||
  fail "a connection from another process: $(tr '\n' ' ' <"$connections")"

# "Updatecheck" in the build without a key: a notice, no connection.
main=$(window_of "$keyless")
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
# "Updatecheck" sits at 128,558 and is 100 x 22.
xdotool mousemove --window "$main" 178 569 sleep 0.2 click 1
notice() { xdotool search --all --onlyvisible --pid "$keyless" --name '^Updatecheck$' 2>/dev/null | head -n1; }
no_notice() { [ -z "$(notice)" ]; }
wait_for 15 notice || fail "Updatecheck said nothing in the build without a key"
"$shoot" "$shots/nokey-updatecheck.png" "$(notice)" || true
xdotool windowactivate --sync "$(notice)" key --clearmodifiers Return 2>/dev/null || xdotool key Return
# The click's handler has returned once its notice is closed.
wait_for 10 no_notice || fail "the notice of the build without a key did not close"
[ "$(connections_from "$keyless")" -eq 0 ] || fail "Updatecheck connected in the build without a key"
[ "$(connections_from "$quiet")" -eq 0 ] || fail "the check at start ran although it is switched off"

for program in "$quiet" "$keyless" "$eager"; do
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
done
echo "$name: passed"
