#!/usr/bin/env bash
# What a wide JSON object costs Settings: one object of 5,000 to 125,000
# members in a request line, in settings.json, in the simulated device file
# and in accounts.json. For each case, one kalu-settings under Xvfb: the
# request line is sent on one connection (its answer timed) while another
# client sends `list` every 20 ms; a file is written in place and the next
# `list` is timed, then a second one (the document is kept, not parsed
# again), while another client's `list`s are timed as well. Prints a table:
# members, bytes, the answer (ok or the refusal), its time, the second
# list's, and the slowest `list` of the other client meanwhile.
#   [SETTINGS=build/release/apps/settings/kalu-settings] [SIZES="5000 12500 50000 125000"]
#   [KINDS="request settings device accounts"]
#   bash tools/bench/json_width.sh
# simdev is the build's (SIMDEV= another). Needs xvfb and dbus-daemon.
# Every process started here is stopped by its id.
set -euo pipefail
source "$(dirname "$0")/session.sh"
sizes=${SIZES:-5000 12500 50000 125000}
kinds=${KINDS:-request settings device accounts}

cat >"$work/case.py" <<'EOF'
import json, os, socket, sys, threading, time
sock, kind, members, path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def wide(n):
    return "{" + ",".join(f'"k{i}":{i}' for i in range(n)) + "}"

def connect():
    s = socket.socket(socket.AF_UNIX); s.connect(sock); return s, s.makefile("rb")

def call(conn, line):
    s, f = conn
    t = time.perf_counter(); s.sendall(line.encode() + b"\n"); answer = f.readline()
    return (time.perf_counter() - t) * 1e3, json.loads(answer)

# Another client, listing every 20 ms while the case runs.
other, stop, worst = connect(), threading.Event(), [0.0]
def watch():
    while not stop.is_set():
        ms, _ = call(other, '{"id":0,"method":"list"}')
        worst[0] = max(worst[0], ms); time.sleep(0.02)
main = connect()
call(main, '{"id":0,"method":"list"}')
w = threading.Thread(target=watch); w.start()
time.sleep(0.1)
if kind == "request":
    line = '{"id":1,"method":"list","x":' + wide(members) + "}"
    size = len(line)
    try:
        ms, answer = call(main, line)
    except (BrokenPipeError, ConnectionResetError):
        # Past the transport's cap on a line: the connection is closed.
        ms, answer = float("nan"), {"error": {"message": "connection closed: line past the cap"}}
    again = float("nan")
else:
    if kind == "settings":
        text = '{"version":1,"wide":' + wide(members) + "}"
    else:
        with open(path) as f:
            doc = json.load(f)
        if kind == "device":
            text = json.dumps(doc, indent=2)[:-1].rstrip() + ',\n  "wide": ' + wide(members) + "\n}\n"
        else:  # accounts.json: the wide object as one account's member
            text = json.dumps(doc)
            text = text[:-1] + ',"wide":' + wide(members) + "}"
    size = len(text)
    with open(path, "w") as f:
        f.write(text)
    ms, answer = call(main, '{"id":1,"method":"list"}')
    again, _ = call(main, '{"id":2,"method":"list"}')
time.sleep(0.2)
stop.set(); w.join()
said = "ok" if answer.get("ok") else (answer.get("error") or {}).get("message", str(answer))[:70]
print(f"{kind:9} {members:>7} {size:>9} {ms:9.1f} {again:9.1f} {worst[0]:9.1f}  {said}")
EOF

printf '%-9s %7s %9s %9s %9s %9s  %s\n' case members bytes first_ms again_ms other_ms answer
for kind in $kinds; do
    for members in $sizes; do
        new_case "$work/$kind-$members"
        mkdir -p "$k/config/kalu/accounts"
        # The grown device's accounts.json: three sample accounts.
        python3 "$here/grow_device.py" "$state" "$k/config/kalu/accounts" 1 >/dev/null
        start_settings
        sock=$work/runtime/kalu-automation/kalu.settings.sock
        for _ in $(seq 400); do [ -S "$sock" ] && break; sleep 0.05; done
        sleep 1
        case $kind in
            settings) file=$k/config/kalu/settings.json ;;
            device) file=$state ;;
            accounts) file=$k/config/kalu/accounts/accounts.json ;;
            *) file=- ;;
        esac
        python3 "$work/case.py" "$sock" "$kind" "$members" "$file" || echo "$kind $members: failed"
        kill "$app"; wait "$app" 2>/dev/null || true; app=''
        rm -f "$sock"
    done
done
