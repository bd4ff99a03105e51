"""A screen reader's walk through kalu-settings over the accessibility bus.

Run by accessibility_e2e.sh with the program already started on the
test's private buses; SIMDEV names the simdev program. Every step waits for
what it needs, with a generous bound against hangs, and says what it saw
when it fails.

Two clients read the tree. pyatspi runs its own event loop, as a screen
reader does, and the whole walk runs inside it: so it answers from what it
cached and keeps that up to date from the cache's signals and the events
alone. A fresh client asks the cache for every item anew over D-Bus. After
every step, and after steps that insert among nodes that stay (Add user and
Create, a device connected, the clock's time line replaced, the text size
changed), both must hold the same tree: names, roles, descriptions, values,
states, parents and child lists. The outcomes a person causes (Bluetooth off
and on, Keep, the restore at the test's deadline, Create refused, Connect,
the map's Enter, a firmware install, Network's diagnostics and refused
hotspot, External Accounts' form opened and its save refused) are each heard
as one announcement with the outcome's words, the same words as a live line
of the page, and a typed password is never among them.
"""

import os
import subprocess
import sys
import time
import traceback

import pyatspi
from atspi_client import (
    BOUND,
    children,
    has,
    nodes,
    open_pane,
    pump,
    settings_window,
    wait_for,
    walk,
)
from gi.repository import Gio, GLib

SIMDEV = os.environ["SIMDEV"]
FOCUS_EVENTS = []
STATE_EVENTS = []
SELECTION_EVENTS = []
ANNOUNCEMENTS = []  # (words, politeness) of every object:announcement heard


def simdev(*args):
    return subprocess.run([SIMDEV, *args], check=True, capture_output=True, text=True).stdout.strip()


def on_focus(event):
    if event.detail1 == 1:
        FOCUS_EVENTS.append((event.source.name, event.source.getRole()))


def on_checked(event):
    STATE_EVENTS.append((event.source.name, event.detail1))


def on_announcement(event):
    ANNOUNCEMENTS.append((str(event.any_data), event.detail1))


def outcome(what, words, politeness, act):
    """Acts, then waits until the caching client hears `words` announced."""
    del ANNOUNCEMENTS[:]
    act()
    try:
        wait_for(f"an announcement of {words!r} after {what}",
                 lambda: any(words in text for text, _ in ANNOUNCEMENTS))
    except SystemExit:
        # Unheard: what was heard instead.
        print(f"after {what} heard {ANNOUNCEMENTS!r}")
        raise


def heard_once(what, words, politeness):
    """After the tree settled: the outcome was told once, and nothing else."""
    pump()
    assert len(ANNOUNCEMENTS) == 1, f"after {what} heard {ANNOUNCEMENTS!r}"
    text, level = ANNOUNCEMENTS[0]
    assert words in text and level == politeness, f"after {what} heard {ANNOUNCEMENTS!r}"
    FIGURES["announcements"] += 1
    print(f"{what}: heard {text!r} ({'assertive' if level == 2 else 'polite'})")


def check_sidebar(frame):
    rows = wait_for("22 sidebar rows", lambda: [r for r in nodes(frame, pyatspi.ROLE_LIST_ITEM)] if len(nodes(frame, pyatspi.ROLE_LIST_ITEM)) == 22 else None)
    names = [r.name for r in rows]
    assert all(names), f"a sidebar row has no name: {names}"
    assert names[0] == "Network" and "Bluetooth" in names and "Displays" in names, names
    selected = [r.name for r in rows if has(r, pyatspi.STATE_SELECTED)]
    assert selected == ["Network"], f"selected rows: {selected}"
    print("sidebar:", ", ".join(names))


