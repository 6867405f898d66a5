#!/usr/bin/python3
"""Walks the accessibility tree (AT-SPI) of the running Tidbin and checks its panel.

    a11y-tree.py SECONDS OUT ROW...

Waits up to SECONDS for a showing window of the application that holds the panel: the list of
folders with a row named after each ROW. Every control in that window (buttons, check boxes,
list items, menus) must have a name and a role a reader can announce. Writes the tree it saw
to OUT. Exits 0 when all holds, 1 otherwise.
"""
import sys
import time

import pyatspi

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LINK,
}


def descendants(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from descendants(child, depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name.lower() == "tidbin":
            return app
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def panel_window(app, rows):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is None or not showing(window):
            continue
        names = {node.name for node, _ in descendants(window)
                 if node.getRole() == pyatspi.ROLE_LIST_ITEM}
        if all(row in names for row in rows):
            return window
    return None


def main():
    seconds, out, rows = float(sys.argv[1]), sys.argv[2], sys.argv[3:]
    deadline = time.monotonic() + seconds
    window = None
    while time.monotonic() < deadline:
        app = application()
        window = app and panel_window(app, rows)
        if window:
            break
        time.sleep(0.2)
    lines, problems = [], []
    app = application()
    if app is None:
        problems.append("the application is not in the accessibility tree")
    else:
        for node, depth in descendants(app):
            lines.append("%s%s %r%s" % ("  " * depth, node.getRoleName(), node.name,
                                        " (showing)" if showing(node) else ""))
    if app is not None and window is None:
        problems.append("no showing window holds the panel with rows %s" % ", ".join(rows))
    if window is not None:
        for node, _ in descendants(window):
            if node.getRole() in CONTROLS and not node.name.strip():
                problems.append("a %s has no name" % node.getRoleName())
        roles = {node.getRole() for node, _ in descendants(window)}
        for role, what in ((pyatspi.ROLE_LIST, "list"), (pyatspi.ROLE_PUSH_BUTTON, "button")):
            if role not in roles:
                problems.append("the panel has no %s" % what)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    for problem in problems:
        print("FAIL: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
