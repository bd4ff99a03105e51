#!/usr/bin/env bash
# How Settings' costs grow with one long text: for each kind of text and
# length, one kalu-settings under Xvfb whose files already hold a text of that
# many characters without a break (as a file written before the bounds, or by
# another program, may), of plain letters, of letters a zero-width joiner
# joins, of one letter under combining marks, or of right-to-left letters
# with joiners (KINDS): a provider's name and its endpoint
# (model-providers.json, shown by Agent Models) and an external account's
# display name (accounts.json, shown by External Accounts). Each pane is
# opened through the socket and timed to its next drawn frame and to the
# last frame before 300 ms of quiet (the kit's panetime). Then a client asks
# to store such a text, through the action's argument check ("set-details")
# and as a raw provider operation, and the refusal is timed. Prints one
# table. Every process started here is stopped by its id.
#   [SETTINGS=build/release/apps/settings/kalu-settings] [KIT=../shared/bench]
#   [LENGTHS="2000 20000 200000 300000"] [KINDS="plain zwj marks rtl"] [CYCLES=5]
#   bash tools/bench/long_texts.sh
# The build should be the release one. Needs xvfb, xdotool, dbus-daemon, a
# C compiler and libx11-dev, libxdamage-dev. Machines are shared: the load
# average is printed beside each length.
set -euo pipefail
source "$(dirname "$0")/session.sh"
kit=${KIT:-$root/../shared/bench}
lengths=${LENGTHS:-2000 20000 200000 300000}
kinds=${KINDS:-plain zwj marks rtl}
cycles=${CYCLES:-5}
cc -O2 -o "$work/panetime" "$kit/panetime.c" -lX11 -lXdamage

# A text of so many characters of a kind, for the scripts below.
cat >"$work/texts.py" <<'EOF'
def long_text(kind, length):
    if kind == "zwj":  # letters, a zero-width joiner between each two
        return "".join(chr(ord("a") + i // 2 % 26) if i % 2 == 0 else "\u200d"
                       for i in range(length))
    if kind == "marks":  # one letter under ever more combining marks
        return "e" + "".join(chr(0x0300 + i % 0x30) for i in range(length - 1))
    if kind == "rtl":  # Hebrew and Arabic letters, joined and kept apart
        return "".join(("\u05d0", "\u200d", "\u0628", "\u200c")[i % 4] for i in range(length))
    return "".join(chr(ord("a") + i % 26) for i in range(length))
EOF

# The files holding the long texts.
cat >"$work/seed.py" <<'EOF'
import json, os, sys
sys.path.insert(0, os.path.dirname(sys.argv[0]))
from texts import long_text
config, length, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
text = long_text(kind, length)
def write(path, value):
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        json.dump(value, f)
write(os.path.join(config, "kalu", "model-providers.json"), {"providers": [
    {"id": "long-label", "label": text, "endpoint": "https://models.example.org/v1",
     "protocol": "openai-compatible", "enabled": False, "models": []},
    {"id": "long-endpoint", "label": "Long endpoint",
     "endpoint": "https://models.example.org/" + text, "protocol": "openai-compatible",
     "enabled": False, "models": []}]})
write(os.path.join(config, "kalu", "accounts", "accounts.json"), {"accounts": [
    {"id": "long-name", "type_id": "webdav", "display_name": text, "config": None,
     "enabled": True, "tint": 0}], "active": {}})
EOF

# A client storing such a text: the answer's time and its first words.
cat >"$work/refuse.py" <<'EOF'
import json, os, socket, sys, time
sys.path.insert(0, os.path.dirname(sys.argv[0]))
from texts import long_text
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); f = s.makefile("rb")
length, kind = int(sys.argv[2]), sys.argv[3]
text = long_text(kind, length)
def call(req):
    t = time.perf_counter()
    s.sendall((json.dumps(req, ensure_ascii=False) + "\n").encode()); line = f.readline()
    ms = (time.perf_counter() - t) * 1e3
    answer = json.loads(line)
    said = answer.get("error", {}).get("message") or json.dumps(answer.get("result", {}).get("outcome"))
    return ms, said
out = {}
ms, said = call({"id": 1, "method": "invoke", "resource": "settings.agent-provider:long-endpoint",
                 "action": "set-details",
                 "arguments": {"label": text, "endpoint": "https://e.example.org/v1"}})
out["invoke"] = (ms, said)
payload = {"SetDetails": {"id": "long-endpoint", "label": "Named",
                          "endpoint": "https://e.example.org/" + text, "model": None}}
ms, said = call({"id": 2, "method": "start", "action_id": "settings.agent-provider-operation",
                 "kind": 1, "payload": payload})
out["start"] = (ms, said)
for k, (ms, said) in out.items():
    print(f"{k} ms={ms:.2f} said={said[:90]!r}")
EOF

summary=$work/summary.txt
: >"$summary"
for kind in $kinds; do
for length in $lengths; do
    new_case "$work/$kind$length"
    python3 "$work/seed.py" "$k/config" "$length" "$kind"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    start_settings
    for _ in $(seq 400); do
        xdotool search --onlyvisible --class kalu-settings >/dev/null 2>&1 && break
        sleep 0.025
    done
    sock=$work/runtime/kalu-automation/kalu.settings.sock
    for _ in $(seq 200); do [ -S "$sock" ] && break; sleep 0.05; done
    sleep 1
    # About between the two: each opening is a fresh page.
    "$work/panetime" -c kalu-settings -S "$sock" -p "$app" -q 300 -n "$cycles" \
        agent_models about external_accounts about >"$k/panes.txt"
    python3 "$work/refuse.py" "$sock" "$length" "$kind" >"$k/refuse.txt"
    kill "$app"; wait "$app" 2>/dev/null || true; app=''
    python3 - "$k" "$length" "$load" "$kind" >>"$summary" <<'EOF'
import re, statistics, sys
k, length, load, kind = sys.argv[1:]
per = {}
for line in open(f"{k}/panes.txt"):
    m = re.match(r"pane=(\S+) cycle=\d+ answer_ms=\S+ first_ms=(\S+) settle_ms=(\S+) \S+ ok=(\d)", line)
    if m and m[1] != "about":
        per.setdefault(m[1], []).append((float(m[2]), float(m[3])))
cells = []
for pane, v in per.items():
    first = statistics.median(x for x, _ in v); settle = statistics.median(y for _, y in v)
    worst = max(y for _, y in v)
    cells.append(f"{pane} first {first:.1f} settled {settle:.1f} (worst {worst:.1f})")
refused = re.findall(r"(\w+) ms=(\S+) said=(.*)", open(f"{k}/refuse.txt").read())
print(f"{kind:>5} {int(length):>7} chars (load {load}): " + "; ".join(cells))
for how, ms, said in refused:
    print(f"        {how}: {ms} ms, {said}")
EOF
done
done
cat "$summary"
