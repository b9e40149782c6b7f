#!/usr/bin/env bash
# The real program (offscreen, scratch HOME) ends through its normal close,
# writing " Purgomat closed " to its log, on every signal that ends a
# session: SIGTERM, SIGINT, a closed terminal's SIGHUP and SIGQUIT; also
# when the signal comes while a start-up error box is open. Started under
# nohup, SIGHUP leaves it running.
# Usage: signals_e2e.sh <purgomat>
set -euo pipefail
name=signals_e2e
program=$1

source "$(dirname "$0")/offscreen_lib.sh"

# A fresh account for each case, with logging on and no first-start warning.
logging_account() {
  fresh_account
  mkdir -p "$data"
  : >"$data/FirstStart.ini"
  printf '[Settings]\r\nLogfile=1\r\n' >"$data/pgm-settings.ini"
}

# The program listens for a second start once it holds the account.
listening() { [ -n "$(find "$XDG_RUNTIME_DIR" -type s)" ]; }
started() { grep -qs ' Purgomat started ' "$data/pgm.log"; }

# Sends a signal and checks that the program ends with status 0 and that its
# log ends with the start and the close record.
expect_clean_end() {
  local signal=$1 status=0
  kill "-$signal" "$pid"
  wait_for 20 gone || fail "SIG$signal: the program did not end"
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "SIG$signal: the program ended with status $status"
  # The records' time stamps differ; their titles must be these two, in order.
  local titles
  titles=$(sed -n 's/^\[[^]]*\]//p' "$data/pgm.log" | tr -d '\r')
  [ "$titles" = "$(printf ' Purgomat started >\n Purgomat closed >')" ] ||
    fail "SIG$signal: the log holds other records than the start and the close"
}

# Started as from a desktop or a terminal: a script's background command
# would otherwise begin with SIGINT and SIGQUIT ignored.
start() { env --default-signal "$@" "$program" >/dev/null 2>"$scratch/err-$label" & }

# 1. Each signal that ends a session, in the running program.
for signal in TERM INT HUP QUIT; do
  logging_account
  label=$signal
  start
  pid=$!
  wait_for 30 started || fail "SIG$signal: the program did not start"
  wait_for 10 listening || fail "SIG$signal: the program does not listen"
  # The answer to a second start comes from the event loop: it runs.
  timeout 20 "$program" >/dev/null 2>&1 || fail "SIG$signal: a second start was not answered"
  expect_clean_end "$signal"
done

# 2. A start-up error box is open (the folder list cannot be read) when
# SIGTERM comes: the box goes, start-up ends and the window closes normally.
logging_account
mkdir "$data/Folders.ini"
label=box
start
pid=$!
wait_for 30 listening || fail "box: the program does not listen"
# Answered from the box's own event loop: start-up waits in the box.
timeout 20 "$program" >/dev/null 2>&1 || fail "box: a second start was not answered"
! started || fail "box: start-up did not stop at the error box"
expect_clean_end TERM
grep -q 'Folders.ini' "$scratch/err-box" || fail "box: the box's text is not on standard error"

# 3. Under nohup SIGHUP is ignored; SIGTERM still ends the program.
logging_account
label=nohup
start --ignore-signal=HUP
pid=$!
wait_for 30 started || fail "nohup: the program did not start"
kill -HUP "$pid"
timeout 20 "$program" >/dev/null 2>&1 || fail "nohup: a second start was not answered"
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "nohup: SIGHUP ended the program"
expect_clean_end TERM

echo "$name: passed"
