#!/usr/bin/env bash
# The real program (offscreen, scratch HOME) refuses a data folder that
# others can write, or that another account owns: it says what to change
# on standard error and in a box, writes nothing there and ends with
# status 1. A safe folder that is missing is made with mode 0700.
# Usage: datafolder_e2e.sh <purgomat>
set -euo pipefail
name=datafolder_e2e
program=$1

source "$(dirname "$0")/offscreen_lib.sh"

said() { grep -q "$1" "$scratch/err"; }

# refused LABEL TEXT: the program, started on the prepared folder, puts TEXT
# on standard error, waits in its box, and ends with status 1 when the
# session ends, having written nothing into the folder.
refused() {
  local label=$1 text=$2 status=0
  env --default-signal "$program" >/dev/null 2>"$scratch/err" &
  pid=$!
  wait_for 30 said "$text" || fail "$label: no message saying \"$text\""
  kill -TERM "$pid"
  wait_for 20 gone || fail "$label: the program did not end"
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 1 ] || fail "$label: status $status, not 1"
  [ -z "$(ls -A "$data")" ] || fail "$label: files were written: $(ls -A "$data")"
}

# 1. Writable by every account.
fresh_account
mkdir -p "$data"
chmod 0777 "$data"
refused "world-writable" "chmod go-w"

# 2. Owned by another account (only root can make one).
if [ "$(id -u)" -eq 0 ]; then
  fresh_account
  mkdir -p "$data"
  chmod 0755 "$data"
  chown nobody "$data"
  refused "another owner" "chown"
fi

# 3. A missing folder is made for the user alone, and the program runs.
fresh_account
env --default-signal "$program" >/dev/null 2>"$scratch/err" &
pid=$!
wait_for 30 test -e "$data/pgm.log" || fail "missing: the program did not start"
kill -TERM "$pid"
wait_for 20 gone || fail "missing: the program did not end"
wait "$pid" || true
pid=
[ "$(stat -c %a "$data")" = 700 ] || fail "missing: made with mode $(stat -c %a "$data")"

echo "$name: passed"
