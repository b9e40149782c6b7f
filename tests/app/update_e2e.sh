#!/usr/bin/env bash
# The real program, built for a maker's server on 127.0.0.1 and a test key,
# under Xvfb with IceWM: "Updatecheck" fetches the signed update information
# from a local web server on port 80 and shows that there is no newer
# version; information with a wrong signature shows nothing; the end of the
# session (SIGTERM) during a check of a stalled server ends the program at
# once. Needs port 80
# (root); without it the test is skipped (77).
# Usage: update_e2e.sh <purgomat built for 127.0.0.1> <key.pem> <purgomat_screenshot> <folder>
set -euo pipefail
name=update_e2e
program=$1
key=$2
shoot=$3
shots=$4
mkdir -p "$shots"
[ "$(id -u)" -eq 0 ] || { echo "$name: needs port 80 (root); skipped"; exit 77; }
command -v openssl >/dev/null || { echo "$name: openssl is missing" >&2; exit 1; }

source "$(dirname "$0")/e2e_lib.sh"

# The update information: one object with the running version (ver.ini
# beside the program), signed with the test key.
www="$scratch/www"
mkdir -p "$www/downloads/inf"
version=$(sed -n 's/^Version=//p' "$(dirname "$program")/ver.ini" | tr -d '\r')
python3 - "$www/downloads/inf/pgm_update.inf" "$version" <<'PY'
import struct, sys
def short(text): b = text.encode(); return bytes([len(b)]) + b
def prop(name, value): b = value.encode('cp1252'); return short(name) + b'\x06' + bytes([len(b)]) + b
data = b'TPF0' + short('TnuServer') + short('nuServer')
data += prop('VersionNumber', sys.argv[2]) + prop('UpgradeMsg', 'e2e') + b'\x00\x00'
open(sys.argv[1], 'wb').write(data)
PY
sign() {
  openssl pkeyutl -sign -inkey "$key" -rawin -in "$1" | base64 -w0 >"$1.sig"
  echo >>"$1.sig"
}
sign "$www/downloads/inf/pgm_update.inf"

# A web server on 127.0.0.1:80 that notes every path asked for.
python3 - "$www" "$scratch/requests" >"$scratch/server.log" 2>&1 <<'PY' &
import http.server, sys, functools, os, time
root, requests = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(requests, 'a') as f: f.write(self.path + '\n')
        if os.path.exists(requests + '.stall'):
            # A server that accepts the request and never answers.
            time.sleep(120)
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 80), functools.partial(Handler, directory=root))
print('ready', flush=True)
server.serve_forever()
PY
pids+=($!)
wait_for 10 grep -q ready "$scratch/server.log" || { cat "$scratch/server.log" >&2; echo "$name: port 80 is taken; skipped"; exit 77; }

start_display
make_account
start_wm
"$program" >"$scratch/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_for 30 window_normal || fail "no main window"
main=$(main_window)
# The at-start check asks for the stored file name and finds nothing there;
# it shows nothing.
wait_for 15 grep -q '^/downloads/inf/update_01.inf$' "$scratch/requests" || fail "no check at start"
sleep 1
[ -z "$(xdotool search --onlyvisible --name '^Online Update' 2>/dev/null)" ] ||
  fail "the check at start showed a box"

press_update() {
  : >"$scratch/requests"
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  # "Updatecheck" sits at 128,500 and is 100 x 22.
  xdotool mousemove --window "$main" 178 511 sleep 0.2 click 1
}

# 1. The same version: the box says there is no newer one.
press_update
wait_for 20 xdotool search --onlyvisible --name '^Online Update $' || fail "no box after Updatecheck"
grep -q '^/downloads/inf/pgm_update.inf$' "$scratch/requests" || fail "the information was not fetched"
grep -q '^/downloads/inf/pgm_update.inf.sig$' "$scratch/requests" || fail "the signature was not fetched"
box=$(xdotool search --onlyvisible --name '^Online Update $' | head -n1)
"$shoot" "$shots/update-no-newer-version.png" "$box" || true
xdotool windowactivate --sync "$box" key --clearmodifiers Return 2>/dev/null || xdotool key Return
wait_for 10 test -z "$(xdotool search --onlyvisible --name '^Online Update' 2>/dev/null)" ||
  fail "the box did not close"

# 2. A newer version whose signature does not match: nothing is shown.
python3 - "$www/downloads/inf/pgm_update.inf" "$version" <<'PY'
import sys
path, version = sys.argv[1], sys.argv[2].encode()
data = open(path, 'rb').read()
field = b'\x06' + bytes([len(version)]) + version
assert field in data, 'version field not found'
open(path, 'wb').write(data.replace(field, b'\x06' + bytes([len(version)]) + b'9' + version[1:]))
PY
press_update
wait_for 20 grep -q '^/downloads/inf/pgm_update.inf.sig$' "$scratch/requests" ||
  fail "the forged information was not fetched"
sleep 2
[ -z "$(xdotool search --onlyvisible --name '^Online Update' 2>/dev/null)" ] ||
  fail "forged information led to a box"

# 3. A stalled server: SIGTERM ends the program at once instead of waiting
# for the server.
: >"$scratch/requests.stall"
press_update
wait_for 20 grep -q '^/downloads/inf/pgm_update.inf$' "$scratch/requests" ||
  fail "the stalled check did not ask"
sleep 1
kill -TERM "$program_pid"
wait_for 5 bash -c "! kill -0 $program_pid" || fail "the program did not end during the check"
echo "$name: passed"
