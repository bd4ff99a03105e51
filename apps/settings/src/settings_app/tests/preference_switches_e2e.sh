#!/usr/bin/env bash
# Every switch of the preference panes turned as a screen reader turns it:
# the program runs on a virtual X server with a private session bus and the
# accessibility bus of at-spi2-core, two applications installed, and a
# pyatspi client (preference_switches_e2e.py) activates each switch of
# Appearance, Notifications (global and each application's), Keyboard
# Shortcuts and Mouse & Keyboard, and checks that it stays turned and that
# the configuration folder's files changed.
#
# usage: preference_switches_e2e.sh <kalu-settings> <settingsctl> <simdev> <kalu-test-dav-account>
#          <output folder> (settings_e2e.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=settings_e2e.sh
source "$here/settings_e2e.sh" "$@"

start_accessibility_bus preference_switches

simdev reset >/dev/null || fail "simdev could not seed the device"
# Two applications of the test's own, and none of the machine's.
mkdir -p "$home/data/applications" "$home/no-data"
for name in Writer Notes; do
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%f\nMimeType=text/plain;\n' \
    "$name" "$name" >"$home/data/applications/org.example.$name.desktop"
done
XDG_DATA_DIRS="$home/no-data" "$program" >"$out/app-stdout.txt" 2>"$out/app-stderr.txt" &
app_pid=$!

timeout 600 "$python" "$here/preference_switches_e2e.py" >"$out/client.txt" 2>&1 ||
  fail "turning the preference switches failed"
kill -0 "$app_pid" 2>/dev/null || fail "kalu-settings ended"
grep -q "control invocation refused" "$out/app-stderr.txt" && fail "a switch was refused"
echo "preference switches end to end: ok"
