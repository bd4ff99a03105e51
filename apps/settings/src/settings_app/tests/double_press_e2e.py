"""Double presses as a person makes them, over the accessibility bus.

Run by double_press_e2e.sh with the program already started on the test's
private buses; SIMDEV names the simdev program. Each button that is
replaced by another, or that another moves into the place of (Displays'
Apply, Printers' Remove… and a print job's Retry, Bluetooth's Forget… and
Pair, Network's Join), and the per-row buttons of the lists (an input
source's Remove and ↓, a user's role, a device's Connect), is found on the
bus, clicked twice 150 ms apart with xdotool at the middle of where it
stands, and the simulated device must hold what the first click asked and
nothing of what the second would have pressed. Last, at a UI scale of 150%,
the window's node must cover the window's pixels and Displays' Apply,
clicked twice where its node says it stands, must be pressed once.
"""

import json
import os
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
        subprocess.run(["xdotool", "mousemove", "--window", window(), str(box.x + box.width // 2),
                        str(height // 2), "click", wheel], check=True, timeout=bus.BOUND)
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
def settings_input():
    """The input section of the settings document, as stored."""
    path = os.path.join(os.environ["XDG_CONFIG_HOME"], "kalu", "settings.json")
    with open(path, encoding="utf-8") as file:
        return json.load(file).get("input", {})


def wheel_members():
    groups = device("users.groups")
    return next((g["members"] for g in groups if g["name"] == "wheel"), [])


def check_source_rows(frame):
    """Each per-row button of the input sources, twice: German's Remove and
    then German's ↓ act on German once; French, which moves into German's
    row, is neither removed nor moved."""
    open_pane(frame, "Mouse & Keyboard")
    remove = wait_for("German's Remove", lambda: first_button(frame, "Remove German"))
    double_click(remove, "Remove German", frame, lambda: first_button(frame, "Remove German"))
    wait_for("German removed", lambda: "de" not in settings_input().get("keyboard_layouts", []))
    handled()
    layouts = settings_input().get("keyboard_layouts")
    assert layouts == ["fr", "us"], f"the second click removed another source: {layouts}"
    add = wait_for("the Add picker",
                   lambda: nodes(frame, pyatspi.ROLE_COMBO_BOX, "Add a language or layout"))[0]
    german = next(o for m in children(add) for o in children(m) if o.name == "German")
    german.queryAction().doAction(0)
    wait_for("German added", lambda: "de" in settings_input().get("keyboard_layouts", []))
    # Up to the top, by its ↑, one press at a time.
    for _ in range(2):
        before = settings_input().get("keyboard_layouts")
        up = wait_for("German's ↑", lambda: first_button(frame, "Move German up"))
        up.queryAction().doAction(0)
        wait_for("German moved up", lambda: settings_input().get("keyboard_layouts") != before)
    assert settings_input().get("keyboard_layouts") == ["de", "fr", "us"]
    down = wait_for("German's ↓", lambda: first_button(frame, "Move German down"))
    double_click(down, "Move German down", frame, lambda: first_button(frame, "Move German down"))
    wait_for("German moved down", lambda: settings_input().get("keyboard_layouts")[0] != "de")
    handled()
    layouts = settings_input().get("keyboard_layouts")
    assert layouts == ["fr", "de", "us"], f"the second click moved another source: {layouts}"
    print("mouse & keyboard: Remove and ↓ twice acted on German once, and on no other source")


def check_user_rows(frame):
    """A user's role button twice: the first makes Grace an administrator,
    and the button that then says the opposite takes no press."""
    open_pane(frame, "Users")
    make = wait_for("Grace's Make administrator",
                    lambda: first_button(frame, "Make administrator: Grace Hopper"))
    double_click(make, "Make administrator: Grace Hopper", frame,
                 lambda: first_button(frame, "Make administrator: Grace Hopper"))
    wait_for("Grace an administrator", lambda: "grace" in wheel_members())
    handled()
    members = wheel_members()
    assert "grace" in members and "ada" in members, \
        f"the second click changed a role again: {members}"
    print("users: Make administrator twice made Grace an administrator once")


def check_connect_rows(frame):
    """A device's Connect twice: the Disconnect that takes its place takes no
    press, and no other device's button does."""
    open_pane(frame, "Bluetooth")
    before = {d["name"]: d for d in device("bluetooth.devices")}
    connect = wait_for("Travel Mouse's Connect",
                       lambda: first_button(frame, "Connect Travel Mouse"))
    double_click(connect, "Connect Travel Mouse", frame,
                 lambda: first_button(frame, "Connect Travel Mouse"))
    wait_for("Travel Mouse connected",
             lambda: [d for d in device("bluetooth.devices")
                      if d["name"] == "Travel Mouse" and d["connected"]])
    handled()
    by_name = {d["name"]: d for d in device("bluetooth.devices")}
    assert by_name["Travel Mouse"]["connected"], "the second click disconnected Travel Mouse"
    for name in ("Studio Headphones", "Kitchen Speaker"):
        assert (by_name[name]["paired"], by_name[name]["connected"]) == \
            (before[name]["paired"], before[name]["connected"]), \
            f"the second click changed {name}"
    print("bluetooth: Connect twice connected Travel Mouse, and pressed nothing else")


def button_names(frame):
    return {n.name for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON)}


def home_peers():
    path = os.path.join(os.environ["XDG_DATA_HOME"], "kalu", "home-peers.json")
    with open(path, encoding="utf-8") as file:
        return [peer["label"] for peer in json.load(file)]


def account_ids():
    path = os.path.join(os.environ["XDG_CONFIG_HOME"], "kalu", "accounts", "accounts.json")
    with open(path, encoding="utf-8") as file:
        return sorted(a["id"] for a in json.load(file)["accounts"])


# Each row's button that asks before it acts, on a list of the full device:
# (pane, the button's name, what the question keeps, read from where it is kept).
ASKING_ROWS = (
    ("Users", "Remove Grace Hopper…", "Grace Hopper",
     lambda: sorted(u["name"] for u in device("users.accounts"))),
    ("External Accounts", "Remove Test calendar…", "Test calendar", account_ids),
    ("Devices & Sync", "Remove Basement NAS…", "Basement NAS", home_peers),
    ("Agent Models", "Remove Lumen 3B Instruct…", "Lumen 3B Instruct",
     lambda: [m["package"]["id"] for m in device("models.installed")]),
)


def check_asking_rows(frame):
    """A row's Remove… twice: the first asks, and the question's answer that
    came where Remove… stood takes no press; nothing is removed."""
    for pane, name, subject, kept in ASKING_ROWS:
        open_pane(frame, pane)
        before = kept()
        shown = button_names(frame)
        remove = wait_for(f"{subject}'s {name}", lambda: first_button(frame, name))
        double_click(remove, name, frame, lambda: first_button(frame, name))
        wait_for(f"the question about {subject}", lambda: button_names(frame) - shown)
        handled()
        after = kept()
        assert after == before, f"the second click of {name} removed: {before} -> {after}"
        print(f"{pane.lower()}: {name} twice asked, and removed nothing")


def check_vpn_row(frame):
    """A VPN's Open VPN Morlit twice opens its editor once."""
    open_pane(frame, "Network")
    opened = len(device("tools.opened"))
    find = lambda: [n for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON)
                    if starting(n, "Open VPN Morlit")]
    wait_for("Office VPN's Open VPN Morlit", find)
    double_click(None, "Open VPN Morlit", frame, lambda: find()[0])
    wait_for("the VPN editor opened", lambda: len(device("tools.opened")) > opened)
    handled()
    now = device("tools.opened")
    assert len(now) == opened + 1, f"the second click opened the editor again: {now}"
    print("network: Open VPN Morlit twice opened the editor once")


def check_model_row(frame):
    """A local model's Stop twice: the Start that takes its place takes no press."""
    open_pane(frame, "Agent Models")
    stop = wait_for("Lumen 3B Instruct's Stop",
                    lambda: first_button(frame, "Stop Lumen 3B Instruct"))
    double_click(stop, "Stop Lumen 3B Instruct", frame,
                 lambda: first_button(frame, "Stop Lumen 3B Instruct"))
    running = lambda: device("models.installed")[0]["phase"].get("running")
    wait_for("Lumen 3B Instruct stopped", lambda: running() is False)
    handled()
    assert running() is False, "the second click started the model again"
    print("agent models: Stop twice stopped the model once")


def main():
    pyatspi.Registry.registerEventListener(lambda e: None, "object:")
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    frame = wait_for("the Settings window on the accessibility bus", bus.settings_window)
    # Clicks reach the window whether or not it has the keyboard; a window
    # not yet mapped refuses the focus.
    subprocess.run(["xdotool", "windowfocus", "--sync", window()], check=False,
                   capture_output=True, timeout=bus.BOUND)
    failures = []
    for check in (check_apply, check_printer_remove, check_retry, check_forget, check_pair,
                  check_join, check_source_rows, check_user_rows, check_connect_rows,
                  check_vpn_row, check_model_row, check_asking_rows, check_at_ui_scale):
        try:
            check(frame)
        except (AssertionError, SystemExit) as failure:
            failures.append(f"{check.__name__}: {failure}")
            print(f"FAILED {check.__name__}: {failure}")
    if failures:
        sys.exit("FAILED: " + "; ".join(failures))
    print("ok")


bus.in_event_loop(main)
