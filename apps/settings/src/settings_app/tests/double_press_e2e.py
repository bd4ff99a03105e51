"""Double presses as a person makes them, over the accessibility bus.

Run by double_press_e2e.sh with the program already started on the test's
private buses, on the full device (every list holds items); SIMDEV names
the simdev program. First every per-row button of every pane, found by the
subject its id carries (check_every_row_button), is clicked once and, with
the device and files put back, twice 150 ms apart with xdotool at the
middle of where it stands: the device and the files must hold the same
after both. Then each button that is replaced by another, or that another
moves into the place of (Displays' Apply, Printers' Remove… and a print
job's Retry, Bluetooth's Forget… and Pair, Network's Join), is clicked
twice, and the simulated device must hold what the first click asked and
nothing of what the second would have pressed. Last, at a UI scale of
150%, the window's node must cover the window's pixels and Displays'
Apply, clicked twice where its node says it stands, must be pressed once.
"""

import fcntl
import hashlib
import json
import os
import re
import subprocess
import sys
import time

import pyatspi

import accessibility_e2e as bus
from accessibility_e2e import button, children, has, nodes, open_pane, simdev, wait_for

WINDOW = None


def window():
    global WINDOW
    if WINDOW is None:
        WINDOW = subprocess.run(["xdotool", "search", "--sync", "--name", "^Settings$"],
                                check=True, capture_output=True, text=True,
                                timeout=bus.BOUND).stdout.split()[0]
    return WINDOW


def still(find):
    """The node's extents once the page has stopped moving: the same twice a
    moment apart (a loaded program draws a wheel's turn late)."""
    box = find().queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    deadline = time.monotonic() + bus.BOUND
    while time.monotonic() < deadline:
        bus.pump()
        time.sleep(0.3)
        again = find().queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        if (again.x, again.y, again.width, again.height) == (box.x, box.y, box.width, box.height):
            return again
        box = again
    sys.exit("FAILED: the button never stopped moving")


