#!/usr/bin/env bash
# A client presses the window's buttons through settingsctl and is answered
# what the button's job did: kalu-settings on a virtual X server with a
# simulated device.
# - `get` of the shown page's section holds the same buttons as `list`.
# - Bluetooth: "Details" opens a paired device; its "Rename" with no name
#   typed fails with the page's own sentence, "Enter a name for the
#   device.", and the device keeps its name; "Refresh" succeeds with
#   "Bluetooth devices refreshed.".
# - Users: "Remove <name>…" is marked destructive and names the account;
#   pressed, it answers the question it opened, and is unavailable (and
#   refused) while the question is open; "Cancel" keeps the account.
# - Network: each saved network's "Forget <name>" is destructive and named;
#   "Connect" answers that the connection goes on and where its result shows.
#
# usage: press_answers_e2e.sh <kalu-settings> <settingsctl> <simdev>
#          <kalu-test-dav-account> <output folder> (settings_e2e.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=settings_e2e.sh
source "$here/settings_e2e.sh" "$@"
e2e_begin press_answers

simdev reset >/dev/null || fail "simdev could not seed the device"
start_settings

# The kalu.control children of the section SECTION in FILE (a `get` or a
# `list` answer), "id<TAB>label<TAB>available<TAB>destructive".
controls_of() {
  python3 -c '
import json, sys
answer = json.load(open(sys.argv[1]))
def walk(resources):
    for r in resources:
        yield r
        yield from walk(r.get("children", []))
if isinstance(answer, dict):
    answer = answer.get("resources", [answer.get("resource", answer)])
section = next(r for r in walk(answer) if r["id"] == sys.argv[2])
for c in section.get("children", []):
    if c["kind"] == "kalu.control":
        a = c["actions"][0]
        print("\t".join([c["id"], c["label"], str(a["available"]), str(a["destructive"])]))
' "$1" "$2"
}

# The section's buttons through `get`, kept in NAME.txt.
got_controls() {
  ctl get "$1" >"$out/$2.txt" || fail "get $1 failed"
  controls_of "$out/$2.txt" "$1"
}

# Opens PANE and waits until its section offers a button whose id holds TEXT.
# (Read whole before grep -q, which would end the pipe early under pipefail.)
offered() {
  local found
  found="$(got_controls "settings.section:$1" "get-$1")"
  grep -qF "$2" <<<"$found"
}
open_until() {
  ctl invoke "settings.section:$1" open >"$out/open-$1.txt" || fail "$1 did not open"
  wait_until 30 offered "$1" "$2" || fail "$1 offers no button holding $2"
}

# Presses the button and waits for its answer, kept in NAME.txt; answers
# settingsctl's exit status.
press() {
  local status=0
  ctl invoke "$1" invoke --wait >"$out/$2.txt" || status=$?
  return $status
}

# The final status of a pressed button: "<state>\t<text or message>".
press_end() {
  python3 -c '
import json, sys
answer = json.load(open(sys.argv[1]))
status = answer.get("status") or {}
outcome = answer["outcome"]
if status:
    said = status.get("outcome", {}).get("text") or status.get("message", "")
    print(status["state"] + "\t" + said)
else:
    print(outcome["state"] + "\t" + (outcome.get("text") or outcome.get("message", "")))
' "$out/$1.txt"
}

# ---- Bluetooth --------------------------------------------------------------

open_until bluetooth "settings.bluetooth.details."
ctl list >"$out/list.txt" || fail "list failed"
list_ids="$(controls_of "$out/list.txt" settings.section:bluetooth | cut -f1 | sort)"
get_ids="$(got_controls settings.section:bluetooth get-bluetooth-again | cut -f1 | sort)"
[[ -n "$list_ids" && "$list_ids" == "$get_ids" ]] ||
  fail "get and list answer different buttons: [$get_ids] and [$list_ids]"

