# Shared pieces of the end-to-end scripts that start the real program
# offscreen: a scratch folder, waiting, and a fresh account. Source it after
# setting `name` (used in messages); it sets `scratch` and, per account,
# HOME, XDG_RUNTIME_DIR and `data` (the data folder's path, not made here).
# Standard error of a program goes to "$scratch"/err*, shown on a failure.

scratch=$(mktemp -d)
pid=
data=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "$name: $*" >&2
  local f
  for f in "$scratch"/err* "${data:+$data/pgm.log}"; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# Waits until a command succeeds, up to a number of seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

export QT_QPA_PLATFORM=offscreen
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
fi

# A new scratch account with nothing in it.
fresh_account() {
  rm -rf "$scratch/home" "$scratch/run"
  export HOME="$scratch/home"
  unset XDG_DATA_HOME XDG_CONFIG_HOME
  mkdir -p "$HOME" "$scratch/run"
  chmod 700 "$scratch/run"
  export XDG_RUNTIME_DIR="$scratch/run"
  data="$HOME/.local/share/Valdrion/Purgomat"
}

gone() { ! kill -0 "$pid"; }
