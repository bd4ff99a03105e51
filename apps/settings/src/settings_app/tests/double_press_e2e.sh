#!/usr/bin/env bash
# A double press as a person makes it: the program runs on a virtual X
# server with the accessibility bus (settings_e2e.sh), and a pyatspi
# client (double_press_e2e.py) finds each button that is replaced by another
# or that another moves into the place of (Displays' Apply, Printers'
# Remove… and a print job's Retry, Bluetooth's Forget… and Pair, Network's
# Join), and the per-row buttons of the lists (an input source's Remove and
# ↓, a user's role, a device's Connect), clicks it twice
# 150 ms apart with xdotool where it stands, and checks on the simulated
# device that only what the first click asked was done; then the same for
# Displays' Apply at a UI scale of 150%, where it stands by its node.
#
# usage: double_press_e2e.sh <kalu-settings> <settingsctl> <simdev> <kalu-test-dav-account>
#          <output folder> (settings_e2e.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=settings_e2e.sh
source "$here/settings_e2e.sh" "$@"
start_accessibility_bus double_press

simdev reset >/dev/null || fail "simdev could not seed the device"
# Three input sources, so that a source's row can move into another's.
mkdir -p "$XDG_CONFIG_HOME/kalu"
printf '%s\n' '{"input": {"keyboard_layouts": ["de", "fr", "us"], "keyboard_layout": "fr"}}' \
  >"$XDG_CONFIG_HOME/kalu/settings.json"
"$program" >"$out/app-stdout.txt" 2>"$out/app-stderr.txt" &
app_pid=$!

SIMDEV="$simdev_program" PYTHONPATH="$here" timeout 600 "$python" "$here/double_press_e2e.py" \
  >"$out/client.txt" 2>&1 || fail "the double presses did more than their first press asked"
kill -0 "$app_pid" 2>/dev/null || fail "kalu-settings ended"
echo "double press end to end: ok"
