#!/usr/bin/env bash
# The real program, built for a maker's server on 127.0.0.1 and a test key,
# in an installed layout (program, version file and updater side by side),
# under Xvfb with IceWM, against a local web server on port 80. Every update
# fixture is made with the release tool.
#   1. The check at start asks for the stored file and shows nothing.
#   2. "Updatecheck" with the same version: "no newer version".
#   3. A newer version whose signature does not match: one box says it was
#      not accepted, and nothing is fetched. A signed newer release with a
#      file of another release: one box refuses it and nothing is installed.
#   4. A newer signed version: Yes, the download window (screenshot during a
#      slowed-down file), OK to restart; the program quits, the updater puts
#      the files in place (the running program file among them); started
#      again, the caption shows the new version and the temp folder is empty.
#   3c. With the temp folder on a noexec mount the updater cannot run: the
#      program stays open with a German reason and leaves nothing behind.
#   5. SIGTERM during a check of a stalled server ends the program at once.
# Needs port 80 (root); without it the test is skipped (77).
# Usage: update_e2e.sh <program> <updater> <release tool> <key file> <screenshot tool> <folder>
set -euo pipefail
name=update_e2e
program=$1
updater=$2
release=$3
key=$4
shoot=$5
shots=$6
mkdir -p "$shots"
[ "$(id -u)" -eq 0 ] || { echo "$name: needs port 80 (root); skipped"; exit 77; }

source "$(dirname "$0")/e2e_lib.sh"
# As root the program keeps its version record in the system-wide settings:
# the machine gets them back as they were.
keep_machine_file /etc/xdg/Valdrion/Purgomat.ini

# The installed layout.
prefix="$scratch/prefix/lib/purgomat"
mkdir -p "$prefix"
cp "$program" "$prefix/purgomat"
cp "$updater" "$prefix/purgomat-updater"
cp "$(dirname "$program")/ver.ini" "$prefix/ver.ini"
version=$(sed -n 's/^Version=//p' "$prefix/ver.ini" | tr -d '\r')
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"

www="$scratch/www"
inf="$www/downloads/inf"
files="$www/downloads/files"
mkdir -p "$inf" "$files"
# The release tool signs only with a key that nobody else can read.
cp "$key" "$scratch/maker.key" && chmod 600 "$scratch/maker.key" && key="$scratch/maker.key"

# publish <version> [files...]: the information file offering <version>
# with the files of $files, signed as one release.
publish() {
  local offered=$1 file
  shift
  # Every release that installs says its version in ver.ini.
  case " $* " in *" ver.ini "*) ;; *) printf 'Version=%s\n' "$offered" >"$files/ver.ini"; set -- "$@" ver.ini ;; esac
  {
    echo "VersionNumber=$offered"
    echo "VersionDate=2026-12-12 12:00:00"
    echo "Protocol=http://"
    echo "FilePath=127.0.0.1/downloads/files/"
    echo "Port=80"
    echo "UpgradeMsg=Test"
    for file in "$@"; do
      printf '[File]\nFileName=%s\nFileSize=auto\n' "$file"
    done
  } >"$scratch/description"
  "$release" info --files "$files" "$scratch/description" "$inf/pgm_update.inf" >/dev/null
  "$release" sign --files "$files" "$key" "$inf/pgm_update.inf" >/dev/null
}
publish "$version"

# A web server on 127.0.0.1:80 that notes every path asked for; notes.txt
# comes slowly, and with the stall marker nothing comes at all.
python3 - "$www" "$scratch/requests" >"$scratch/server.log" 2>&1 <<'PY' &
import functools, http.server, os, sys, time
root, requests = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        with open(requests, 'a') as f:
            f.write(self.path + '\n')
        if os.path.exists(requests + '.stall'):
            time.sleep(120)
            return
        if self.path.endswith('/notes.txt'):
            data = open(os.path.join(root, self.path.lstrip('/')), 'rb').read()
            self.send_response(200)
            self.send_header('Content-Length', str(len(data)))
            self.end_headers()
            for i in range(0, len(data), 16384):
                self.wfile.write(data[i:i + 16384])
                self.wfile.flush()
                time.sleep(0.1)
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 80),
                                         functools.partial(Handler, directory=root))
print('ready', flush=True)
server.serve_forever()
PY
pids+=($!)
wait_for 10 grep -q ready "$scratch/server.log" ||
  { cat "$scratch/server.log" >&2; echo "$name: port 80 is taken; skipped"; exit 77; }

start_display
make_account
start_wm

start_program() {
  "$prefix/purgomat" >>"$scratch/program.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  wait_for 30 window_normal || fail "no main window"
  main=$(main_window)
}
press_update() {
  : >"$scratch/requests"
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  # "Updatecheck" sits at 128,558 and is 100 x 22.
  xdotool mousemove --window "$main" 178 569 sleep 0.2 click 1
}
box() { xdotool search --onlyvisible --name '^Online Update $' 2>/dev/null | head -n1; }
no_box() { [ -z "$(box)" ]; }
answer() {
  local id
  id=$(box)
  xdotool windowactivate --sync "$id" key --clearmodifiers Return >/dev/null 2>&1 || xdotool key Return
  wait_for 10 no_box || fail "the box did not close"
}

# 1. The check at start.
start_program
wait_for 15 grep -q '^/downloads/inf/update_01.inf$' "$scratch/requests" || fail "no check at start"
sleep 1
no_box || fail "the check at start showed a box"

# 2. The same version.
press_update
wait_for 20 box || fail "no box after Updatecheck"
grep -q '^/downloads/inf/pgm_update.inf.sig$' "$scratch/requests" || fail "the signature was not fetched"
"$shoot" "$shots/update-no-newer-version.png" "$(box)" || true
answer

