#!/usr/bin/env bash
# What a request costs Settings and those it shares the window with, on
# devices whose lists are long (grow_device.py LIST=COUNT), each list with its
# pane shown. Four parts, each with one kalu-settings under Xvfb per case:
#   lists   for each list (59,000 login accounts, every uid of the login
#           range; 19,000 external accounts, as many with a configuration
#           that reads as the account list's 4 MiB bound holds; 40,000
#           Bluetooth devices; 20,000 printers, each with a job in the page's
#           second long list, 40,000 rows; 40,000 Wi-Fi networks; LISTS=
#           others): `list` and `get` of the pane's section from one client
#           (p50/p99 ms, the largest answer in bytes, the rows of the shown
#           page's long lists said in the cut) while another client asks
#           `get` of About every 20 ms (its slowest and p99 answer)
#   flood   8 clients looping `list` on the seeded device, and at 100x with
#           Users shown: a click and a scroll step of the person, timed from
#           the input to the first frame drawn after it (inputtime, below)
#   reader  a screen reader's listener on the accessibility bus (pyatspi,
#           every object and focus event) and Users at 100x: the UI thread's
#           time per pointer motion over the list
#   grants  the desktop's state.json of 27,000 grants (3.9 MB, past the
#           workspace state file's bound) and of as many as fit its bound,
#           with Device Privacy & Security shown: a grant changed N times
#           (the file replaced, as the desktop writes it) and the page
#           reading it; the UI thread's time per change (its frames
#           included) and another client's slowest `get` of About (every
#           20 ms) meanwhile
#   bound   a settings.json padded to its bound (BOUND= another size): the UI
#           thread's time per preference change (a client's set-setting of a
#           switch no page shown draws), the answer's time, and another
#           client's slowest `get` meanwhile
# Prints one table per part. Every process started here is stopped by its id.
#   [SETTINGS=build/release/apps/settings/kalu-settings] [KIT=../shared/bench]
#   [PARTS="lists flood reader grants bound"] [N=20] bash tools/bench/request_cost.sh
# The build should be the release one. Needs xvfb, xdotool, dbus-daemon,
# at-spi2-core and python3-pyatspi (reader), a C compiler, libx11-dev and
# libxdamage-dev. Machines are shared: the load average is printed beside
# each case; pin with taskset and repeat.
set -euo pipefail
source "$(dirname "$0")/session.sh"
kit=${KIT:-$root/../shared/bench}
parts=${PARTS:-lists flood reader grants bound}
requests=${N:-20}
cc -O2 -o "$work/panetime" "$kit/panetime.c" -lX11 -lXdamage
cat >"$work/inputtime.c" <<'EOF'
/* inputtime: how long the window of a running program takes to answer the
 * person's input, from the outside.
 *
 * Finds the mapped top-level window whose WM_CLASS contains -c, watches it
 * with XDamage and, -n times, sends one input through XTest and times the
 * first damage of the window after it (the frame that answered it), then
 * waits -q ms of quiet. -k: a click of the first button at (-x, -y) of the
 * window, alternating with one at (-X, -Y) when given (so each click changes
 * something: the focus, a selection); -w: a scroll step of the wheel at
 * (-x, -y), down -n/2 times and up again. Prints one line per input and
 * "median=... max=..." in ms.
 * build: cc -O2 -o inputtime inputtime.c -lX11 -lXdamage -l:libXtst.so.6
 * (XTest's few calls are declared here: its library is all a machine needs)
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

Bool XTestQueryExtension(Display*, int*, int*, int*, int*);
int XTestFakeButtonEvent(Display*, unsigned int, Bool, unsigned long);
int XTestFakeMotionEvent(Display*, int, int, int, unsigned long);

static Display* dpy;
static int dmg_base;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int ignore_x_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static int class_matches(Window w, const char* want) {
  XClassHint h = {0};
  int ok = 0;
  if (XGetClassHint(dpy, w, &h)) {
    ok = (h.res_name && strcasestr(h.res_name, want)) ||
         (h.res_class && strcasestr(h.res_class, want));
    if (h.res_name) XFree(h.res_name);
    if (h.res_class) XFree(h.res_class);
  }
  return ok;
}

static Window find_window(Window w, const char* want) {
  XWindowAttributes wa;
  if (XGetWindowAttributes(dpy, w, &wa) && wa.map_state == IsViewable && class_matches(w, want))
    return w;
  Window r, p, *kids = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &r, &p, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; i++) found = find_window(kids[i], want);
    if (kids) XFree(kids);
  }
  return found;
}

/* Waits up to `limit` ms for a damage event; answers its time, or -1. */
static double next_damage(double limit) {
  const double end = now_ms() + limit;
  while (now_ms() < end) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == dmg_base + XDamageNotify) return now_ms();
    }
    usleep(200);
  }
  return -1;
}

