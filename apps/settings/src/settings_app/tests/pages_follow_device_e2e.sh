#!/usr/bin/env bash
# Pages follow their device while shown, and a person's pane job keeps its
# outcome whichever pane is shown: kalu-settings on a virtual X server with a
# simulated device, changed with simdev and driven with settingsctl.
# - Power, Sound and Time & Date, each shown and drawn in full, get a
#   `simdev set` of a value the page shows (the power profile, the battery,
#   the output volume and mute, the time zone): the screen shows the change
#   (a screenshot taken until it differs from the one before; the times are
#   kept in measures.txt, where a quiet machine shows a few hundred ms).
#   Time & Date again after its minute tick.
# - In Devices & Sync (scrolled to its end with xdotool's wheel, where the
#   pairing card is) a personal device is found and approved; Sound is
#   opened while the approval runs and Devices & Sync again once it has
#   ended: the page shown is the one that ran it, with its outcome, where a
#   page built afresh shows none (the two screenshots differ).
# The screenshots are kept as PNG in the output folder.
#
# usage: pages_follow_device_e2e.sh <kalu-settings> <settingsctl> <simdev>
#          <kalu-test-dav-account> <output folder> (settings_e2e.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=settings_e2e.sh
source "$here/settings_e2e.sh" "$@"
e2e_begin pages_follow_device
# shellcheck source=look_checks.sh
source "$here/look_checks.sh"

now_ms() { date +%s%3N; }

# pixels_differ BEFORE DUMP: how many pixels of the two dumps differ.
pixels_differ() {
  python3 - "$out/$1.xwd" "$2" "$toolkit_tests" <<'EOF'
import sys
sys.path.insert(0, sys.argv[3])
import xwd_to_png
_, _, a = xwd_to_png.read_xwd(sys.argv[1])
_, _, b = xwd_to_png.read_xwd(sys.argv[2])
print(sum(1 for p, q in zip(a, b) for x, y in zip(p, q) if abs(x - y) > 24))
EOF
}
differs_from() { (($(pixels_differ "$1" "$2") > 0)); }
alike() { (($(pixels_differ "$1" "$2") == 0)); }

# settle NAME: waits until two screenshots a moment apart are alike; the
# last one is NAME.
settle() {
  local i
  shoot "$1"
  for i in $(seq 1 100); do
    sleep 0.2
    if shows "$1-next" alike "$1"; then
      mv "$out/$1-next.xwd" "$out/$1.xwd"
      return 0
    fi
    mv "$out/$1-next.xwd" "$out/$1.xwd"
  done
  fail "$1 never settled"
}

# open PANE: shows the pane and waits until it is drawn in full.
open() {
  ctl invoke "settings.section:$1" open >"$out/open-$1.txt" || fail "$1 did not open"
  settle "$1-shown"
}

# A page that does not follow its device never draws the change; one that does
# draws it within a second on a quiet machine. How soon is measured, not
# judged: the bound is a net against a page that never draws, far above what
# a machine busy with the whole suite needs.
draw_bound_ms=60000

# drawn NAME BEFORE SIMDEV-ARGS...: sets the device and takes screenshots
# until one differs from BEFORE; fails unless one taken before the bound
# (draw_bound_ms after the set, or the time `draw_until_ms` names) does.
drawn() {
  local name="$1" before="$2" set_at started deadline
  shift 2
  set_at="$(now_ms)"
  deadline=$((set_at + draw_bound_ms))
  if [[ -n "${draw_until_ms:-}" ]] && ((draw_until_ms < deadline)); then deadline=$draw_until_ms; fi
  simdev set "$@" >/dev/null || fail "simdev could not set $*"
  while :; do
    started="$(now_ms)"
    if shows "$name" differs_from "$before"; then
      echo "$name: drawn $((started - set_at)) ms after the set" >>"$out/measures.txt"
      ((started <= deadline)) ||
        fail "$name was drawn only $((started - set_at)) ms after the set, past its bound"
      keep "$name"
      return 0
    fi
    ((started <= deadline)) || fail "$name was not drawn $((deadline - set_at)) ms after the set"
  done
}

