#!/usr/bin/env bash
# Shows the pop-up under Xvfb with IceWM, whose taskbar sits at the bottom,
# and lets purgomat_popup_e2e check where it lands and save a screenshot.
# Usage: popup_e2e.sh <purgomat_popup_e2e> <screenshot.png>
set -euo pipefail

exe=$1
screenshot=$2
width=1024
height=768

for tool in Xvfb icewm xprop xwininfo timeout; do
  if ! command -v "$tool" >/dev/null; then
    echo "popup_e2e: $tool is missing (scripts/deps.sh installs it)" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
xvfb_pid=
wm_pid=
# Ends one process started here, by its id, and waits for it (not forever).
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}
cleanup() {
  set +e
  stop "$wm_pid"
  stop "$xvfb_pid"
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

# Xvfb picks a free display itself and writes its number to fd 3.
# -noreset: without it the server resets when the last client (the probe
# below) disconnects, and refuses connections while it does.
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset \
  3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
deadline=$((SECONDS + 15))
while [ "$SECONDS" -lt "$deadline" ]; do
  [ -s "$scratch/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$scratch/display" ] || { echo "popup_e2e: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")"
# Answering a client is the real sign of life.
deadline=$((SECONDS + 15))
while [ "$SECONDS" -lt "$deadline" ]; do
  timeout 5 xprop -root _NET_SUPPORTED >/dev/null 2>&1 && break
  sleep 0.1
done

# A home of its own keeps the user's IceWM settings out of the picture.
mkdir -p "$scratch/home"
HOME="$scratch/home" icewm >"$scratch/icewm.log" 2>&1 &
wm_pid=$!

# The taskbar is up once the work area no longer covers the whole screen.
workarea=
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
  line=$(timeout 5 xprop -root _NET_WORKAREA 2>/dev/null || true)
  if [[ $line =~ =\ *([0-9]+),\ *([0-9]+),\ *([0-9]+),\ *([0-9]+) ]]; then
    if [ "${BASH_REMATCH[4]}" -lt "$height" ]; then
      workarea="${BASH_REMATCH[1]},${BASH_REMATCH[2]},${BASH_REMATCH[3]},${BASH_REMATCH[4]}"
      break
    fi
  fi
  kill -0 "$wm_pid" 2>/dev/null || { cat "$scratch/icewm.log" >&2; exit 1; }
  sleep 0.1
done
if [ -z "$workarea" ]; then
  echo "popup_e2e: IceWM's taskbar never shrank the work area" >&2
  cat "$scratch/icewm.log" >&2
  exit 1
fi
echo "work area $workarea"

# In a sanitizer build: the X keyboard library hands strndup a buffer shorter
# than the length it passes, which strict string checks take for an overflow,
# and the desktop bus library keeps memory to the end. Both are the system's;
# our own code's leaks are the unit tests' business.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:detect_leaks=0"
fi
QT_QPA_PLATFORM=xcb HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch" \
  timeout 60 "$exe" "$workarea" "$screenshot"
