#!/usr/bin/env bash
# How Settings' costs grow with the device: for each scale (the seeded device,
# then 10x and 100x its listed items, grow_device.py), one kalu-settings under
# Xvfb against that device: threads at start and RSS when its window first
# appears, every pane opened through the socket and timed to its content
# drawn: the last frame before 300 ms of quiet (the kit's panetime
# settle_ms), so a page that first shows a placeholder ("Reading the login
# accounts…") is timed to the frame with what it read; the next drawn
# frame (first_ms, what a click on the sidebar waits for) is shown beside,
# idle CPU and wake-ups on a few panes, the automation client's latency for
# list, get of the Users section and of About, and the UI thread's time per
# pointer motion over the Users list. Prints one table.
# Every process started here is stopped by its id.
#   [SETTINGS=build/release/apps/settings/kalu-settings] [KIT=../shared/bench]
#   [SCALES="1 10 100"] [CYCLES=10] [N=200] [IDLE_S=5] bash tools/bench/device_scale.sh
# The build should be the release one (-DCMAKE_BUILD_TYPE=Release); simdev is
# the build's (SIMDEV= another). Needs xvfb, xdotool, dbus-daemon, a C
# compiler and libx11-dev, libxdamage-dev. Machines are shared: the load
# average is printed beside each scale; compare runs taken one after another.
set -euo pipefail
source "$(dirname "$0")/session.sh"
kit=${KIT:-$root/../shared/bench}
scales=${SCALES:-1 10 100}
cycles=${CYCLES:-10}
requests=${N:-200}
idle_s=${IDLE_S:-5}
cc -O2 -o "$work/panetime" "$kit/panetime.c" -lX11 -lXdamage

panes="bluetooth devices_sync sound displays mouse_keyboard keyboard_shortcuts printers appearance accessibility notifications default-apps storage power time_date users region_formats external_accounts agent_models permissions updates about network"
idle_panes="network bluetooth printers users external_accounts time_date"

# Requests over the socket: p50/p99 in ms of N sequential calls each.
cat >"$work/requests.py" <<'EOF'
import json, socket, sys, time
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); f = s.makefile("rb"); n = int(sys.argv[2])
def call(i, **req):
    req["id"] = i
    s.sendall((json.dumps(req) + "\n").encode()); line = f.readline()
    assert json.loads(line).get("ok"), line[:200]
for name, req in (("list", {"method": "list"}),
                  ("get_users", {"method": "get", "resource": "settings.section:users"}),
                  ("get_about", {"method": "get", "resource": "settings.section:about"})):
    call(0, **req)
    lat = []
    start = time.perf_counter()
    for i in range(n):  # at most 20 s of each (a slow road still shows)
        t = time.perf_counter(); call(i + 1, **req); lat.append((time.perf_counter() - t) * 1e3)
        if time.perf_counter() - start > 20 and i >= 4: break
    lat.sort()
    print(f"{name} p50={lat[len(lat) // 2]:.2f} p99={lat[min(len(lat) - 1, int(len(lat) * .99))]:.2f} n={len(lat)}")
EOF

