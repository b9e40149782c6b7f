#!/usr/bin/env bash
# Runs the appearance probe on the real main window under Xvfb with IceWM:
# in the default light palette and in a dark style on a screen that holds the
# window, and at scale 2 on a 1280x800 screen that does not. Also shows once
# that the contrast check fails on light surfaces in the dark palette, where
# white letters stand on a pale ground. Leaves screenshots in the given folder.
# Usage: appearance_e2e.sh <appearance_probe> <screenshot-folder>
set -euo pipefail
name=appearance_e2e
probe=$1
shots=$2
mkdir -p "$shots"

source "$(dirname "$0")/e2e_lib.sh"
make_account

# One display and window manager per case, each at its size.
run_case() {
  local size=$1 label=$2
  shift 2
  local before=${#pids[@]}
  start_display "$size"
  start_wm
  local rc=0
  echo "=== $label on $size"
  "$@" >"$scratch/$label.out" 2>"$scratch/$label.err" || rc=$?
  cat "$scratch/$label.out"
  for pid in "${pids[@]:$before}"; do kill "$pid" 2>/dev/null || true; done
  return "$rc"
}

unset QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
export QT_QPA_PLATFORM=xcb

# Every case runs; the failed ones are named at the end.
failed=()
run_case 1600x1000 light "$probe" appearance-light "$shots" || failed+=(light)
run_case 1600x1000 dark env QT_STYLE_OVERRIDE=Adwaita-Dark "$probe" appearance-dark "$shots" --dark ||
  failed+=(dark)
run_case 1280x800 scale env QT_SCALE_FACTOR=2 "$probe" appearance-scale2 "$shots" --too-small ||
  failed+=(scale)

# The check itself: the light surfaces under the dark style's light letters
# must be found hard to read.
if run_case 1600x1000 proof env QT_STYLE_OVERRIDE=Adwaita-Dark "$probe" appearance-light-surfaces \
  "$scratch" --dark --light-surfaces; then
  failed+=("proof: light surfaces in a dark palette passed the contrast check")
fi
for control in ActivateCheckBox MessagesCheckbox DirectDeleteRB LinkLabel1; do
  grep -q "^FAIL: hard to read: .*\b$control\b" "$scratch/proof.out" ||
    failed+=("proof: the contrast check did not find $control hard to read on light surfaces")
done
[ ${#failed[@]} -eq 0 ] || fail "failed: ${failed[*]}"
echo "appearance_e2e: all cases passed; screenshots in $shots"