simdev show bluetooth >"$out/bluetooth-before.txt" || fail "simdev show failed"
# Any paired device will do: open details until a Rename appears.
for details in $(got_controls settings.section:bluetooth get-all | cut -f1 |
  grep -F "settings.bluetooth.details."); do
  press "$details" details || fail "Details was not answered as pressed"
  rename="$(got_controls settings.section:bluetooth get-expanded | cut -f1 |
    grep -F "settings.bluetooth.rename." | head -n 1)" || true
  [[ -n "$rename" ]] && break
done
[[ -n "${rename:-}" ]] || fail "no paired device offers Rename"

status=0
press "$rename" rename || status=$?
[[ $status -eq 1 ]] || fail "Rename with no name typed answered status $status, not a failure"
[[ "$(press_end rename)" == $'failed\tEnter a name for the device.' ]] ||
  fail "Rename did not fail with the page's sentence"
device_holds names-kept bluetooth \
  "all(d['name'] == b['name'] for d, b in zip(state['devices'], json.load(open('$out/bluetooth-before.txt'))['devices']))"

press kalu.control:settings.bluetooth.refresh refresh || fail "Refresh did not succeed"
[[ "$(press_end refresh)" == $'succeeded\tBluetooth devices refreshed.' ]] ||
  fail "Refresh did not say what it did"

# ---- Users --------------------------------------------------------------------

open_until users "settings.users.remove."
line="$(got_controls settings.section:users get-users | grep -F "settings.users.remove." | head -n 1)"
remove="$(cut -f1 <<<"$line")"
label="$(cut -f2 <<<"$line")"
[[ "$label" == Remove\ *…  && "$label" != "Remove…" ]] || fail "the remove button does not name its account: $label"
[[ "$(cut -f3,4 <<<"$line")" == $'True\tTrue' ]] || fail "the remove button is not offered as destructive: $line"
press "$remove" remove || fail "Remove… was not answered"
[[ "$(press_end remove)" == succeeded$'\t'Remove\ * ]] || fail "Remove… did not answer its question"
closed() {
  local found
  found="$(got_controls settings.section:users get-asked)"
  [[ "$(grep -F "$1" <<<"$found" | cut -f3)" == False ]]
}
wait_until 20 closed "$remove" || fail "Remove… stays available while its question is open"
status=0
ctl invoke "$remove" invoke >"$out/remove-again.txt" || status=$?
[[ $status -eq 3 ]] || fail "a press of the unavailable Remove… answered status $status"
user="${remove#kalu.control:settings.users.remove.}"
cancel="kalu.control:settings.users.cancel_remove.$user"
offered users "$cancel" || fail "the question offers no Cancel"
press "$cancel" cancel || fail "Cancel was not answered"
[[ "$(press_end cancel)" == succeeded$'\t'Kept\ * ]] || fail "Cancel did not keep the account"

# ---- Network ------------------------------------------------------------------

open_until network "settings.network.profile.forget."
got_controls settings.section:network get-network | grep -F "settings.network.profile.forget." \
  >"$out/forget-buttons.txt" || fail "no saved network offers Forget"
while IFS=$'\t' read -r id text _ destructive; do
  [[ "$text" == Forget\ ?* ]] || fail "$id does not name its network: $text"
  [[ "$destructive" == True ]] || fail "$id is not offered as destructive"
done <"$out/forget-buttons.txt"
# A connection is answered by its job's end, judged on the Wi-Fi list as it
# reads then. (The network in use reads "Connected" under the same id: it
# joins nothing.)
connect="$(got_controls settings.section:network get-connect |
  awk -F'\t' 'index($1, "settings.network.connect.") > 0 && index($2, "Connect ") == 1 {
    print $1; exit }')"
[[ -n "$connect" ]] || fail "no Wi-Fi network offers Connect"
press "$connect" connect || fail "Connect was not answered"
[[ "$(press_end connect)" == succeeded$'\t'Connected\ to\ * ]] ||
  fail "Connect was not answered by its connection's end"
echo "PASS"