summary=$work/summary.txt
: >"$summary"
for scale in $scales; do
    new_case "$work/x$scale"
    grown=$(python3 "$here/grow_device.py" "$state" "$k/config/kalu/accounts" "$scale")
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    start_settings
    # The first frame: the window is viewable.
    for _ in $(seq 400); do
        xwininfo -root -tree 2>/dev/null | grep -qi 'kalu-settings' && \
            xdotool search --onlyvisible --class kalu-settings >/dev/null 2>&1 && break
        sleep 0.025
    done
    rss_first=$(awk '/VmRSS/ {print $2}' /proc/$app/status)
    threads_first=$(awk '/Threads/ {print $2}' /proc/$app/status)
    sock=$work/runtime/kalu-automation/kalu.settings.sock
    for _ in $(seq 200); do [ -S "$sock" ] && break; sleep 0.05; done
    sleep 1
    "$work/panetime" -c kalu-settings -S "$sock" -p "$app" -q 300 -n "$cycles" $panes >"$k/panes.txt"
    "$work/panetime" -c kalu-settings -S "$sock" -p "$app" -q 300 -I "$idle_s" $idle_panes >"$k/idle.txt"
    python3 "$work/requests.py" "$sock" "$requests" >"$k/requests.txt"
    # Pointer motions over the Users list: the UI thread's (the process's
    # first thread) CPU time per motion, idle time between them included.
    "$work/panetime" -c kalu-settings -S "$sock" -p "$app" -q 300 -n 1 users >/dev/null
    eval "$(xdotool search --onlyvisible --class kalu-settings getwindowgeometry --shell | head -n 5)"
    xdotool mousemove --sync $((X + 700)) $((Y + 400))
    sleep 0.5
    ui0=$(cut -d' ' -f1 "/proc/$app/task/$app/schedstat")
    for i in $(seq 40); do
        xdotool mousemove --sync $((X + 500 + i * 8)) $((Y + 300 + (i % 2) * 40))
        sleep 0.05
    done
    ui1=$(cut -d' ' -f1 "/proc/$app/task/$app/schedstat")
    echo "motion_ms=$(awk -v a="$ui0" -v b="$ui1" 'BEGIN {printf "%.2f", (b - a) / 40 / 1e6}')" \
        >"$k/motion.txt"
    threads_end=$(awk '/Threads/ {print $2}' /proc/$app/status)
    kill "$app"; wait "$app" 2>/dev/null || true; app=''
    python3 - "$k" "$scale" "$load" "$rss_first" "$threads_first" "$threads_end" "$grown" >>"$summary" <<'EOF'
import re, statistics, sys
k, scale, load, rss, th0, th1, grown = sys.argv[1:]
per = {}
first = []
for line in open(f"{k}/panes.txt"):
    m = re.match(r"pane=(\S+) cycle=\d+ answer_ms=\S+ first_ms=(\S+) settle_ms=(\S+) \S+ ok=(\d)", line)
    if m:
        per.setdefault(m[1], []).append(float(m[3]))
        first.append(float(m[2]))
med = {p: statistics.median(v) for p, v in per.items()}
worst = {p: max(v) for p, v in per.items()}
allmed = statistics.median([x for v in per.values() for x in v])
pm = max(med, key=med.get); pw = max(worst, key=worst.get)
idle = []
for line in open(f"{k}/idle.txt"):
    m = re.search(r"pane=(\S+).*ctxsw=(\d+).*damage_events=(\d+)", line)
    if m:
        idle.append(f"{m[1]}:{m[2]}/{m[3]}")
req = dict(re.findall(r"(\w+) p50=\S+ p99=(\S+)", open(f"{k}/requests.txt").read()))
print(f"x{scale} (load {load}) {grown}")
print(f"  threads at start {th0} (end {th1}); RSS at first frame {int(rss) / 1024:.1f} MiB")
print(f"  pane content drawn: median of all {allmed:.1f} ms; worst pane median {med[pm]:.1f} ms "
      f"({pm}); worst single {worst[pw]:.1f} ms ({pw}); next frame median "
      f"{statistics.median(first):.1f} ms")
print(f"  users {med['users']:.1f}/{worst['users']:.1f}; slowest medians: " + ", ".join(f"{p} {med[p]:.1f}/{worst[p]:.1f}"
                                       for p in sorted(med, key=med.get, reverse=True)[:5]))
print(f"  list p99 {req.get('list')} ms; get users p99 {req.get('get_users')} ms; "
      f"get about p99 {req.get('get_about')} ms")
print("  idle wake-ups/damage over the idle span: " + " ".join(idle))
print("  pointer motion over Users: " + open(f"{k}/motion.txt").read().strip().split("=")[1]
      + " ms of UI-thread time each")
EOF
done
cat "$summary"
