# Shared pieces of the end-to-end scripts: a private Xvfb display, IceWM with
# its tray, a scratch HOME, waiting, finding the tray icon and window states.
# Source it after setting `name` (used in messages); it sets `scratch`.

for tool in Xvfb icewm xdotool xprop xwininfo timeout; do
  command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 1; }
done

scratch=$(mktemp -d)
pids=()
mounts=() # made by a script below the scratch folder; unmounted before it goes
restores=() # files of the machine a script changed, as "<saved copy>:<path>" ("-": none before)
cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  sleep 0.3
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  for mount in "${mounts[@]}"; do umount "$mount" 2>/dev/null; done
  for restore in "${restores[@]}"; do
    if [ "${restore%%:*}" = - ]; then rm -f "${restore#*:}"; else cp -p "${restore%%:*}" "${restore#*:}"; fi
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "$name: $*" >&2
  local log
  for log in "$scratch"/program*.log; do
    [ -f "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}

# Puts a file of the machine back as it was when the script ends.
keep_machine_file() {
  local path=$1 saved=-
  if [ -e "$path" ]; then
    saved="$scratch/saved-$(echo "$path" | tr / _)"
    cp -p "$path" "$saved"
  fi
  restores+=("$saved:$path")
}

# Waits until a command succeeds, up to a number of seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# A display of our own, 1024x768 unless a size is given. -noreset: the
# server must not reset when a probing client disconnects.
start_display() {
  local size=${1:-1024x768}
  rm -f "$scratch/display"
  screen_height=${size#*x}
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$scratch/display" \
    2>"$scratch/xvfb.log" &
  pids+=($!)
  wait_for 15 test -s "$scratch/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$scratch/display")"
  wait_for 15 xprop -root || fail "the display does not answer"
}

# A scratch account: HOME, a runtime folder, and the data folder's path.
make_account() {
  export HOME="$scratch/home"
  unset XDG_DATA_HOME XDG_CONFIG_HOME
  mkdir -p "$HOME" "$scratch/run"
  chmod 700 "$scratch/run"
  export XDG_RUNTIME_DIR="$scratch/run"
  data="$HOME/.local/share/Valdrion/Purgomat"
  mkdir -p "$data"
  # No first-start warning: these checks are about the desktop.
  : >"$data/FirstStart.ini"
  # Under the sanitizers the X and D-Bus client libraries trip the leak and
  # string checks on their own; the unit tests check our code for leaks.
  if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0:detect_leaks=0"
  fi
}

taskbar_up() {
  [[ $(xprop -root _NET_WORKAREA) =~ ,\ *([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -lt "${screen_height:-768}" ]
}

# Starts IceWM and waits for its taskbar (which holds the tray).
start_wm() {
  icewm >"$scratch/icewm-$SECONDS.log" 2>&1 &
  wm_pid=$!
  pids+=("$wm_pid")
  wait_for 30 taskbar_up || fail "IceWM's taskbar did not come up"
}

# Sets `icon` to the program's docked tray icon.
find_icon() {
  local id root
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  for id in $(xdotool search --onlyvisible --class purgomat 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    # Docked: inside the tray, not left on the root window.
    xwininfo -tree -id "$id" 2>/dev/null | grep -q "Parent window id: $root " && continue
    if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$Y" -ge 700 ]; then
      icon=$id
      return 0
    fi
  done
  return 1
}

# The main window's id, if one is mapped.
main_window() { xdotool search --onlyvisible --name '^Purgomat V' 2>/dev/null | head -n1; }

# Succeeds while the main window is mapped, in the normal (not iconic) state
# and not marked hidden by the window manager.
window_normal() {
  local id
  id=$(main_window)
  [ -n "$id" ] || return 1
  xprop -id "$id" WM_STATE | grep -q 'window state: Normal' || return 1
  ! xprop -id "$id" _NET_WM_STATE | grep -q '_NET_WM_STATE_HIDDEN'
}

# Succeeds while no main window is mapped (it is in the tray).
window_gone() { [ -z "$(main_window)" ]; }

# Left click in the middle of the tray icon.
click_icon() {
  icon=
  wait_for 20 find_icon || fail "no tray icon"
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 click 1
}