def into_view(frame, find):
    """Scrolls the page with the wheel, as a person does, until the node
    find() answers shows in the window; answers its extents then."""
    height = frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS).height
    for _ in range(60):
        box = still(find)
        if box.y >= 0 and box.y + box.height <= height:
            return box
        wheel = "5" if box.y + box.height > height else "4"
        # Toward the middle of the window, a few turns at once: fewer than
        # the distance takes at a turn's least step, so never past it.
        turns = max(1, abs(box.y + box.height // 2 - height // 2) // 60)
        subprocess.run(["xdotool", "mousemove", "--window", window(), str(box.x + box.width // 2),
                        str(height // 2), "click", "--repeat", str(turns), "--delay", "20", wheel],
                       check=True, timeout=bus.BOUND)
    sys.exit("FAILED: the button never came into view")


def double_click(node, what, frame=None, find=None):
    """Two clicks 150 ms apart at the middle of the node, in the window."""
    box = (into_view(frame, find) if find is not None
           else node.queryComponent().getExtents(pyatspi.WINDOW_COORDS))
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", "--window", window(), str(x), str(y),
                    "click", "--repeat", "2", "--delay", "150", "1"], check=True, timeout=bus.BOUND)
    print(f"{what}: clicked twice at {x},{y}")


FOCUS_EVENTS = []
# The words of every announcement heard, in order.
HEARD = []


def on_announcement(event):
    HEARD.append(str(event.any_data))


def on_focus(event):
    if event.detail1 == 1:
        FOCUS_EVENTS.append(event.source.name)


def handled(frame=None):
    """Waits until the program has handled every click sent before: a Tab
    sent after them moves the focus, which the bus tells. Then whatever the
    second click did has been started; a check that follows waits for what
    it checks."""
    before = len(FOCUS_EVENTS)
    subprocess.run(["xdotool", "key", "Tab"], check=True, timeout=bus.BOUND)
    wait_for("the Tab after the clicks handled", lambda: len(FOCUS_EVENTS) > before)


def starting(node, prefix):
    return node.name.startswith(prefix)


def first_button(frame, prefix, within=None, but=()):
    found = [n for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON)
             if starting(n, prefix) and not any(starting(n, b) for b in but)
             and (within is None or bus.group_of(n) == within)]
    return found[0] if found else None


def device(path):
    return json.loads(simdev("get", path))


def check_apply(frame):
    """Apply, then Keep where Apply stood: the layout is still under test."""
    open_pane(frame, "Displays")
    combo = wait_for("a Scale dropdown", lambda: nodes(frame, pyatspi.ROLE_COMBO_BOX, "Scale"))[0]
    now = bus.value_of(combo)
    other = next(o for m in children(combo) for o in children(m) if (o.name,) != now)
    other.queryAction().doAction(0)
    apply = wait_for("the Apply button", lambda: button(frame, "Apply"))
    double_click(apply, "Apply", frame, lambda: button(frame, "Apply"))
    wait_for("the safety question", lambda: button(frame, "Keep"))
    handled()
    assert button(frame, "Keep") is not None, "the second click kept the untested layout"
    state = device("display.transaction")
    # 1: still under test (4 would be kept).
    assert state and state.get("state") == 1, f"the layout was kept: {state!r}"
    # Put back at once, for the panes after.
    simdev("set", "display.transaction.deadline_unix_ms", "1")
    wait_for("the question gone after the restore", lambda: button(frame, "Keep") is None)
    print("displays: Apply twice left the layout under test")


def check_printer_remove(frame):
    open_pane(frame, "Printers")
    remove = wait_for("the printer's Remove… button",
                      lambda: first_button(frame, "Remove", but=("Remove printer",)))
    double_click(remove, "Remove…")
    wait_for("the removal question", lambda: first_button(frame, "Remove printer"))
    handled()
    queues = [q["name"] for q in device("printing.queues")]
    assert "Office Laser" in queues, f"the second click removed the printer: {queues}"
    print("printers: Remove… twice asked, and removed nothing")


def check_retry(frame):
    """A stopped print job's Retry, then its Cancel where Retry stood: the job
    is printed again, not cancelled."""
    simdev("set", "printing.jobs[0].state", "aborted")
    open_pane(frame, "Printers")
    retry = wait_for("the print job's Retry", lambda: first_button(frame, "Retry"))
    double_click(retry, "Retry", frame, lambda: first_button(frame, "Retry"))
    wait_for("the job's Cancel", lambda: first_button(frame, "Cancel"))
    handled()
    state = device("printing.jobs[0].state")
    assert state in ("pending", "processing"), \
        f"the second click cancelled the retried job (state {state!r})"
    print("printers: Retry twice printed the job again, and cancelled nothing")


def check_forget(frame):
    open_pane(frame, "Bluetooth")
    details = wait_for("Travel Mouse's Details",
                       lambda: first_button(frame, "Details", within="Travel Mouse")
                       or first_button(frame, "Details Travel Mouse"))
    details.queryAction().doAction(0)
    forget = wait_for("Travel Mouse's Forget…", lambda: first_button(frame, "Forget Travel Mouse…"))
    double_click(forget, "Forget…")
    wait_for("the forget question", lambda: first_button(frame, "Cancel, keep Travel Mouse"))
    handled()
    mouse = [d for d in device("bluetooth.devices") if d["name"] == "Travel Mouse"]
    assert mouse and mouse[0]["paired"], f"the second click forgot the device: {mouse}"
    print("bluetooth: Forget… twice asked, and forgot nothing")


def check_pair(frame):
    simdev("delay", "bluez.pair", "2500")
    pair = wait_for("Kitchen Speaker's Pair", lambda: first_button(frame, "Pair"))
    double_click(pair, "Pair")
    wait_for("Kitchen Speaker paired",
             lambda: [d for d in device("bluetooth.devices")
                      if d["name"] == "Kitchen Speaker" and d["paired"]])
    simdev("delay", "bluez.pair")
    print("bluetooth: Pair twice paired, and cancelled nothing")


def check_join(frame):
    simdev("set", "network.wifi_networks[0].state", "0")
    # No device sealed its password, so Connect asks for it.
    simdev("set", "collaboration.sealed_wifi", "[]")
    open_pane(frame, "Network")
    connect = wait_for("Lindenhof's Connect",
                       lambda: [n for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON)
                                if starting(n, "Connect") and "Cafe" not in n.name
                                and "Cafe" not in (bus.group_of(n) or "")])
    # The first Connect is Lindenhof's, above the café's.
    connect[0].queryAction().doAction(0)
    join = wait_for("the Join button", lambda: first_button(frame, "Join"))
    field = wait_for("the password field", lambda: nodes(frame, pyatspi.ROLE_PASSWORD_TEXT))[0]
    field.queryComponent().grabFocus()
    wait_for("the password field focused", lambda: has(field, pyatspi.STATE_FOCUSED))
    subprocess.run(["xdotool", "type", "--delay", "10", "amber-lantern-42"], check=True)
    join = first_button(frame, "Join")
    double_click(join, "Join")
    wait_for("Lindenhof connected", lambda: simdev("get", "network.wifi_networks[0].state") != "0")
    handled()
    cafe = simdev("get", "network.wifi_networks[1].state")
    assert cafe == "0", f"the second click joined the café network (state {cafe})"
    print("network: Join twice joined Lindenhof, and not the café network that moved up")


def choose(frame, label, option):
    """Chooses an option of the dropdown named label, as a screen reader does."""
    combo = wait_for(f"the {label} dropdown", lambda: nodes(frame, pyatspi.ROLE_COMBO_BOX, label))[0]
    if bus.value_of(combo) != (option,):
        choice = next(o for m in children(combo) for o in children(m) if o.name == option)
        choice.queryAction().doAction(0)
    wait_for(f"{label} reading {option}",
             lambda: bus.value_of(nodes(frame, pyatspi.ROLE_COMBO_BOX, label)[0]) == (option,))


def window_size():
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window()], check=True,
                           capture_output=True, text=True, timeout=bus.BOUND).stdout
    values = dict(line.split("=", 1) for line in shell.split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


def check_at_ui_scale(frame):
    """At a UI scale of 150% the nodes stand where they are drawn, in the
    window's pixels: the window's node covers the window, and Displays'
    Apply, double-clicked where its node says it stands, is pressed once."""
    open_pane(frame, "Appearance")
    choose(frame, "UI scale", "150%")
    width, height = window_size()

    def covers():
        box = frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        return abs(box.width - width) <= 2 and abs(box.height - height) <= 2

    wait_for(f"the window's node covering the window's {width}x{height} pixels", covers)
    try:
        check_apply(frame)
        print("UI scale 150%: the window's node covers the window, and Apply twice where its "
              "node stands left the layout under test")
    finally:
        open_pane(frame, "Appearance")
        choose(frame, "UI scale", "100%")


# ---- Every per-row button of every list ----
#
# A per-row button is one whose id carries the subject of an item of one of
# the lists the device and the application's files hold (a device's
# address, a user's name, an account's id, a source's layout): found on the
# tree of each pane, never named here, so that a list added to a page is
# pressed too. Each is pressed on the full device as it was at the start,
# once with one click (what one press does) and once with two clicks 150 ms
# apart; once what they started has ended, the device and the files must
# hold the same. A pane that shows a row (a node whose id carries a
# subject) and yields no per-row button fails. Between presses every file
# is put back as it was and the page is opened anew when it shows anything
# else, so each press starts from the same page.
#
# What the walk cannot judge from outside: the vault's bytes are sealed
# anew on each write with a key the test does not hold, so a press that
# changes only a saved secret, and nothing its account's or provider's
# file says, is not seen here (the walk in process reads the vault).

NAMING = ("address", "device_id", "device_node_id", "id", "label", "name", "ssid", "uuid")
HOME = {"config": os.environ["XDG_CONFIG_HOME"], "data": os.environ["XDG_DATA_HOME"],
        "state": os.environ["XDG_STATE_HOME"]}
DEVICE = os.environ["KALU_DEVICE_STATE"]
# Panes whose lists take no button: Sound's streams and devices are set by
# dropdowns, switches and sliders. Any other pane that shows a row (a node
# whose id carries a subject) and yields no per-row button fails the walk.
ROWS_WITHOUT_BUTTONS = ("Sound",)


def normalized(text):
    """Lower case, every run of other characters than letters and digits one
    '_': an id and a subject's name in one form."""
    out = ""
    for c in text:
        if c.isascii() and c.isalnum():
            out += c.lower()
        elif out and out[-1] != "_":
            out += "_"
    return out.rstrip("_")


def kept_files():
    """{path: (bytes, mode)} of every file the device and the application
    keep; locks, logs and a save's temporary file say when, not what."""
    out = {}
    for root in HOME.values():
        for folder, _, names in os.walk(root):
            for name in names:
                path = os.path.join(folder, name)
                if name.endswith((".lock", ".log", ".tmp")) or not os.path.isfile(path):
                    continue
                try:
                    with open(path, "rb") as file:
                        out[path] = (file.read(), os.stat(path).st_mode & 0o7777)
                except FileNotFoundError:  # gone between the listing and the read
                    pass
    return out


SECRET = re.compile(r"password|psk|secret|token|pin|puk|passphrase", re.IGNORECASE)
# An id made of a kind and a random part ("anthropic-daf178cb").
MADE_UP_NAME = re.compile(r"^[a-z][a-z0-9_]*-[0-9a-f]{8}$")
# A UUID the device makes up for a new item (a profile).
MADE_UP = re.compile(r"^[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}$")


def a_time(value):
    """A time noted as it happened, in seconds or milliseconds: within a day."""
    if not isinstance(value, int) or isinstance(value, bool):
        return False
    now = int(time.time())
    return any(now - 86400 < t < now + 86400 for t in (value, int(value / 1000)))


def flatten(value, at, out):
    if isinstance(value, dict):
        for key, member in value.items():
            flatten(member, f"{at}.{key}", out)
    elif isinstance(value, list):
        out[f"{at}.size"] = str(len(value))
        for i, member in enumerate(value):
            flatten(member, f"{at}[{i}]", out)
    elif SECRET.search(at.rsplit(".", 1)[-1]):
        # Told by a digest: a changed secret is seen, never printed.
        out[at] = "(a secret " + hashlib.sha256(json.dumps(value).encode()).hexdigest()[:12] + ")"
    elif isinstance(value, str) and (MADE_UP.match(value) or MADE_UP_NAME.match(value)):
        out[at] = "(a made-up id)"
    elif a_time(value):
        out[at] = "(a time)"
    else:
        out[at] = json.dumps(value)


def held(files):
    """What the files hold, one entry per JSON leaf or file, as the walk in
    process compares it: a made-up id and a time noted are told by their
    form; the vault's bytes are sealed anew on each write; when a home
    server was last seen and the local model service's own provider are
    kept up by workers on their own schedule, not by a press."""
    out = {}
    for path, (data, _) in files.items():
        name = os.path.basename(path)
        if name.startswith("vault.") or name == "home-peer-health.json":
            continue
        where = path if path == DEVICE else os.path.relpath(path, os.path.dirname(HOME["config"]))
        try:
            document = json.loads(data) if name.endswith(".json") else None
        except ValueError:
            document = None
        if document is None:
            # Told by its size and digest: a key file's bytes are never printed.
            out[where] = f"({len(data)} bytes #{hashlib.sha256(data).hexdigest()[:12]})"
            continue
        if isinstance(document, dict) and isinstance(document.get("providers"), list):
            document["providers"] = [p for p in document["providers"]
                                     if not (isinstance(p, dict) and p.get("id") == "local-vllm")]
        flatten(document, where, out)
    return out


def subjects_of(files):
    """What names each item of the device's lists and of the files' (an
    address, an id, a name, an SSID; an input source's layout), normalized."""
    out = set()

    def visit(value, item):
        if isinstance(value, list):
            for each in value:
                visit(each, True)
        elif isinstance(value, dict):
            # A system account names no row a page shows; its name is a
            # common word ("mail", "backup").
            uid = value.get("uid")
            if isinstance(uid, int) and not isinstance(uid, bool) and uid < 1000:
                return
            for key, member in value.items():
                # A group names no row of a page; its names are common words.
                if key == "groups":
                    continue
                if item and key in NAMING and isinstance(member, (str, int)) \
                        and not isinstance(member, bool):
                    out.add(normalized(str(member)))
                else:
                    # An item's own record (a model's package) names it too.
                    visit(member, item and isinstance(member, dict))

    for path, (data, _) in files.items():
        if not path.endswith(".json"):
            continue
        try:
            document = json.loads(data)
        except ValueError:
            continue
        visit(document, False)
        if os.path.basename(path) == "settings.json" and isinstance(document, dict):
            for layout in document.get("input", {}).get("keyboard_layouts", []):
                out.add(normalized(layout))
    out.discard("")
    return out


def carries(node_id, subjects):
    text = f"_{normalized(node_id)}_"
    return any(f"_{subject}_" in text for subject in subjects)


def page_nodes(frame):
    """The nodes of the page shown, the sidebar's rows left out."""
    return [n for n in bus.walk(frame) if n is not None and n.getRole() != pyatspi.ROLE_LIST_ITEM]


def row_buttons(frame, subjects):
    """{(id, name)} of the enabled buttons of the page whose id carries a
    subject."""
    out = set()
    for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON):
        if has(n, pyatspi.STATE_SENSITIVE):
            node_id = n.get_accessible_id()
            if node_id and carries(node_id, subjects):
                out.add((node_id, n.name))
    return out