simdev reset >/dev/null || fail "simdev could not seed the device"
# The approval runs long enough for Sound to be opened meanwhile.
simdev set 'delays["kalu-home-peer-control.approve-device"]' 2500 >/dev/null ||
  fail "simdev could not slow the approval"
start_settings

# 1. Power.
open power
drawn power-profile power-shown power.profile '"performance"'
settle power-profile
drawn power-battery power-profile battery.percentage 42
settle power-battery
drawn power-cap power-battery battery.charge_capability.current 100

# 2. Sound: the default output's level and mute.
open sound
drawn sound-volume sound-shown 'audio.sinks[0].volume' 0.9
settle sound-volume
drawn sound-muted sound-volume 'audio.sinks[0].muted' true

# 3. Time & Date, then again after its minute tick. The clock's own tick
#    changes the screen too, so a zone's change must be drawn before the
#    next turn of the minute: each set is made early in a minute.
early_in_the_minute() {
  local second
  second="$(date +%-S)"
  if ((second >= 15)); then sleep $((61 - second)); fi
  draw_until_ms=$((($(now_ms) / 60000 + 1) * 60000 - 500))
}
early_in_the_minute
open time_date
drawn time-zone time_date-shown time.timezone '"Asia/Tokyo"'
sleep $((61 - $(date +%-S)))
settle time-ticked
early_in_the_minute
drawn time-zone-after-tick time-ticked time.timezone '"Europe/Berlin"'
unset draw_until_ms

# 4. Devices & Sync: a personal device found, then approved; Sound opened
#    while the approval runs.
button_label() {
  ctl get "kalu.control:device_mesh.approve_personal_device" >"$out/button.txt" 2>/dev/null ||
    return 1
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["label"])' "$out/button.txt"
}
approval_offered() { [[ "$(button_label)" == Approve* ]]; }
approving() { [[ "$(button_label)" == "Pairing…" ]]; }
press() {
  ctl invoke "kalu.control:device_mesh.approve_personal_device" invoke >"$out/press-$1.txt" ||
    fail "the pairing button could not be pressed ($1)"
}
ctl invoke settings.section:devices_sync open >"$out/open-devices.txt" ||
  fail "Devices & Sync did not open"
wait_until 60 button_label || fail "Devices & Sync shows no pairing button"
# The page scrolled to its end, where the pairing card and its status are.
DISPLAY="$display" xdotool mousemove --sync 760 500 click --repeat 80 --delay 5 5 ||
  fail "the page could not be scrolled"
settle devices-scrolled
keep devices-scrolled
press find
wait_until 60 approval_offered || fail "no device was found to approve"
press approve
wait_until 30 approving || fail "the approval did not start"
ctl invoke settings.section:sound open >"$out/open-sound-again.txt" || fail "Sound did not open"
# Sound stays shown for the approval's simulated time; on a loaded machine
# the job may still be finishing on return, so its end is awaited there.
sleep 3
ctl invoke settings.section:devices_sync open >"$out/open-devices-again.txt" ||
  fail "Devices & Sync did not open again"
approval_ended() { [[ "$(button_label)" == "Add device" ]]; }
wait_until 30 approval_ended || fail "the approval has not ended: $(button_label)"
settle devices-back
keep devices-back
# A page built afresh (shown after another pane once more, with no job left)
# shows no outcome: the page shown on return was the one that ran the job.
ctl invoke settings.section:sound open >"$out/open-sound-last.txt" || fail "Sound did not open"
settle sound-last
ctl invoke settings.section:devices_sync open >"$out/open-devices-last.txt" ||
  fail "Devices & Sync did not open a third time"
settle devices-fresh-top
DISPLAY="$display" xdotool mousemove --sync 760 500 click --repeat 80 --delay 5 5 ||
  fail "the page could not be scrolled"
settle devices-fresh
keep devices-fresh
differs_from devices-back "$out/devices-fresh.xwd" ||
  fail "the page shown on return holds no more than a page built afresh"

rm -f "$out"/*.xwd
echo "pages follow the device end to end: ok"