/* Drains damage until `quiet` ms pass without any. */
static void settle(double quiet) {
  while (next_damage(quiet) >= 0) {
  }
}

static int cmp(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  const char* want = "kalu-settings";
  int n = 20, wheel = 0, click = 0;
  int x = 100, y = 100, x2 = -1, y2 = -1;
  double quiet = 150;
  int opt;
  while ((opt = getopt(argc, argv, "c:n:kwx:y:X:Y:q:")) != -1) {
    switch (opt) {
      case 'c':
        want = optarg;
        break;
      case 'n':
        n = atoi(optarg);
        break;
      case 'k':
        click = 1;
        break;
      case 'w':
        wheel = 1;
        break;
      case 'x':
        x = atoi(optarg);
        break;
      case 'y':
        y = atoi(optarg);
        break;
      case 'X':
        x2 = atoi(optarg);
        break;
      case 'Y':
        y2 = atoi(optarg);
        break;
      case 'q':
        quiet = atof(optarg);
        break;
      default:
        return 2;
    }
  }
  if (click == wheel || n <= 0) {
    fprintf(stderr, "usage: inputtime -c CLASS -k|-w [-n N] [-x X -y Y] [-X X2 -Y Y2] [-q MS]\n");
    return 2;
  }
  dpy = XOpenDisplay(NULL);
  if (!dpy) return 1;
  XSetErrorHandler(ignore_x_errors);
  int err, dummy;
  if (!XDamageQueryExtension(dpy, &dmg_base, &err) ||
      !XTestQueryExtension(dpy, &dummy, &dummy, &dummy, &dummy)) {
    fprintf(stderr, "inputtime: no XDamage or XTest\n");
    return 1;
  }
  Window target = 0;
  for (int i = 0; i < 400 && !target; i++) {
    target = find_window(DefaultRootWindow(dpy), want);
    if (!target) usleep(25000);
  }
  if (!target) {
    fprintf(stderr, "inputtime: no window of class %s\n", want);
    return 1;
  }
  XDamageCreate(dpy, target, XDamageReportRawRectangles);
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
  XTestFakeMotionEvent(dpy, -1, rx + x, ry + y, 0);
  XSync(dpy, False);
  settle(quiet);
  double* ms = calloc((size_t)n, sizeof(double));
  int answered = 0;
  for (int i = 0; i < n; i++) {
    if (click) {
      const int second = x2 >= 0 && (i % 2);
      XTestFakeMotionEvent(dpy, -1, rx + (second ? x2 : x), ry + (second ? y2 : y), 0);
      XSync(dpy, False);
      settle(quiet);
    }
    const unsigned button = click ? 1 : (i < n / 2 ? 5 : 4);
    const double sent = now_ms();
    XTestFakeButtonEvent(dpy, button, True, 0);
    XTestFakeButtonEvent(dpy, button, False, 0);
    XFlush(dpy);
    const double drawn = next_damage(10000);
    if (drawn >= 0) {
      ms[answered++] = drawn - sent;
      printf("input=%d ms=%.2f\n", i, drawn - sent);
    } else {
      printf("input=%d unanswered\n", i);
    }
    fflush(stdout);
    settle(quiet);
  }
  if (answered > 0) {
    qsort(ms, (size_t)answered, sizeof(double), cmp);
    printf("median=%.2f max=%.2f answered=%d of %d\n", ms[answered / 2], ms[answered - 1], answered,
           n);
  } else {
    printf("median=nan max=nan answered=0 of %d\n", n);
  }
  free(ms);
  XCloseDisplay(dpy);
  return 0;
}
EOF
cc -O2 -o "$work/inputtime" "$work/inputtime.c" -lX11 -lXdamage -l:libXtst.so.6

