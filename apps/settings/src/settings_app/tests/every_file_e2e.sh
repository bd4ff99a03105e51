#!/usr/bin/env bash
# Every file the program reads, under faults, end to end: kalu-settings on a
# virtual X server with folders of its own, driven with settingsctl and
# simdev.
# - Each file below is put in turn as a FIFO, a link to /dev/zero, a sparse
#   300 MB file, a directory, a link to nothing and (where it is JSON) a
#   document nested 100,000 levels deep, with the pane that reads it shown:
#   `list` answers (a reader blocked on the file would never let it) and the
#   program keeps running.
# - The device's own file nested 100,000 levels deep, while the program runs
#   and before it starts: `simdev set` answers promptly, the file is kept
#   aside, and `list` answers.
# - A damaged sync status record blocks no account removal.
# - A link in the device lock's place creates nothing.
# - The start removes temporaries of a killed writer from the configuration
#   root, the data folder's kalu/ and the relay's folder.
# Every wait has a generous bound against a hang, far above what even a
# loaded machine needs; how long each `list` took is kept in timings.txt.
#
# usage: every_file_e2e.sh <kalu-settings> <settingsctl> <simdev> <kalu-test-dav-account>
#          <output folder> (settings_e2e.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=settings_e2e.sh
source "$here/settings_e2e.sh" "$@"
e2e_begin every-file

device="$KALU_DEVICE_STATE"
device_base="${device%.json}"
config="$home/config"
kalu="$config/kalu"

# answers LABEL: `list` answers and the program still runs.
answers() {
  local started=$SECONDS
  XDG_RUNTIME_DIR="$home/runtime" timeout 60 "$ctl_program" --timeout 60 list \
    >"$out/list.txt" 2>&1 || fail "$1: list did not answer within 60 seconds"
  kill -0 "$app_pid" 2>/dev/null || fail "$1: kalu-settings ended"
  echo "$1: list answered in $((SECONDS - started)) s" >>"$out/timings.txt"
}

show() {
  ctl start settings.open-pane 2 "\"$1\"" >/dev/null || fail "opening $1 was refused"
}

start_settings
# The device seeds its account files, update policy and variables when
# first read; the privacy page writes the secure boot variable.
show users
show permissions
show updates
wait_until 30 test -e "$device_base.passwd" || fail "the device wrote no account files"

# One row per file: the pane that reads it, whether it is JSON, its path.
files=(
  "permissions json $kalu/state.json"
  "users text $device_base.passwd"
  "users text $device_base.group"
  "updates text $device_base.update-policy"
  "permissions binary $device_base.efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c"
  "devices_sync text $home/state/relay.toml"
  "devices_sync json $home/data/kalu/home-peers.json"
  "notifications text $config/mimeapps.list"
  "external_accounts json $kalu/accounts/accounts.json"
  "external_accounts json $kalu/accounts/sync-status.json"
  "external_accounts binary $kalu/vault/vault.enc"
  "agent_models json $kalu/model-providers.json"
  "agent_models binary $kalu/model-gateway/keys.enc"
  "sound json $kalu/settings.json"
)
for row in "${files[@]}"; do
  read -r pane format file <<<"$row"
  kinds=(fifo zero huge directory dangling)
  [[ "$format" == json ]] && kinds+=(deep)
  saved="$out/saved"
  rm -rf "$saved"
  [[ -e "$file" ]] && cp -a "$file" "$saved"
  for kind in "${kinds[@]}"; do
    put_bad "$kind" "$file"
    show "$pane"
    answers "${file#"$home/"} as $kind, $pane shown"
  done
  rm -rf "$file" "$file".unreadable-* "$file".nowhere
  [[ -e "$saved" ]] && mv "$saved" "$file"
done

# The device file nested 100,000 levels deep while the program runs: simdev
# answers promptly (it keeps the file aside and sets up a fresh device), and
# the program goes on serving. The program follows the device file and may
# read it first, keeping it aside itself: then simdev finds a fresh device.
show users
rm -f "$device".corrupt-*
put_bad deep "$device"
if timeout 60 "$simdev_program" set power.profile '"performance"' >"$out/simdev-deep.txt" 2>&1; then
  grep -q "nested deeper than 128 levels" "$out/app-stderr.txt" ||
    fail "simdev set took a device nested 100,000 levels deep"
else
  [[ $? -ne 124 ]] || fail "simdev set did not answer within 60 seconds"
  grep -q "nested deeper than 128 levels" "$out/simdev-deep.txt" || fail "simdev did not say why"
fi
aside=("$device".corrupt-*)
[[ -f "${aside[0]}" ]] || fail "the deep device file was not kept aside"
timeout 60 "$simdev_program" set power.profile '"performance"' >/dev/null ||
  fail "simdev set failed on the fresh device"
answers "device file nested deep, users shown"

# The same before the program starts; an account whose sync status record
# is damaged is there from the start too.
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
mkdir -p "$kalu/accounts"
# Temporaries of a writer killed mid-save, in folders the start sweeps.
sh -c 'exit 0' &
gone=$!
wait "$gone" || true
stale=("$config/.mimeapps.list.$gone-0.tmp" "$home/data/kalu/.home-peers.json.$gone-0.tmp"
  "$home/state/relay/.replication-status.json.$gone-0.tmp")
for file in "${stale[@]}"; do
  mkdir -p "$(dirname "$file")"
  echo partial >"$file"
done
python3 - "$kalu/accounts/accounts.json" <<'EOF'
import json, sys
account = {"id": "webdav-1", "type_id": "webdav", "display_name": "Files", "enabled": True,
           "config": {"server_url": "https://dav.example.org/", "username": "ann"}}
json.dump({"accounts": [account]}, open(sys.argv[1], "w"))
EOF
printf '{"statuses": {"webdav-1": {"health": "healthy",' >"$kalu/accounts/sync-status.json"
# At rest: a file another program is still writing is never judged damaged.
touch -d '-30 seconds' "$kalu/accounts/sync-status.json"
rm -f "$device".corrupt-*
put_bad deep "$device"
start_settings
show users
answers "device file nested deep at start"
for file in "${stale[@]}"; do
  [[ ! -e "$file" ]] || fail "the start left ${file#"$home/"} of a writer that is gone"
done
aside=("$device".corrupt-*)
[[ -f "${aside[0]}" ]] || fail "the deep device file was not kept aside at start"

# A link in the device lock's place is not followed: its target is never
# created.
lock="$device.lock"
put_bad dangling "$lock" "$home/lock-target"
timeout 60 "$simdev_program" set power.profile '"balanced"' >"$out/simdev-lock.txt" 2>&1 &&
  fail "simdev followed a link in the lock's place"
[[ ! -e "$home/lock-target" ]] || fail "the lock's link created its target"
grep -q "is a symbolic link" "$out/simdev-lock.txt" || fail "simdev did not say the lock is a link"
rm -f "$lock"

# A damaged sync status record is kept aside and blocks no removal.
show external_accounts
listed() { ctl get settings.account:webdav-1 >/dev/null 2>&1; }
wait_until 30 listed || fail "the account written to the list is not served"
invoke remove settings.account:webdav-1 remove
grep -q '"state": "succeeded"' "$out/remove-end.txt" || fail "a damaged sync status blocked the removal"
kept=("$kalu/accounts/sync-status.json".unreadable-*)
[[ -f "${kept[0]}" ]] || fail "the damaged sync status was not kept aside"
answers "after the removal"

echo "every file under faults end to end: ok"