# 3. A newer version under the old signature.
cp "$inf/pgm_update.inf.sig" "$scratch/old.sig"
publish 9.9.9
cp "$scratch/old.sig" "$inf/pgm_update.inf.sig"
press_update
wait_for 20 grep -q '^/downloads/inf/pgm_update.inf.sig$' "$scratch/requests" ||
  fail "the forged information was not fetched"
# One box says why; answering it starts nothing.
wait_for 20 box || fail "the refused information was not explained"
"$shoot" "$shots/update-not-accepted.png" "$(box)" || true
answer
sleep 1
no_box || fail "forged information led to a question"
! grep -q '^/downloads/files/' "$scratch/requests" || fail "forged information fetched files"

# 3b. A signed newer release served with a file of another release under a
# listed name: Yes fetches it, one box refuses it, nothing is installed.
cp "$prefix/purgomat" "$files/purgomat"
printf 'Version=9.9.8\n' >"$files/ver.ini"
publish 9.9.8 purgomat ver.ini
printf 'Version=1.0.0\n' >"$files/ver.ini"
press_update
wait_for 20 box || fail "no question for 9.9.8"
answer
wait_for 30 grep -q '^/downloads/files/ver.ini$' "$scratch/requests" || fail "ver.ini was not fetched"
wait_for 30 box || fail "the file of another release was not refused in a box"
"$shoot" "$shots/update-file-refused.png" "$(box)" || true
answer
kill -0 "$program_pid" 2>/dev/null || fail "the program quit for a refused update"
grep -q "^Version=$version" "$prefix/ver.ini" || fail "the version file was changed"
[ ! -e "$TMPDIR/purgomat-update-$(id -u)/pgm_update.nui" ] || fail "install information was written"

# 3c. A temp folder on a noexec mount: the updater cannot run, so the
# program stays open, says why and leaves nothing behind.
temp_folder="$TMPDIR/purgomat-update-$(id -u)"
mkdir -p "$temp_folder"
if mount -t tmpfs -o noexec,mode=0700 tmpfs "$temp_folder" 2>/dev/null; then
  mounts+=("$temp_folder")
  cp "$prefix/purgomat" "$files/purgomat"
  publish 9.9.8 purgomat
  press_update
  wait_for 20 box || fail "no question for 9.9.8"
  answer
  wait_for 60 box || fail "no restart confirmation for 9.9.8"
  # OK, and the next box follows at once.
  restart=$(box)
  xdotool windowactivate --sync "$restart" key --clearmodifiers Return >/dev/null 2>&1 ||
    xdotool key Return
  another_box() { local id; id=$(box); [ -n "$id" ] && [ "$id" != "$restart" ]; }
  wait_for 30 another_box || fail "no reason why the update cannot be installed"
  "$shoot" "$shots/update-updater-not-started.png" "$(box)" || true
  answer
  kill -0 "$program_pid" 2>/dev/null || fail "the program closed for an updater that cannot run"
  grep -q 'Update not installed: the updater ' "$prefix/nu.log" ||
    fail "nu.log does not say why the update was not installed"
  [ -z "$(ls -A "$temp_folder")" ] || { ls -la "$temp_folder" >&2; fail "the update left files behind"; }
  grep -q "^Version=$version" "$prefix/ver.ini" || fail "the version file was changed"
  umount "$temp_folder" && mounts=()
else
  echo "$name: cannot mount a noexec temp folder here; that step is skipped"
fi

# 4. The install.
cp "$prefix/purgomat" "$files/purgomat"
printf 'Version=9.9.9\n' >"$files/ver.ini"
head -c 400000 /dev/urandom >"$files/notes.txt"
publish 9.9.9 notes.txt purgomat ver.ini
press_update
wait_for 20 box || fail "no question for the newer version"
"$shoot" "$shots/update-question.png" "$(box)" || true
answer
wizard() { xdotool search --onlyvisible --name '^Net Update$' 2>/dev/null | head -n1; }
wait_for 20 wizard || fail "no download window"
sleep 1
"$shoot" "$shots/update-download.png" "$(wizard)" || fail "no screenshot of the download window"
wait_for 60 box || fail "no restart confirmation"
answer
wait_for 20 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "the program did not quit for the install"
nui="$TMPDIR/purgomat-update-$(id -u)/pgm_update.nui"
wait_for 60 grep -q '^Completed' "$nui" || { cat "$nui" >&2; fail "the updater did not complete"; }
grep -q '^Version=9.9.9' "$prefix/ver.ini" || fail "the version file was not replaced"
cmp -s "$files/notes.txt" "$prefix/notes.txt" || fail "notes.txt was not installed"
start_program
wait_for 10 xdotool search --onlyvisible --name '^Purgomat V9\.9\.9 ' || fail "the caption does not show 9.9.9"
wait_for 10 bash -c "[ -z \"\$(ls -A '$TMPDIR/purgomat-update-$(id -u)')\" ]" ||
  { ls -la "$TMPDIR/purgomat-update-$(id -u)" >&2; fail "files are left in the temp folder"; }

# 5. A stalled server and the end of the session.
: >"$scratch/requests.stall"
press_update
wait_for 20 grep -q '^/downloads/inf/pgm_update.inf$' "$scratch/requests" ||
  fail "the stalled check did not ask"
sleep 1
kill -TERM "$program_pid"
wait_for 5 bash -c "! kill -0 $program_pid 2>/dev/null" || fail "the program did not end during the check"
echo "$name: passed"