wait_window() {
    for _ in $(seq 400); do
        xdotool search --onlyvisible --class kalu-settings >/dev/null 2>&1 && break
        sleep 0.025
    done
    sock=$work/runtime/kalu-automation/kalu.settings.sock
    for _ in $(seq 200); do [ -S "$sock" ] && break; sleep 0.05; done
    sleep 1
}

stop_settings() {
    kill "$app"; wait "$app" 2>/dev/null || true; app=''
    rm -f "$sock"
}

# One client's list and get of a section, another's get of About meanwhile.
cat >"$work/lists.py" <<'EOF'
import json, socket, sys, threading, time
sock, section, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
def connect():
    s = socket.socket(socket.AF_UNIX); s.connect(sock); return s, s.makefile("rb")
def call(conn, req):
    s, f = conn
    t = time.perf_counter(); s.sendall((json.dumps(req) + "\n").encode()); line = f.readline()
    ms = (time.perf_counter() - t) * 1e3
    answer = json.loads(line)
    assert answer.get("ok"), line[:300]
    return ms, len(line), answer["result"]
def pct(values, p):
    values = sorted(values); return values[min(len(values) - 1, int(len(values) * p))]
other, stop, seen = connect(), threading.Event(), []
def watch():
    while not stop.is_set():
        ms, _, _ = call(other, {"id": 0, "method": "get", "resource": "settings.section:about"})
        seen.append(ms); time.sleep(0.02)
main = connect()
call(main, {"id": 0, "method": "list"})
w = threading.Thread(target=watch); w.start(); time.sleep(0.2)
out = {}
for name, req in (("list", {"method": "list"}), ("get", {"method": "get", "resource": section})):
    lat, size, rows = [], 0, None
    for i in range(n):
        req["id"] = i
        ms, bytes_, result = call(main, req)
        lat.append(ms); size = max(size, bytes_)
        found = result.get("resource") or next(
            (r for top in result["resources"] for r in [top] + top["children"] if r["id"] == section), {})
        rows = (found.get("cut") or {}).get("rows")
    out[name] = (pct(lat, .5), pct(lat, .99), size, rows)
stop.set(); w.join()
for name, (p50, p99, size, rows) in out.items():
    cut = f"rows {rows['from']}-{rows['to']} of {rows['total']}" if rows else "no rows cut"
    print(f"{name} p50={p50:.1f} p99={p99:.1f} bytes={size} {cut}")
print(f"other worst={max(seen):.1f} p99={pct(seen, .99):.1f} n={len(seen)}")
EOF

# Clients looping `list` until the file `stop` appears.
cat >"$work/flood.py" <<'EOF'
import json, os, socket, sys, threading
sock, clients, stop = sys.argv[1], int(sys.argv[2]), sys.argv[3]
count = [0]
def loop():
    s = socket.socket(socket.AF_UNIX); s.connect(sock); f = s.makefile("rb")
    while not os.path.exists(stop):
        s.sendall(b'{"id":1,"method":"list"}\n'); f.readline(); count[0] += 1
threads = [threading.Thread(target=loop) for _ in range(clients)]
for t in threads: t.start()
for t in threads: t.join()
print(f"lists={count[0]}")
EOF

# A screen reader's listener: every object and focus event, in the bus's loop.
cat >"$work/listener.py" <<'EOF'
import pyatspi
from gi.repository import GLib
heard = [0]
def hear(event):
    heard[0] += 1
def tell():
    print(f"heard={heard[0]}", flush=True)
    return True
pyatspi.Registry.registerEventListener(hear, "object:", "focus:", "window:")
GLib.timeout_add(500, tell)
print("listening", flush=True)
pyatspi.Registry.start()
EOF

# The UI thread's (the process's first thread) CPU time per pointer motion over the page.
motion_ms() {
    eval "$(xdotool search --onlyvisible --class kalu-settings getwindowgeometry --shell | head -n 5)"
    xdotool mousemove --sync $((X + 700)) $((Y + 400))
    sleep 0.5
    local ui0 ui1
    ui0=$(cut -d' ' -f1 "/proc/$app/task/$app/schedstat")
    for i in $(seq 40); do
        xdotool mousemove --sync $((X + 500 + i * 8)) $((Y + 300 + (i % 2) * 40))
        sleep 0.05
    done
    ui1=$(cut -d' ' -f1 "/proc/$app/task/$app/schedstat")
    awk -v a="$ui0" -v b="$ui1" 'BEGIN {printf "%.2f", (b - a) / 40 / 1e6}'
}