def check_bluetooth(frame):
    pyatspi.Registry.registerEventListener(on_checked, "object:state-changed:checked")
    open_pane(frame, "Bluetooth")
    # The switch takes the adapter's state from the page's first reading,
    # which runs on a worker; until then it stands disabled.
    switch = wait_for(
        "the Bluetooth power switch, the adapter read",
        lambda: [n for n in nodes(frame, pyatspi.ROLE_TOGGLE_BUTTON, "Bluetooth")
                 if has(n, pyatspi.STATE_SENSITIVE)],
    )[0]
    assert has(switch, pyatspi.STATE_CHECKED) == (simdev("get", "bluetooth.powered") == "true")
    path = switch.path

    def power_switch():
        found = [n for n in nodes(frame, pyatspi.ROLE_TOGGLE_BUTTON, "Bluetooth")]
        return found[0] if found else None

    # The device turned off from outside: the switch follows.
    simdev("set", "bluetooth.powered", "false")
    wait_for("the switch unchecked after simdev", lambda: not has(power_switch(), pyatspi.STATE_CHECKED) or None)
    # Clicked through its action: on again, on the device too, and said.
    outcome("Bluetooth on", "Bluetooth is on.", 1, lambda: power_switch().queryAction().doAction(0))
    wait_for("the switch checked after a click", lambda: has(power_switch(), pyatspi.STATE_CHECKED))
    wait_for("the device powered after a click", lambda: simdev("get", "bluetooth.powered") == "true")
    assert power_switch().path == path, "the switch changed its object path"
    same_tree(frame, "Bluetooth on")
    heard_once("Bluetooth on", "Bluetooth is on.", 1)
    # Off and on again by a person: each outcome told where they are.
    for words, on in (("Bluetooth is off.", "false"), ("Bluetooth is on.", "true")):
        outcome(words, words, 1, lambda: power_switch().queryAction().doAction(0))
        wait_for(f"the device powered {on}", lambda: simdev("get", "bluetooth.powered") == on)
        same_tree(frame, words)
        heard_once(f"Bluetooth switched, {words}", words, 1)
    wait_for("checked-state events off and on", lambda: ("Bluetooth", 0) in STATE_EVENTS and ("Bluetooth", 1) in STATE_EVENTS)
    print("bluetooth: the switch follows simdev and a click, checked-state events:", STATE_EVENTS)


def check_displays(frame):
    open_pane(frame, "Displays")
    combos = wait_for("the Displays dropdowns", lambda: nodes(frame, pyatspi.ROLE_COMBO_BOX))
    unnamed = [c.path for c in combos if not c.name]
    assert not unnamed, f"unnamed dropdowns: {unnamed}"
    print("displays:", ", ".join(c.name for c in combos))


def check_focus_follows_tab(frame):
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    window = subprocess.run(
        ["xdotool", "search", "--sync", "--name", "^Settings$"],
        check=True,
        capture_output=True,
        text=True,
        timeout=BOUND,
    ).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=BOUND)
    for _ in range(3):
        before = len(FOCUS_EVENTS)
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        wait_for("a focus event after Tab", lambda: len(FOCUS_EVENTS) > before)
        name, role = FOCUS_EVENTS[-1]
        focused = [n for n in walk(frame) if has(n, pyatspi.STATE_FOCUSED)]
        assert len(focused) == 1 and focused[0].name == name, (name, [f.name for f in focused])
    print("focus events:", ", ".join(f"{n} ({r})" for n, r in FOCUS_EVENTS))


# ---- A fresh client: the cache's items, asked anew over D-Bus ----

ACCESSIBLE = "org.a11y.atspi.Accessible"


