#!/usr/bin/env bash
# A double press as a person makes it: the program runs on a virtual X
# server with the accessibility bus (settings_e2e.sh), on the full device
# (every list holds items), and a pyatspi client (double_press_e2e.py)
# finds every per-row button of every pane by the subject its id carries
# (an input source's Remove and ↓, a user's role, a device's Connect, a
# row's Remove…, whatever a page's list holds) and each button that is
# replaced by another or that another moves into the place of (Displays'
# Apply, Printers' Remove… and a print job's Retry, Bluetooth's Forget…
# and Pair, Network's Join), clicks it twice 150 ms apart with xdotool where
# it stands, and checks on the simulated device and the files that only
# what the first click asked was done; then the same for Displays' Apply at
# a UI scale of 150%, where it stands by its node.
#
# usage: double_press_e2e.sh <kalu-settings> <settingsctl> <simdev> <kalu-test-dav-account>
#          <output folder> (settings_e2e.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=settings_e2e.sh
source "$here/settings_e2e.sh" "$@"
start_accessibility_bus double_press

# The full device, as the in-process walks have it (full_device.h): every
# list holds items. The seeded device with a mobile profile added.
simdev reset >/dev/null || fail "simdev could not seed the device"
simdev set modem.profiles '[{"name": "Full Device Mobile", "apn": "internet.example"}]' \
  >/dev/null || fail "simdev could not add a mobile profile"
# Three input sources, so that a source's row can move into another's.
mkdir -p "$XDG_CONFIG_HOME/kalu" "$XDG_DATA_HOME/kalu"
printf '%s\n' '{"input": {"keyboard_layouts": ["de", "fr", "us"], "keyboard_layout": "fr"}}' \
  >"$XDG_CONFIG_HOME/kalu/settings.json"
# An account with a saved password (its DAV server answers a check) and one
# imported without.
start_dav_account "$XDG_CONFIG_HOME/kalu" cal1 's3cret-Pa55'
python3 - "$XDG_CONFIG_HOME/kalu/accounts/accounts.json" <<'ACCOUNTS' || fail "could not add an account"
import json, sys
path = sys.argv[1]
with open(path, encoding="utf-8") as file:
    store = json.load(file)
imported = dict(store["accounts"][0])
imported.update({"id": "caldav-imported", "display_name": "Team Calendar"})
store["accounts"].append(imported)
with open(path, "w", encoding="utf-8") as file:
    json.dump(store, file)
ACCOUNTS
# A home server paired with this device.
node="$(printf 'c%.0s' {1..64})"
service="$(printf 'd%.0s' {1..64})"
printf '[{"schema_version": 1, "device_node_id": "%s", "relay_service_node_id": "%s", "relay_endpoint": {}, "label": "Basement NAS", "user_public_key": [1], "device_cert": {}, "relay_workspace_ids": []}]\n' \
  "$node" "$service" >"$XDG_DATA_HOME/kalu/home-peers.json"
"$program" >"$out/app-stdout.txt" 2>"$out/app-stderr.txt" &
app_pid=$!
# A hosted model provider, as a client adds one; added before the walk
# takes the device as it starts.
wait_until 60 e2e_serving || fail "kalu-settings did not serve its socket within a minute"
run_operation settings.agent-provider-operation provider-add '{"Add":{"protocol":"anthropic"}}'

SIMDEV="$simdev_program" PYTHONPATH="$here" timeout 600 "$python" "$here/double_press_e2e.py" \
  >"$out/client.txt" 2>&1 || fail "the double presses did more than their first press asked"
kill -0 "$app_pid" 2>/dev/null || fail "kalu-settings ended"
echo "double press end to end: ok"
