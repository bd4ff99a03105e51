"""Every switch of the preference panes, turned through the accessibility bus.

Run by preference_switches_e2e.sh with the program already started on the
test's private buses; XDG_CONFIG_HOME names the folder the program keeps
its preferences in. On Appearance, Notifications (its global switches and
each application's), Keyboard Shortcuts and Mouse & Keyboard, each switch
is activated as a screen reader does it (its action); it must show the
other state, keep it, and a file under the configuration folder must change.
Every wait is bounded against a hang only.
"""

import os
import sys
import time

import pyatspi
from atspi_client import has, nodes, open_pane, pump, settings_window, wait_for, walk

CONFIG = os.environ["XDG_CONFIG_HOME"]
PANES = ["Appearance", "Notifications", "Keyboard Shortcuts", "Mouse & Keyboard"]


def stored():
    files = {}
    for folder, _, names in os.walk(CONFIG):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[path] = f.read()
    return files


def switch_keys(frame):
    """Each switch of the page by its name and its place among those named alike."""
    seen = {}
    keys = []
    for node in nodes(frame, pyatspi.ROLE_TOGGLE_BUTTON):
        n = seen.get(node.name, 0)
        seen[node.name] = n + 1
        keys.append((node.name, n))
    return keys


def switch(frame, key):
    found = nodes(frame, pyatspi.ROLE_TOGGLE_BUTTON, key[0])
    return found[key[1]] if len(found) > key[1] else None


def turn_every_switch(frame, title):
    open_pane(frame, title)
    keys = wait_for(f"the switches of {title}", lambda: switch_keys(frame))
    turned = 0
    for key in keys:
        node = wait_for(f"{title}: the switch {key}", lambda: switch(frame, key))
        if not has(node, pyatspi.STATE_SENSITIVE):
            print(f"{title}: {key[0]} #{key[1]} is not sensitive; left alone")
            continue
        was = has(node, pyatspi.STATE_CHECKED)
        before = stored()
        node.queryAction().doAction(0)
        wait_for(f"{title}: {key} shown {'off' if was else 'on'}",
                 lambda: has(switch(frame, key), pyatspi.STATE_CHECKED) != was)
        wait_for(f"{title}: {key} kept in a file", lambda: stored() != before)
        # Kept: the switch does not snap back once the frames after it ran.
        time.sleep(0.5)
        pump()
        assert has(switch(frame, key), pyatspi.STATE_CHECKED) != was, f"{title}: {key} snapped back"
        turned += 1
    print(f"{title}: {turned} of {len(keys)} switches turned and kept")
    return turned, [k[0] for k in keys]


def main():
    frame = wait_for("the Settings window on the accessibility bus", settings_window)
    for title in PANES:
        turned, names = turn_every_switch(frame, title)
        assert turned > 0, f"{title}: no switch turned ({names})"
        if title == "Notifications":
            # The two applications' six switches each, besides the seven global ones.
            assert turned >= 7 + 2 * 6, f"Notifications: {turned} switches turned ({names})"
    print("preference switches through the accessibility bus: ok")


if __name__ == "__main__":
    main()
