"""What the accessibility-bus clients of the end-to-end tests share.

The program runs on the test's private buses (settings_e2e.sh,
start_accessibility_bus); these read its accessible tree the way a screen
reader does and wait, bounded against a hang only, for what they need.
"""

import sys
import time

import pyatspi
from gi.repository import GLib

BOUND = 60.0  # seconds, against hangs only

# A call the program's bridge is slow to answer on a loaded machine is no
# hang: the client waits for an answer as long as for anything else (its own
# default gives up after a fraction of a second).
pyatspi.setTimeout(int(BOUND * 1000), int(BOUND * 1000))


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, probe):
    """Polls probe() until it answers something true; fails after BOUND."""
    deadline = time.monotonic() + BOUND
    last = None
    while time.monotonic() < deadline:
        pump()
        try:
            last = probe()
        except Exception as error:  # a node may go while a page is rebuilt
            last = error
        if last and not isinstance(last, Exception):
            return last
        time.sleep(0.1)
    sys.exit(f"FAILED: {what} (last seen: {last!r})")


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def walk(node):
    yield node
    for child in children(node):
        if child is not None:
            yield from walk(child)


def has(node, state):
    return node.getState().contains(state)


def settings_window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == "Settings":
            frames = children(app)
            if frames and frames[0].getRole() == pyatspi.ROLE_FRAME:
                return frames[0]
    return None


def nodes(frame, role=None, name=None):
    return [
        n
        for n in walk(frame)
        if (role is None or n.getRole() == role) and (name is None or n.name == name)
    ]


def open_pane(frame, title):
    row = wait_for(f"a sidebar row {title}", lambda: nodes(frame, pyatspi.ROLE_LIST_ITEM, title))[0]
    row.queryAction().doAction(0)
    wait_for(
        f"the {title} row selected",
        lambda: any(has(r, pyatspi.STATE_SELECTED) for r in nodes(frame, pyatspi.ROLE_LIST_ITEM, title)),
    )
