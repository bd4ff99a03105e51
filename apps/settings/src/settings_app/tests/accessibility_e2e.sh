#!/usr/bin/env bash
# A screen reader's view of kalu-settings, end to end: the program runs on a
# virtual X server with a private session bus and the accessibility bus of
# at-spi2-core (its bus launcher started here), and a pyatspi client
# (accessibility_e2e.py) walks and drives its accessible tree: the sidebar,
# the Bluetooth switch following simdev and a click, the Displays dropdowns,
# focus events following Tab, a dropdown's value and events, the focus after
# answers; inside the AT-SPI event loop, so that its client caches as a
# screen reader's does, it holds the tree a fresh client reads after every
# step and after steps that insert among nodes that stay, and hears each
# outcome a person causes announced once.
#
# usage: accessibility_e2e.sh <kalu-settings> <settingsctl> <simdev> <kalu-test-dav-account>
#          <output folder> (settings_e2e.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=settings_e2e.sh
source "$here/settings_e2e.sh" "$@"

# shellcheck source=accessibility_buses.sh
source "$here/accessibility_buses.sh"
start_accessibility_buses accessibility

simdev reset >/dev/null || fail "simdev could not seed the device"
# The environment is the buses' already: the program is started as it is.
"$program" >"$out/app-stdout.txt" 2>"$out/app-stderr.txt" &
app_pid=$!

# The whole walk is bounded against a hang only: each of its steps has its own
# bound, and on a loaded machine under the sanitizers the walk's many bus round
# trips have taken four minutes, and the two clients' ten pane switches as long
# again.
SIMDEV="$simdev_program" timeout 1020 "$python" "$here/accessibility_e2e.py" \
  >"$out/client.txt" 2>&1 || fail "the screen reader's walk failed"
kill -0 "$app_pid" 2>/dev/null || fail "kalu-settings ended"
echo "accessibility end to end: ok"
