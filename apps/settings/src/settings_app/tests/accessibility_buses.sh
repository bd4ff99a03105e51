# The buses a screen reader's client needs, for the scripts that drive
# kalu-settings over the accessibility bus (sourced after settings_e2e.sh):
# start_accessibility_buses NAME begins the test NAME (e2e_begin), finds
# the Python that has pyatspi ($python), and starts a session bus of the
# test's own and at-spi2-core's accessibility bus on it, with the
# environment the program and the client are started in.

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

start_accessibility_buses() {
  e2e_begin "$1"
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
}