def reading(frame):
    # A home server's health ("Checking…") is probed on its own schedule
    # and may stay unanswered on the test's device: not a source read.
    return [n.name for n in page_nodes(frame) if n.name.startswith("Reading ")]


def settled_rows(frame, pane, subjects):
    """The page's per-row buttons once it has read its sources: the same in
    three looks a moment apart."""
    seen = []

    def same():
        if reading(frame):
            seen.clear()
            return False
        seen.append(row_buttons(frame, subjects))
        return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]

    if not until(lambda: same() or time.sleep(0.2), bus.BOUND):
        sys.exit(f"FAILED: {pane} never read its sources and stood still: reading "
                 f"{reading(frame)}, buttons {seen[-3:]}")
    return seen[-1]


def put_back(files):
    """Every kept file as it was in `files`, each replaced whole as its
    writers do (the device's under the device's lock): the pages follow
    the device and the files by their replacement. True when one was not."""
    now = kept_files()

    def differs(path):
        if now.get(path, (None,))[0] == files.get(path, (None,))[0]:
            return False
        # What a worker keeps up on its own schedule is left to it; the
        # vault goes back with the accounts it seals.
        return os.path.basename(path).startswith("vault.") or \
            held({path: now[path]} if path in now else {}) != \
            held({path: files[path]} if path in files else {})

    changed = [p for p in set(now) | set(files) if differs(p)]
    if not changed:
        return False
    device_folder = os.path.dirname(DEVICE)
    with open(DEVICE + ".lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for path in sorted(changed, key=lambda p: os.path.dirname(p) != device_folder):
            if path not in files:
                os.unlink(path)
                continue
            data, mode = files[path]
            os.makedirs(os.path.dirname(path), exist_ok=True)
            fresh = path + ".restore.tmp"
            with open(fresh, "wb") as file:
                file.write(data)
            os.chmod(fresh, mode)
            os.replace(fresh, path)
        fcntl.flock(lock, fcntl.LOCK_UN)
    return True


def key_press(key):
    subprocess.run(["xdotool", "key", key], check=True, timeout=bus.BOUND)


def as_started(frame, pane, rows, subjects, files, start):
    """The device and files as at the start, and the page as it showed them:
    what a press changed is put back, and the page, when it shows anything
    else (a question, a form, a row moved), is closed and opened again."""
    restored = put_back(files)
    if restored or row_buttons(frame, subjects) != rows:
        # A question or form the press opened has the focus on one of its
        # controls: Escape closes it, so the page is not kept for it.
        extra = [n for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON)
                 if (n.get_accessible_id(), n.name) not in rows and has(n, pyatspi.STATE_SENSITIVE)
                 and carries(n.get_accessible_id() or "", subjects)]
        if extra:
            try:
                extra[0].queryComponent().grabFocus()
            except Exception:
                pass
        key_press("Escape")
        open_pane(frame, "About" if pane != "About" else "Network")
        open_pane(frame, pane)

    def back():
        # Put back again what a late save wrote over.
        put_back(files)
        return row_buttons(frame, subjects) == rows and held(kept_files()) == start

    if not until(back, bus.BOUND):
        shown = row_buttons(frame, subjects)
        sys.exit(f"FAILED: {pane} never came back as at the start: buttons gone "
                 f"{sorted(rows - shown)}, new {sorted(shown - rows)}; "
                 f"files: {differences(start, held(kept_files()), 'held', 'now')}")


