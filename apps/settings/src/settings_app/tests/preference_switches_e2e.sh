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

# The Python that has the client library: the system's, whatever python3
# comes first on the path.
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import pyatspi' 2>/dev/null; then
    python="$candidate"
    break
  fi
done
[[ -n "$python" ]] || { echo "FAILED: no python3 with pyatspi (scripts/setup installs it)" >&2; exit 1; }
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [[ -x "$candidate" ]] && launcher="$candidate" && break
done
[[ -n "$launcher" ]] || { echo "FAILED: no at-spi-bus-launcher (scripts/setup installs it)" >&2; exit 1; }

e2e_begin preference_switches
export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
export XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$display"
unset AT_SPI_BUS_ADDRESS

# A session bus of the test's own, and the accessibility bus on it.
exec 3>"$out/session-bus.txt"
dbus-daemon --session --nofork --nopidfile --print-address=3 >"$out/dbus-stdout.txt" \
  2>"$out/dbus-stderr.txt" &
stop_at_exit+=("$!")
exec 3>&-
wait_until 10 grep -q . "$out/session-bus.txt" || fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$out/session-bus.txt")"
export DBUS_SESSION_BUS_ADDRESS
"$launcher" --launch-immediately >"$out/launcher-stdout.txt" 2>"$out/launcher-stderr.txt" &
stop_at_exit+=("$!")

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
