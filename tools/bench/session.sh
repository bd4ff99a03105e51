# The bench scripts' shared set-up, sourced by each after `set -euo pipefail`:
# sets `here` (this folder), `root` (the checkout), `settings` (the build's
# kalu-settings, SETTINGS= another) and `simdev` (the build's, SIMDEV=
# another; exported as KALU_SIMDEV), and `work`, a private folder; starts an
# Xvfb on a free display and a session bus in `work`, and exports DISPLAY,
# XDG_RUNTIME_DIR (work/runtime) and DBUS_SESSION_BUS_ADDRESS. On exit the
# script's `app`, the bus and the Xvfb are stopped by their ids and `work`
# is removed.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
settings=$(readlink -f "${SETTINGS:-$root/build/release/apps/settings/kalu-settings}")
simdev=$(readlink -f "${SIMDEV:-$(dirname "$settings")/../../tools/simdev}")
export KALU_SIMDEV=$simdev
work=$(mktemp -d)
chmod 700 "$work"
xvfb='' sessbus='' app=''
cleanup() {
    set +e
    for p in $app $sessbus $xvfb; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

n=''
for _ in $(seq 50); do
    c=$((400 + RANDOM % 200))
    [ -e "/tmp/.X11-unix/X$c" ] || [ -e "/tmp/.X$c-lock" ] || { n=$c; break; }
done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=:$n
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/sessbus" >"$work/sessbus.log" 2>&1 &
sessbus=$!
for _ in $(seq 100); do [ -S "$work/sessbus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/sessbus

# new_case DIR: a case's own folders under DIR (config, state, data, home)
# and its simulated device, seeded by simdev; sets `k` (DIR) and `state`
# (the device's file).
new_case() {
    k=$1
    mkdir -p "$k/config" "$k/state" "$k/data" "$k/home"
    state=$k/state/simulated-device.json
    env HOME="$k/home" XDG_STATE_HOME="$k/state" KALU_DEVICE_STATE="$state" \
        "$simdev" get version >/dev/null
}

# start_settings: kalu-settings on the case's folders and device (never the
# real system), its output in $k/app.log; sets `app` to its id.
start_settings() {
    (export XDG_CONFIG_HOME="$k/config" XDG_STATE_HOME="$k/state" XDG_DATA_HOME="$k/data" \
         HOME="$k/home" KALU_DEVICE_STATE="$state"
     unset KALU_DEVICE
     exec "$settings") >"$k/app.log" 2>&1 &
    app=$!
}