def under_way(words):
    """Whether an announcement tells a job under way, its outcome to come."""
    return "…" in words or "the result will show" in words


def settle(since):
    """What the files hold once what the presses sent started has ended: the
    same after two Tabs in a row were handled, and no job told under way
    without its outcome told after (a press answers in words as it is
    handled; a job says first that it is under way)."""
    last, same = held(kept_files()), 0
    deadline = time.monotonic() + bus.BOUND
    while time.monotonic() < deadline:
        handled()
        now = held(kept_files())
        same = same + 1 if now == last else 0
        if same >= 2 and not (HEARD[since:] and under_way(HEARD[-1])):
            return now
        last = now
    sys.exit(f"FAILED: the device and files never came to rest (heard {HEARD[since:]})")


def until(done, bound=20.0):
    """Polls done() until it answers true or `bound` seconds passed."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        bus.pump()
        try:
            if done():
                return True
        except Exception:  # a node may go while a page is rebuilt
            pass
        time.sleep(0.1)
    return False


def differences(want, got, wanted="one press left", got_said="two left"):
    said = []
    for key in sorted(set(want) | set(got)):
        if want.get(key) != got.get(key):
            said.append(f"{key}: {wanted} {str(want.get(key, '(none)'))[:120]}, "
                        f"{got_said} {str(got.get(key, '(none)'))[:120]}")
    return "; ".join(said[:6]) + (f" ({len(said) - 6} more)" if len(said) > 6 else "")


# Past the toolkit's double-click time (400 ms), with room for a frame drawn
# late on a busy machine.
SETTLED_BEFORE_CLICK = 0.6


def press_row(frame, key, count):
    node_id, name = key

    def find():
        found = [n for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON, name)
                 if n.get_accessible_id() == node_id]
        return found[0]

    wait_for(f"{node_id} on the page", find)
    box = into_view(frame, find)
    # The page was opened anew or scrolled just now: a button that came or
    # moved under the pointer takes no press until it has stood there for
    # the double-click time (that is the guard under test). A person's first
    # click comes later than that; so does the test's, or the reference
    # click would be refused and one press would seem to do nothing.
    time.sleep(SETTLED_BEFORE_CLICK)
    box = still(find)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    heard = len(HEARD)
    subprocess.run(["xdotool", "mousemove", "--window", window(), str(x), str(y),
                    "click", "--repeat", str(count), "--delay", "150", "1"], check=True,
                   timeout=bus.BOUND)
    return heard


def check_every_row_button(frame):
    files = kept_files()
    start = held(files)
    subjects = subjects_of(files)
    panes = [r.name for r in wait_for("the sidebar's rows",
                                      lambda: nodes(frame, pyatspi.ROLE_LIST_ITEM))]
    failures, pressed, on_panes = [], 0, 0
    began = time.monotonic()
    for pane in panes:
        print(f"{time.monotonic() - began:.0f}s: {pane}")
        open_pane(frame, pane)
        rows = settled_rows(frame, pane, subjects)
        if not rows:
            shown = sorted({n.get_accessible_id() for n in page_nodes(frame)
                            if carries(n.get_accessible_id() or "", subjects)})
            if shown and pane not in ROWS_WITHOUT_BUTTONS:
                failures.append(f"{pane} shows rows ({', '.join(shown[:4])}) and yields no "
                                "per-row button")
            continue
        on_panes += 1
        print(f"{pane}: {len(rows)} per-row buttons: {', '.join(sorted(i for i, _ in rows))}")
        for key in sorted(rows):
            as_started(frame, pane, rows, subjects, files, start)
            once = settle(press_row(frame, key, 1))
            as_started(frame, pane, rows, subjects, files, start)
            twice = settle(press_row(frame, key, 2))
            pressed += 1
            if twice != once:
                failures.append(f"{pane}: {key[0]} ({key[1]}) clicked twice did more than "
                                f"once: {differences(once, twice)}")
                print(f"FAILED {pane}: {key[0]} clicked twice did more than once")
        as_started(frame, pane, rows, subjects, files, start)
    print(f"every row: {pressed} per-row buttons on {on_panes} panes clicked twice")
    if failures:
        sys.exit("; ".join(failures))


def main():
    pyatspi.Registry.registerEventListener(lambda e: None, "object:")
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(on_announcement, "object:announcement")
    frame = wait_for("the Settings window on the accessibility bus", bus.settings_window)
    # Clicks reach the window whether or not it has the keyboard; a window
    # not yet mapped refuses the focus.
    subprocess.run(["xdotool", "windowfocus", "--sync", window()], check=False,
                   capture_output=True, timeout=bus.BOUND)
    failures = []
    # The rows first, on the full device as it was set up; each is put back.
    for check in (check_every_row_button, check_apply, check_printer_remove, check_retry,
                  check_forget, check_pair, check_join, check_at_ui_scale):
        try:
            check(frame)
        except (AssertionError, SystemExit) as failure:
            failures.append(f"{check.__name__}: {failure}")
            print(f"FAILED {check.__name__}: {failure}")
    if failures:
        sys.exit("FAILED: " + "; ".join(failures))
    print("ok")


bus.in_event_loop(main)