# Each result is printed as it comes, so a part that fails leaves those before it.

if [[ " $parts " == *" lists "* ]]; then
    echo "lists: list and get of the shown section; another client's get of About meanwhile (ms)"
    for case in ${LISTS:-users=59000:users external=19000:external_accounts \
                bluetooth=40000:bluetooth printers=20000:printers wifi=40000:network}; do
        count=${case%%:*} pane=${case##*:}
        new_case "$work/$pane"
        grown=$(python3 "$here/grow_device.py" "$state" "$k/config/kalu/accounts" 1 "$count")
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        start_settings
        wait_window
        "$work/panetime" -c kalu-settings -S "$sock" -p "$app" -q 300 -n 1 "$pane" >"$k/open.txt"
        rss=$(awk '/VmRSS/ {print $2}' /proc/$app/status)
        python3 "$work/lists.py" "$sock" "settings.section:$pane" "$requests" >"$k/lists.txt"
        rss_after=$(awk '/VmRSS/ {print $2}' /proc/$app/status)
        stop_settings
        {
            echo "  $count ($pane shown; load $load) RSS ${rss} -> ${rss_after} KiB"
            echo "    grown: $grown"
            sed 's/^/    /' "$k/lists.txt"
        }
    done
fi

if [[ " $parts " == *" flood "* ]]; then
    echo "flood: 8 clients looping list; the person's click and scroll step, input to drawn (ms)"
    for scale in 1 100; do
        new_case "$work/flood$scale"
        python3 "$here/grow_device.py" "$state" "$k/config/kalu/accounts" "$scale" >/dev/null
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        start_settings
        wait_window
        "$work/panetime" -c kalu-settings -S "$sock" -p "$app" -q 300 -n 1 users >/dev/null
        for flood in 0 8; do
            rm -f "$k/stop"
            if [ "$flood" -gt 0 ]; then
                python3 "$work/flood.py" "$sock" "$flood" "$k/stop" >"$k/flood.txt" &
                flooder=$!
                sleep 1
            fi
            # A click on the search field, then on Users' row of the sidebar,
            # each taking the focus; a wheel step over the accounts at 100x,
            # over the sidebar on the seeded device (its page fits the window).
            "$work/inputtime" -c kalu-settings -k -n "$requests" -x 130 -y 30 -X 100 -Y 776 >"$k/click$flood.txt"
            if [ "$scale" -gt 1 ]; then wheel_x=700; else wheel_x=130; fi
            "$work/inputtime" -c kalu-settings -w -n "$requests" -x "$wheel_x" -y 400 >"$k/scroll$flood.txt"
            if [ "$flood" -gt 0 ]; then touch "$k/stop"; wait "$flooder" || true; fi
            lists=''
            if [ "$flood" -gt 0 ]; then lists=$(cat "$k/flood.txt"); fi
            echo "  x$scale, $flood clients (load $load): click $(tail -n1 "$k/click$flood.txt"); scroll $(tail -n1 "$k/scroll$flood.txt") $lists"
        done
        stop_settings
    done
fi

if [[ " $parts " == *" reader "* ]]; then
    launcher=''
    for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [ -x "$candidate" ] && launcher=$candidate && break
    done
    echo "reader: pointer motion over Users, UI-thread ms each, without and with a listener"
    "$launcher" --launch-immediately >"$work/launcher.txt" 2>&1 &
    bus_launcher=$!
    sleep 1
    for scale in 10 100; do
        new_case "$work/reader$scale"
        python3 "$here/grow_device.py" "$state" "$k/config/kalu/accounts" "$scale" >/dev/null
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        start_settings
        wait_window
        "$work/panetime" -c kalu-settings -S "$sock" -p "$app" -q 300 -n 1 users >/dev/null
        alone=$(motion_ms)
        /usr/bin/python3 "$work/listener.py" >"$k/listener.txt" 2>&1 &
        listener=$!
        for _ in $(seq 100); do grep -q listening "$k/listener.txt" && break; sleep 0.1; done
        # The listener must be heard to before its cost means anything: a
        # focus step is an event every reader hears.
        xdotool key Tab
        before=''
        for _ in $(seq 100); do
            before=$(sed -n 's/^heard=//p' "$k/listener.txt" | tail -n1)
            [ "${before:-0}" -gt 0 ] && break
            sleep 0.1
        done
        sleep 1
        before=$(sed -n 's/^heard=//p' "$k/listener.txt" | tail -n1)
        heard=$(motion_ms)
        sleep 1
        kill "$listener"; wait "$listener" 2>/dev/null || true
        stop_settings
        events=$(sed -n 's/^heard=//p' "$k/listener.txt" | tail -n1)
        echo "  x$scale (load $load): $alone alone, $heard with a listener (which heard ${before:-0} events before the motion, ${events:-?} in all)"
    done
    kill "$bus_launcher" 2>/dev/null || true; wait "$bus_launcher" 2>/dev/null || true
fi

if [[ " $parts " == *" grants "* ]]; then
    echo "grants: a grant changed in state.json with the privacy page shown"
    # The bound the readers hold the file to (stored/grants.h).
    state_bound=$(python3 -c '
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r"kMaxWorkspaceStateBytes = std::size_t\{(\d+)\} << (\d+);", text)
print(int(m[1]) << int(m[2]))' "$root/apps/settings/src/stored/grants.h")
    for grants in ${GRANTS:-27000 bound}; do
        new_case "$work/grants$grants"
        file=$k/config/kalu/state.json
        mkdir -p "$(dirname "$file")"
        count=$(python3 - "$file" "$grants" "$state_bound" "$requests" "$k/states" <<'EOF'
import json, os, sys
path, grants, bound, n, folder = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
def record(count, changed):
    def grant(i):
        scope = {"Device": "camera"} if i % 3 else {"FsPath": f"/home/ada/Projects/{i}"}
        return {"subject": {"Principal": {"App": f"org.example.App{i % 4}"}}, "scope": scope,
                "effect": "Grant", "verb": "Write" if i != changed else "Read",
                "expiry": "EndOfSession"}
    half = [grant(i) for i in range(count // 2)]
    return json.dumps({"workspaces": [{"name": "Studio", "capabilities": half},
                                      {"name": "Home", "capabilities": half}]})
if grants == "bound":
    count = 2
    while len(record(count + 2, -1)) < bound:
        count += 2
else:
    count = int(grants)
# The states the desktop writes in turn: grant i changed in the i-th.
os.makedirs(folder)
for i in range(n + 1):
    with open(os.path.join(folder, str(i)), "w") as f:
        f.write(record(count, i * 3))
os.replace(os.path.join(folder, "0"), path)
print(count)
EOF
)
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        start_settings
        wait_window
        "$work/panetime" -c kalu-settings -S "$sock" -p "$app" -q 300 -n 1 permissions >/dev/null
        python3 - "$sock" "$app" "$requests" "$file" "$k/states" >"$k/grants.txt" <<'EOF'
import json, os, socket, sys, threading, time
sock, pid, n, path, folder = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
def ui_ns():
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])
def connect():
    s = socket.socket(socket.AF_UNIX); s.connect(sock); return s, s.makefile("rb")
def call(conn, req):
    s, f = conn
    t = time.perf_counter(); s.sendall((json.dumps(req) + "\n").encode()); line = f.readline()
    return (time.perf_counter() - t) * 1e3, json.loads(line)
other, stop, seen = connect(), threading.Event(), []
def watch():
    while not stop.is_set():
        ms, _ = call(other, {"id": 0, "method": "get", "resource": "settings.section:about"})
        seen.append(ms); time.sleep(0.02)
w = threading.Thread(target=watch); w.start(); time.sleep(0.3)
ui, idle = [], []
for i in range(1, n + 1):
    # The UI thread's time from the change to 400 ms after it (the watch's
    # notice, the page read and built again, its frames), less its time over
    # as long a span without a change.
    before = ui_ns()
    os.replace(os.path.join(folder, str(i)), path)
    time.sleep(0.4)
    ui.append((ui_ns() - before) / 1e6)
    before = ui_ns()
    time.sleep(0.4)
    idle.append((ui_ns() - before) / 1e6)
stop.set(); w.join()
ui.sort(); idle.sort(); seen.sort()
p99 = seen[min(len(seen) - 1, int(len(seen) * .99))]
print(f"ui_ms median={ui[len(ui) // 2]:.1f} max={ui[-1]:.1f} (idle {idle[len(idle) // 2]:.1f}); "
      f"other client's slowest {seen[-1]:.1f} ms, p99 {p99:.1f} (n={len(seen)})")
EOF
        stop_settings
        echo "  $count grants, $(stat -c %s "$file") bytes (load $load): $(cat "$k/grants.txt")"
    done
fi

if [[ " $parts " == *" bound "* ]]; then
    echo "bound: a preference change on a settings.json padded to its bound"
    new_case "$work/bound"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    start_settings
    wait_window
    file=$k/config/kalu/settings.json
    # The bound the readers hold it to (prefs_store's kMaxSettingsBytes), less
    # a little for the change's own bytes; BOUND= another.
    bound=${BOUND:-$(python3 -c '
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r"kMaxSettingsBytes = std::size_t\{(\d+)\} << (\d+);", text)
print(int(m[1]) << int(m[2]))' "$root/platform/prefs_store/include/prefs_store/document.h")}
    python3 - "$file" "$bound" <<'EOF'
import json, sys
path, bound = sys.argv[1], int(sys.argv[2])
# Members of an object of its own (long texts: an object takes at most
# 65,536 members), as another program may keep them, as
# many as fit 4 KiB under the bound, written as a save writes them.
def text_of(n):
    return json.dumps({"version": 1, "padding": {f"key{i:07d}": "x" * 2000 for i in range(n)}},
                      indent=2)
per = len(text_of(2)) - len(text_of(1))
n = max(0, (bound - 4096 - len(text_of(0))) // per)
text = text_of(n)
while n > 0 and len(text) > bound - 4096:
    n -= 1
    text = text_of(n)
with open(path, "w") as f:
    f.write(text)
print(len(text))
EOF
    python3 - "$sock" "$app" "$requests" >"$k/bound.txt" <<'EOF'
import json, socket, sys, threading, time
sock, pid, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
def ui_ns():
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])
def connect():
    s = socket.socket(socket.AF_UNIX); s.connect(sock); return s, s.makefile("rb")
def call(conn, req):
    s, f = conn
    t = time.perf_counter(); s.sendall((json.dumps(req) + "\n").encode()); line = f.readline()
    return (time.perf_counter() - t) * 1e3, json.loads(line)
other, stop, seen = connect(), threading.Event(), []
def watch():
    while not stop.is_set():
        ms, _ = call(other, {"id": 0, "method": "get", "resource": "settings.section:about"})
        seen.append(ms); time.sleep(0.02)
main = connect()
call(main, {"id": 0, "method": "list"})
w = threading.Thread(target=watch); w.start(); time.sleep(0.3)
ui, idle, answers, said = [], [], [], ""
for i in range(n):
    # A switch no page shown draws (it flips): what the change costs, not a
    # repaint; the UI thread's time from the request to 100 ms after its
    # answer, less its time over as long a span without one.
    before = ui_ns()
    ms, answer = call(main, {"id": i, "method": "invoke", "resource": "settings.section:mouse_keyboard",
                             "action": "spell-checking"})
    time.sleep(0.1)  # the frames that follow the change
    ui.append((ui_ns() - before) / 1e6); answers.append(ms)
    said = json.dumps(answer.get("result", {}).get("outcome") or answer.get("error"))[:100]
    before = ui_ns()
    time.sleep(0.1 + ms / 1e3)
    idle.append((ui_ns() - before) / 1e6)
stop.set(); w.join()
ui.sort(); idle.sort(); answers.sort()
print(f"ui_ms median={ui[len(ui) // 2]:.1f} max={ui[-1]:.1f} (idle {idle[len(idle) // 2]:.1f}); "
      f"answered median={answers[len(answers) // 2]:.1f} ms; "
      f"other client's slowest {max(seen):.1f} ms; said {said}")
EOF
    stop_settings
    echo "  $(stat -c %s "$file") bytes (load $load): $(cat "$k/bound.txt")"
fi

