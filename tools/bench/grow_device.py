#!/usr/bin/env python3
"""Grows a seeded simulated device to FACTOR times its listed items.

usage: grow_device.py STATE_FILE ACCOUNTS_DIR FACTOR [LIST=COUNT ...]

Multiplies the lists that grow on a real device: Wi-Fi networks, Bluetooth
devices, print queues (each with one job), login accounts (each a person with
its own group) and the external accounts of ACCOUNTS_DIR/accounts.json (made
from three samples). LIST=COUNT (LIST one of wifi, bluetooth, printers,
users, external) makes that list COUNT long instead, whatever FACTOR says
(users: COUNT login accounts, uid 1000 to 59999 with a login shell, at most
59,000). Copies get names of their own, so every row is distinct text; each
external account holds a configuration of its kind, as the account form
writes it (the pane leaves out a mail or WebDAV account whose configuration
does not read). The account and group files beside the state are removed: the
application writes them again from the grown list when it first reads them.
"""
import copy
import json
import os
import sys


def grown(items, factor, rename, count=None):
    """The items and FACTOR - 1 renamed copies of them, or as many copies as
    make COUNT items."""
    count = len(items) * factor if count is None else count
    out = list(items[:count])
    n = 1
    while len(out) < count:
        for item in items:
            if len(out) == count:
                break
            out.append(rename(copy.deepcopy(item), n))
        n += 1
    return out


def main():
    state_file, accounts_dir, factor = sys.argv[1], sys.argv[2], int(sys.argv[3])
    counts = dict((k, int(v)) for k, v in (a.split("=", 1) for a in sys.argv[4:]))
    with open(state_file) as f:
        state = json.load(f)

    def wifi(item, n):
        item["ssid"] = f'{item["ssid"]} {n}'
        item["state"] = 0
        return item

    net = state["network"]
    net["wifi_networks"] = grown(net["wifi_networks"], factor, wifi, counts.get("wifi"))

    def bt(item, n):
        mac = f"{n // 256:02X}:{n % 256:02X}:" + item["address"][6:]
        item["address"] = mac
        item["path"] = "/org/bluez/hci0/dev_" + mac.replace(":", "_")
        item["name"] = f'{item["name"]} {n}'
        item["connected"] = False
        return item

    state["bluetooth"]["devices"] = grown(state["bluetooth"]["devices"], factor, bt,
                                          counts.get("bluetooth"))

    printing = state["printing"]
    queues, jobs = printing["queues"], printing["jobs"]
    job = jobs[0] if jobs else None
    new_queues, new_jobs = list(queues), list(jobs)
    next_id = max([j["id"] for j in jobs] + [0]) + 1
    more = (range(len(queues), counts["printers"]) if "printers" in counts
            else range(1, factor * len(queues)))
    for n in more:
        q = copy.deepcopy(queues[n % len(queues)])
        q["name"] = f'{q["name"]} {n}'
        q["default"] = False
        new_queues.append(q)
        if job:
            j = copy.deepcopy(job)
            j["id"], j["destination"] = next_id, q["name"]
            j["title"] = f"Report {n}.pdf"
            next_id += 1
            new_jobs.append(j)
    printing["queues"], printing["jobs"] = new_queues, new_jobs

    users = state["users"]
    people = len(users["accounts"])
    used = {a["uid"] for a in users["accounts"]} | {g["gid"] for g in users["groups"]}
    # The Users pane lists a login account: uid 1000 to 59999 with a login
    # shell. users=COUNT makes COUNT of those, the seeded ones counted; the
    # range holds no more than 59,000.
    first, last = 1000, 59999
    def login(a):
        return first <= a["uid"] <= last and not a["shell"].endswith(("nologin", "false"))
    if "users" in counts:
        free = sum(1 for uid in range(first, last + 1) if uid not in used)
        more = counts["users"] - sum(1 for a in users["accounts"] if login(a))
        if more > free:
            sys.exit(f"grow_device: users={counts['users']}: the login range "
                     f"({first}-{last}) has room for {free} more, not {more}")
    else:
        more = people * (factor - 1)
    # A long list starts low.
    uid = first if "users" in counts else 20000
    for n in range(max(0, more)):
        while uid in used:
            uid += 1
        used.add(uid)
        name = f"person{n}"
        users["accounts"].append({"name": name, "uid": uid, "gid": uid,
                                  "gecos": f"Person {n},,,", "home": f"/home/{name}",
                                  "shell": "/bin/bash", "password_set": True})
        users["groups"].append({"name": name, "gid": uid, "members": []})

    tmp = state_file + ".grow"
    # Pretty, as simdev writes it, unless that passes the device file's bound
    # (16 MiB) where the same content on one line does not.
    text = json.dumps(state, indent=2)
    if len(text) > 16 << 20:
        text = json.dumps(state, separators=(",", ":"))
    with open(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(text + "\n")
    os.replace(tmp, state_file)
    base = os.path.splitext(state_file)[0]
    for ext in (".passwd", ".group"):
        try:
            os.remove(base + ext)
        except FileNotFoundError:
            pass

    os.makedirs(accounts_dir, mode=0o700, exist_ok=True)
    samples = [("email", "Mail"), ("caldav", "Calendar"), ("webdav", "Files")]
    accounts = []
    for n in range(counts.get("external", 3 * factor)):
        kind, label = samples[n % 3]
        name, user = f"{label} {n}", f"p{n}"
        if kind == "email":
            config = {"display_name": name, "email": f"{user}@mail.example",
                      "imap_host": "imap.example", "imap_port": 993, "imap_tls": True,
                      "smtp_host": "smtp.example", "smtp_port": 465, "smtp_tls": True,
                      "username": user}
        elif kind == "webdav":
            config = {"id": f"b{n}", "label": name, "base_url": f"https://dav.example/{user}",
                      "username": user}
        else:
            config = {"server_url": "https://cal.example", "username": user}
        accounts.append({"id": f"b{n}", "type_id": kind, "display_name": name,
                         "config": config, "enabled": True, "tint": n % 256})
    path = os.path.join(accounts_dir, "accounts.json")
    # Pretty unless that passes the account list's bound (4 MiB).
    text = json.dumps({"accounts": accounts, "active": {}}, indent=2)
    if len(text) > 4 << 20:
        text = json.dumps({"accounts": accounts, "active": {}}, separators=(",", ":"))
    if len(text) > 4 << 20:
        sys.exit(f"grow_device: {len(accounts)} external accounts take {len(text)} bytes, "
                 "past the account list's bound (4 MiB), which the pane would refuse whole")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(text)
    print(f"x{factor}: {len(net['wifi_networks'])} Wi-Fi networks, "
          f"{len(state['bluetooth']['devices'])} Bluetooth devices, {len(new_queues)} printers, "
          f"{sum(1 for a in users['accounts'] if login(a))} login accounts, {len(accounts)} external accounts, "
          f"{os.path.getsize(state_file)} bytes")


main()