class Fresh:
    """Reads the window's nodes straight from its Cache.GetItems, uncached."""

    def __init__(self):
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
            GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self.name = None
        apps = self.call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACCESSIBLE,
                         "GetChildren", None, "(a(so))")[0]
        for name, path in apps:
            if self.property(name, path, ACCESSIBLE, "Name") == "Settings":
                self.name = name
        assert self.name, f"no Settings among {apps}"
        self.added = []
        self.bus.signal_subscribe(self.name, "org.a11y.atspi.Cache", "AddAccessible",
                                  "/org/a11y/atspi/cache", None, Gio.DBusSignalFlags.NONE,
                                  self.on_added)

    def on_added(self, _bus, _sender, _path, _interface, _signal, parameters):
        item = parameters.unpack()[0]
        self.added.append((item[0][1], item[6], item[7]))  # path, name, role

    def call(self, name, path, interface, method, args, reply):
        return self.bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                                  Gio.DBusCallFlags.NONE, 30000, None).unpack()

    def property(self, name, path, interface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (interface, prop)), "(v)")[0]

    def read(self):
        """{path: (name, role, description, states, parent, children, value)}."""
        items = self.call(self.name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems",
                          None, "(a((so)(so)(so)iiassusau))")[0]
        by_path = {item[0][1]: item for item in items}
        children = {}
        for item in sorted(items, key=lambda item: item[3]):
            children.setdefault(item[2][1], []).append(item[0][1])
        out = {}
        for path, item in by_path.items():
            interfaces, name, role = item[5], item[6], item[7]
            value = None
            if role == int(pyatspi.ROLE_COMBO_BOX):
                value = chosen_of([(by_path[o][6], selected_in(by_path[o][9]))
                                   for menu in children.get(path, [])
                                   for o in children.get(menu, [])])
            elif "org.a11y.atspi.Text" in interfaces:
                value = self.call(self.name, path, "org.a11y.atspi.Text", "GetText",
                                  GLib.Variant("(ii)", (0, -1)), "(s)")[0]
            elif "org.a11y.atspi.Value" in interfaces:
                value = self.property(self.name, path, "org.a11y.atspi.Value", "CurrentValue")
            states = tuple(bit for bit in range(64) if (item[9][bit // 32] >> (bit % 32)) & 1)
            out[path] = (name, role, item[8], states, item[2][1], tuple(children.get(path, [])),
                         value)
        return out


def selected_in(words):
    bit = int(pyatspi.STATE_SELECTED)
    return bool((words[bit // 32] >> (bit % 32)) & 1)


def chosen_of(options):
    """The names of the selected options of (name, selected) pairs."""
    return tuple(name for name, selected in options if selected)


def value_of(node):
    """What a caching client reads as a node's value."""
    role = node.getRole()
    if role == pyatspi.ROLE_COMBO_BOX:
        menus = children(node)
        return chosen_of([(o.name, has(o, pyatspi.STATE_SELECTED)) for m in menus for o in children(m)])
    interfaces = node.get_interfaces()
    if "Text" in interfaces:
        return node.queryText().getText(0, -1)
    if "Value" in interfaces:
        return node.queryValue().currentValue
    return None


def read_cached(frame):
    """{path: (name, role, description, states, parent, children, value)}."""
    out = {}
    for n in walk(frame):
        if n is None:
            continue
        kids = children(n)
        parent = n.parent
        out[n.path] = (n.name, int(n.getRole()), n.description,
                       tuple(sorted(int(s) for s in n.getState().getStates())),
                       parent.path if parent is not None else None,
                       tuple(k.path if k is not None else None for k in kids), value_of(n))
    return out


def differences(cached, fresh):
    out = []
    for path in sorted(set(cached) | set(fresh)):
        if cached.get(path) != fresh.get(path):
            out.append((path, cached.get(path), fresh.get(path)))
    return out


FIGURES = {"steps": 0, "nodes": 0, "announcements": 0}


def same_tree(frame, what):
    """Waits until the caching client holds the tree a fresh client reads."""
    last = []
    compared = [0]

    def alike():
        try:
            fresh = FRESH.read()
            last[:] = differences(read_cached(frame), fresh)
            compared[0] = len(fresh)
        except Exception as error:  # a node may go while the page is rebuilt
            last[:] = [("(walk)", repr(error), None)]
        return not last

    # A whole walk of a page with long lists takes a while under the
    # sanitizers: three bounds, against hangs only.
    deadline = time.monotonic() + 3 * BOUND
    while not alike():
        pump()
        if time.monotonic() > deadline:
            sys.exit(f"FAILED: after {what} the caching client reads {len(last)} nodes unlike a "
                     f"fresh one (after {FIGURES['steps']} steps alike): {last[:6]!r}")
        time.sleep(0.1)
    FIGURES["steps"] += 1
    FIGURES["nodes"] += compared[0]


def check_cache_follows_pane_switches(frame):
    panes = ["Network", "Power", "Users", "Bluetooth", "Displays", "Sound", "Notifications",
             "Time & Date", "Keyboard Shortcuts", "Network", "Users"]
    for title in panes:
        open_pane(frame, title)
        same_tree(frame, f"opening {title}")
    assert FRESH.added, "no Cache.AddAccessible over ten pane switches"
    began = time.monotonic()
    read_cached(frame)
    cached = time.monotonic() - began
    began = time.monotonic()
    FRESH.read()
    fresh = time.monotonic() - began
    print(f"cache: alike after {len(panes)} pane switches, {len(FRESH.added)} items added; "
          f"a walk reads in {cached:.2f} s from the cache, {fresh:.2f} s afresh")


def check_insertions(frame):
    """Steps that put nodes among siblings that stay."""
    open_pane(frame, "Bluetooth")

    # Each device's buttons are named with the device: "Connect Travel Mouse".
    def named(prefix):
        return [n for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON) if n.name.startswith(prefix)]

    connect = wait_for("a Connect button", lambda: (named("Connect ") or [None])[0])
    connected = len(named("Disconnect "))
    outcome("Connect", "Connected ", 1, lambda: connect.queryAction().doAction(0))
    wait_for("a Disconnect button more", lambda: len(named("Disconnect ")) > connected)
    same_tree(frame, "Connect on Bluetooth")
    heard_once("Connect", "Connected ", 1)

    # The clock's time line is replaced in its place as the minute turns;
    # the hour cycle replaces it the same way, without waiting a minute.
    open_pane(frame, "Time & Date")
    same_tree(frame, "opening Time & Date")
    # Another zone chosen on the map with the keys: the choice is told.
    zone_map = wait_for("the time-zone map", lambda: nodes(frame, pyatspi.ROLE_IMAGE, "Time-zone map"))[0]
    zone_map.queryComponent().grabFocus()
    wait_for("the map focused", lambda: has(nodes(frame, pyatspi.ROLE_IMAGE, "Time-zone map")[0],
                                            pyatspi.STATE_FOCUSED))
    was = simdev("get", "time.timezone")
    subprocess.run(["xdotool", "key", "Right"], check=True)
    wait_for("the map's focus moved", lambda: value_of(nodes(frame, pyatspi.ROLE_IMAGE, "Time-zone map")[0]) not in (None, "", was.strip('"')))
    chosen = value_of(nodes(frame, pyatspi.ROLE_IMAGE, "Time-zone map")[0])
    outcome("the map's Enter", f"Selected: {chosen}", 1,
            lambda: subprocess.run(["xdotool", "key", "Return"], check=True))
    wait_for(f"the device's zone {chosen}", lambda: chosen in simdev("get", "time.timezone"))
    same_tree(frame, "the map's Enter")
    heard_once("the map's Enter", f"Selected: {chosen}", 1)
    cycle = wait_for("the 24-hour switch", lambda: nodes(frame, pyatspi.ROLE_TOGGLE_BUTTON, "24-hour clock"))[0]
    was = has(cycle, pyatspi.STATE_CHECKED)
    for _ in range(2):
        cycle.queryAction().doAction(0)
        wait_for("the hour cycle switched",
                 lambda: any(has(n, pyatspi.STATE_CHECKED) != was
                             for n in nodes(frame, pyatspi.ROLE_TOGGLE_BUTTON, "24-hour clock")))
        same_tree(frame, "the clock's hour cycle switched")
        was = not was
        cycle = nodes(frame, pyatspi.ROLE_TOGGLE_BUTTON, "24-hour clock")[0]

    open_pane(frame, "Appearance")
    size = wait_for("the Text size dropdown", lambda: nodes(frame, pyatspi.ROLE_COMBO_BOX, "Text size"))[0]
    before = value_of(size)
    other = next(o for m in children(size) for o in children(m) if (o.name,) != before)
    other.queryAction().doAction(0)
    wait_for(f"the text size {other.name}",
             lambda: value_of(nodes(frame, pyatspi.ROLE_COMBO_BOX, "Text size")[0]) == (other.name,))
    same_tree(frame, f"the text size set to {other.name}")
    print(f"insertions: alike after Connect, the hour cycle twice and the text size {other.name}")


def check_firmware(frame):
    open_pane(frame, "Updates")
    same_tree(frame, "opening Updates")
    install = wait_for("the firmware install button", lambda: button(frame, "Install firmware upgrades"))
    outcome("a firmware install", "Firmware installation finished", 1,
            lambda: install.queryAction().doAction(0))
    same_tree(frame, "a firmware install")
    heard_once("a firmware install", "Firmware installation finished", 1)


def group_of(node):
    up = node.parent
    while up is not None and up.getRole() != pyatspi.ROLE_FRAME:
        if up.getRole() in (pyatspi.ROLE_GROUPING, pyatspi.ROLE_PANEL, pyatspi.ROLE_LIST_ITEM):
            if up.name:
                return up.name
        up = up.parent
    return None


def on_selection(event):
    SELECTION_EVENTS.append((event.type, event.source.name, event.detail1))


def focused_node(frame):
    found = [n for n in walk(frame) if n is not None and has(n, pyatspi.STATE_FOCUSED)]
    return found[0] if found else None


def on_the_page(frame):
    """The focused node, when it is a control of the page (not the sidebar)."""
    node = focused_node(frame)
    if node is None or node.getRole() == pyatspi.ROLE_LIST_ITEM:
        return None
    if node.get_accessible_id() == "settings.search":
        return None
    return node


def button(frame, name, within=None):
    found = [n for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON, name)
             if within is None or group_of(n) == within]
    return found[0] if found else None


def check_display_scale(frame):
    pyatspi.Registry.registerEventListener(on_selection, "object:selection-changed")
    pyatspi.Registry.registerEventListener(on_selection, "object:state-changed:selected")
    open_pane(frame, "Displays")
    scales = wait_for("two Scale dropdowns",
                      lambda: (lambda s: s if len(s) >= 2 else None)(
                          nodes(frame, pyatspi.ROLE_COMBO_BOX, "Scale")))
    groups = [group_of(s) for s in scales]
    assert all(groups) and len(set(groups)) == len(groups), f"Scale groups: {groups}"
    combo = scales[0]
    path = combo.path
    before = value_of(combo)
    assert len(before) == 1, f"the Scale dropdown reads {before!r}"
    options = [o for m in children(combo) for o in children(m)]
    other = next(o for o in options if o.name != before[0])
    del SELECTION_EVENTS[:]
    other.queryAction().doAction(0)

    def scale():
        found = [c for c in nodes(frame, pyatspi.ROLE_COMBO_BOX, "Scale") if c.path == path]
        return found[0] if found else None

    wait_for(f"the Scale dropdown reads {other.name}", lambda: value_of(scale()) == (other.name,))
    wait_for("a selection-changed event and the option selected",
             lambda: any(t.startswith("object:selection-changed") for t, _, _ in SELECTION_EVENTS)
             and any(n == other.name and d == 1 for t, n, d in SELECTION_EVENTS
                     if t.startswith("object:state-changed:selected")))
    print(f"displays: Scale in {groups} reads {before} then {other.name}; events {SELECTION_EVENTS[:4]}")
    same_tree(frame, "a Scale chosen")

    # Applied, the safety test asks; Keep answers, and the focus stays on the page.
    apply = wait_for("the Apply button", lambda: button(frame, "Apply"))
    apply.queryAction().doAction(0)
    wait_for("the Keep button", lambda: button(frame, "Keep"))
    # The person takes their time within a test made long on the device: a
    # busy machine must not reach the restore before the press.
    simdev("set", "display.transaction.deadline_unix_ms", str(int(time.time() * 1000) + 600_000))

    # Pressable once Apply has been answered, as a person sees it.
    def keep_with_time_left():
        keep = button(frame, "Keep")
        if keep is None or not has(keep, pyatspi.STATE_SENSITIVE):
            return None
        seconds = [int(w) for w in keep.description.split() if w.isdigit()]
        return keep if seconds and seconds[0] > 60 else None

    keep = wait_for("the Keep button pressable with minutes left", keep_with_time_left)
    assert "seconds" in keep.description, f"Keep is described as {keep.description!r}"
    try:
        outcome("Keep", "Display changes kept", 1,
                lambda: keep.queryAction().doAction(0) or sys.exit("Keep took no action"))
    except SystemExit:
        print(f"the device's display transaction: {simdev('get', 'display.transaction')}")
        raise
    wait_for("Keep gone", lambda: button(frame, "Keep") is None)
    node = wait_for("the focus on a control of the page after Keep", lambda: on_the_page(frame))
    # Never on another action, which a second Space would take.
    assert node.getRole() not in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON), \
        f"after Keep the focus is on {node.name} ({node.getRoleName()})"
    same_tree(frame, "Keep")
    heard_once("Keep", "Display changes kept", 1)
    # The line stays in the tree as a live region for clients that read those.
    line = [n for n in nodes(frame, pyatspi.ROLE_STATUS_BAR) if "Display changes kept" in n.name]
    assert line and "live:polite" in line[0].getAttributes(), \
        f"the kept line reads {[(n.name, n.getAttributes()) for n in line]}"
    print(f"displays: after Keep the focus is on {node.name} ({node.getRoleName()})")

    # Another layout tested and left alone: at its deadline (brought forward
    # on the device) the previous layout is restored, and that is told.
    combo = scale()
    now = value_of(combo)
    other = next(o for m in children(combo) for o in children(m) if (o.name,) != now)
    other.queryAction().doAction(0)
    wait_for(f"the Scale dropdown reads {other.name}", lambda: value_of(scale()) == (other.name,))
    wait_for("the Apply button", lambda: button(frame, "Apply")).queryAction().doAction(0)
    wait_for("the Keep button", lambda: button(frame, "Keep"))
    outcome("the restore", "Display changes reverted.", 1,
            lambda: simdev("set", "display.transaction.deadline_unix_ms", "1"))
    wait_for("Keep gone after the restore", lambda: button(frame, "Keep") is None)
    same_tree(frame, "the restore")
    heard_once("the restore", "Display changes reverted.", 1)


def check_users(frame):
    open_pane(frame, "Users")
    # Each account's buttons are named with the account: "Make administrator: Grace Hopper".
    def named(prefix, within=None):
        return next((n for n in nodes(frame, pyatspi.ROLE_PUSH_BUTTON)
                     if n.name.startswith(prefix) and (within is None or group_of(n) == within)),
                    None)

    make = wait_for("a Make administrator button", lambda: named("Make administrator"))
    account = group_of(make)
    assert account, "the account's buttons have no group"
    make.queryAction().doAction(0)
    wait_for("Make standard in the account's group",
             lambda: named("Make standard", within=account))
    # The focus stays with the account, on its row, which acts on nothing:
    # never on the "Make standard" that took its control's place, nor on the
    # window, through the reading of the account files that follows.
    def with_the_account():
        f = focused_node(frame)
        if f is not None and f.getRole() != pyatspi.ROLE_PUSH_BUTTON \
                and account in (f.name, group_of(f)):
            return f
        return None

    node = wait_for("the focus with the account after Make administrator", with_the_account)
    same_tree(frame, "Make administrator")
    node = wait_for("the focus still with the account", with_the_account)
    print(f"users: {account} made administrator, the focus is on {node.name}")

    add = wait_for("the Add user button", lambda: button(frame, "Add user"))
    add.queryAction().doAction(0)
    field = wait_for("the focus on Full name", lambda: (lambda f: f if f is not None and f.name == "Full name" else None)(focused_node(frame)))
    assert field.getRole() == pyatspi.ROLE_ENTRY
    same_tree(frame, "Add user")
    password = [n for n in nodes(frame, pyatspi.ROLE_PASSWORD_TEXT)]
    assert password and password[0].description, "the password's hint describes nothing"
    # A password typed as a person types it never reaches what is told.
    secret = "kept-secret-8731"
    password[0].queryComponent().grabFocus()
    wait_for("the password field focused",
             lambda: has(nodes(frame, pyatspi.ROLE_PASSWORD_TEXT)[0], pyatspi.STATE_FOCUSED))
    subprocess.run(["xdotool", "type", "--delay", "10", secret], check=True)
    create = wait_for("the Create button", lambda: button(frame, "Create"))
    # Created with empty fields, the platform refuses; either way the focus
    # stays on a control of the page.
    outcome("Create", "", 2, lambda: create.queryAction().doAction(0))
    node = wait_for("the focus on a control of the page after Create", lambda: on_the_page(frame))
    same_tree(frame, "Create")
    # The refusal is told at once, in the words of the error card's line.
    card = wait_for("the error card", lambda: nodes(frame, pyatspi.ROLE_GROUPING,
                                                    "Could not apply that change"))[0]
    lines = [n for n in walk(card) if n.getRole() == pyatspi.ROLE_STATUS_BAR]
    assert len(lines) == 1 and lines[0].name, f"the error card holds {[n.name for n in walk(card)]}"
    heard_once("Create", lines[0].name, 2)
    assert not any(secret in text for text, _ in ANNOUNCEMENTS), ANNOUNCEMENTS
    print(f"users: after Create the focus is on {node.name} ({node.getRoleName()})")


def check_press_outcomes(frame):
    """A press's outcome is heard once, in the words of its page's result line,
    at once when it was refused or failed."""
    def pressed(what, name, words, politeness):
        found = wait_for(f"the {name} button", lambda: button(frame, name))
        outcome(what, words, politeness, lambda: found.queryAction().doAction(0))
        same_tree(frame, what)
        heard_once(what, words, politeness)
        lines = [n for n in nodes(frame, pyatspi.ROLE_STATUS_BAR) if words in n.name]
        assert lines, f"after {what} no live line of the page reads {words!r}"

    def focus_in_form(what, field_id):
        # The form the Activate opened took the focus on its first control.
        return wait_for(f"the focus on {field_id} after {what}",
                        lambda: (lambda f: f if f is not None and f.get_accessible_id() == field_id
                                 else None)(focused_node(frame)))

    def escape(what, gone):
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for(f"Escape closing {what}", lambda: button(frame, gone) is None)

    open_pane(frame, "Network")
    pressed("Run diagnostics", "Run diagnostics", "Network diagnostics completed.", 1)
    # No hotspot password typed: refused.
    pressed("Apply and start", "Apply and start", "", 2)
    pressed("Set up enterprise", "Set up enterprise", "Enterprise Wi-Fi form opened.", 1)
    focus_in_form("Set up enterprise", "network.enterprise.method")
    escape("the enterprise form", "Save and connect")
    open_pane(frame, "External Accounts")
    pressed("Add Email account", "Add Email account", "Opened the form for a new Email account.", 1)
    focus_in_form("Add Email account", "accounts.form.name")
    pressed("Save account", "Save account", "Could not save: enter a display name", 2)
    escape("the account form", "Save account")
    print("press outcomes: each heard once, in the page's words; forms opened take the focus "
          "and Escape closes them")


def check_sim_unlock(frame):
    """A screen reader's Action on Unlock SIM, below the fold: each press's
    refusal is heard once, the second in the same words too, and the button
    rests focused in view."""
    open_pane(frame, "Network")
    for press in ("first", "second"):
        unlock = wait_for("the Unlock SIM button", lambda: button(frame, "Unlock SIM"))
        what = f"Unlock SIM ({press} press)"
        outcome(what, "Enter the SIM PIN.", 2, lambda: unlock.queryAction().doAction(0))
        heard_once(what, "Enter the SIM PIN.", 2)

    def in_view():
        node = button(frame, "Unlock SIM")
        if node is None or not has(node, pyatspi.STATE_FOCUSED):
            return None
        box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        window = frame.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        return node if box.y >= 0 and box.y + box.height <= window.height else None
    wait_for("Unlock SIM focused and in view", in_view)
    print("sim: each refusal heard once, the repeat too; the button in view")


FRESH = None


def main():
    global FRESH
    # Every object event, so that the caching client keeps its cache.
    pyatspi.Registry.registerEventListener(lambda e: None, "object:")
    pyatspi.Registry.registerEventListener(on_announcement, "object:announcement")
    frame = wait_for("the Settings window on the accessibility bus", settings_window)
    FRESH = Fresh()
    check_sidebar(frame)
    same_tree(frame, "reading the sidebar")
    check_bluetooth(frame)
    same_tree(frame, "the Bluetooth switch")
    check_displays(frame)
    same_tree(frame, "opening Displays")
    check_focus_follows_tab(frame)
    same_tree(frame, "Tab")
    check_cache_follows_pane_switches(frame)
    check_display_scale(frame)
    check_users(frame)
    check_press_outcomes(frame)
    check_sim_unlock(frame)
    check_insertions(frame)
    check_firmware(frame)
    print(f"same tree after {FIGURES['steps']} steps, {FIGURES['nodes']} nodes compared, "
          f"no mismatch; {FIGURES['announcements']} outcomes heard once each")
    print("ok")


def in_event_loop(body):
    """Runs body inside the AT-SPI event loop, where the client caches."""
    outcome = {"code": 0}
    source = []

    def run():
        # Gone from the loop at once: a source that is being dispatched
        # stays ready, and the walk's own iterations would spin on it.
        GLib.source_remove(source[0])
        try:
            body()
        except SystemExit as end:
            outcome["code"] = end.code
        except BaseException:
            traceback.print_exc()
            outcome["code"] = 1
        pyatspi.Registry.stop()
        return False

    source.append(GLib.idle_add(run))
    # No idle source of its own: the walk waits in its own iterations.
    pyatspi.Registry.start(gil=False)
    sys.exit(outcome["code"])


# Its steps are also used by the other bus scripts (double_press_e2e.py).
if __name__ == "__main__":
    in_event_loop(main)
