"""The screen reader's side of test_window_atspi.py, run by Debian's
/usr/bin/python3 (pyatspi) inside the lab's workstation namespace, on the
session bus and the X display that the test made.

It walks the accessible tree of the main window and of every dialog, which
it opens from the keyboard with xdotool as an operator without a mouse
would, and prints one JSON object: the facts it read ("facts") and the
steps it took ("steps"). The test decides what is right.

    atspi_walk.py PID
"""

import json
import subprocess
import sys
import time

import pyatspi

FACTS = {}
STEPS = []


def key(*names):
    if not names:
        return
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=False, timeout=20)
    time.sleep(0.4)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=False, timeout=20)
    time.sleep(0.3)


def application(pid, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        time.sleep(0.3)
    return None


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def window(app, name, timeout=10):
    """The shown top-level window (frame, dialog or alert) with this name."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for top in app:
            if top is not None and top.name == name and showing(top):
                return top
        time.sleep(0.2)
    return None


def walk(acc, depth=0, limit=400):
    """(role, name, description, focused) of acc and what lies below it,
    tables not entered (their cells are read through the table)."""
    out = []
    stack = [(acc, depth)]
    while stack and len(out) < limit:
        node, d = stack.pop()
        if node is None:
            continue
        try:
            role = node.getRoleName()
            state = node.getState()
            out.append({"role": role, "name": node.name, "description": node.description,
                        "focused": state.contains(pyatspi.STATE_FOCUSED),
                        "showing": state.contains(pyatspi.STATE_SHOWING)})
            if role in ("table", "tree table"):
                continue
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            continue
        stack.extend((c, d + 1) for c in reversed(children))
    return out


def table_cells(acc):
    for node in [acc] + [n for n in iter_tree(acc)]:
        if node is not None and node.getRoleName() == "table" and node.name == "Device List":
            table = node.queryTable()
            rows = []
            for r in range(table.nRows):
                rows.append([{"name": table.getAccessibleAt(r, c).name,
                              "description": table.getAccessibleAt(r, c).description}
                             for c in range(table.nColumns)])
            return {"columns": [table.getColumnDescription(c) for c in range(table.nColumns)],
                    "rows": rows}
    return None


def iter_tree(acc):
    stack = [acc]
    while stack:
        node = stack.pop()
        try:
            kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:
            kids = []
        for k in kids:
            if k is not None:
                yield k
                if k.getRoleName() not in ("table",):
                    stack.append(k)


def focused_name(top):
    for node in iter_tree(top):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node.name
        except Exception:
            continue
    return None


def dialog(app, name, open_keys, close_keys, before_close=None):
    """Opens a window from the keyboard, reads its tree, closes it again."""
    key(*open_keys)
    top = window(app, name)
    STEPS.append(f"open {name}: {'found' if top else 'missing'}")
    if top is None:
        FACTS[name] = None
        return
    time.sleep(0.3)
    FACTS[name] = {"role": top.getRoleName(), "tree": walk(top)}
    if before_close:
        before_close(top)
    key(*close_keys)
    gone = window(app, name, timeout=0.5) is None or wait_gone(app, name)
    STEPS.append(f"close {name}: {'closed' if gone else 'still open'}")


def wait_gone(app, name, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if window(app, name, timeout=0.2) is None:
            return True
        time.sleep(0.2)
    return False


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    if app is None:
        print(json.dumps({"error": "the program is not on the accessibility bus"}))
        return 1
    main_window = window(app, "Corvane Utility", timeout=20)
    if main_window is None:
        print(json.dumps({"error": "no main window", "tops": [t.name for t in app]}))
        return 1
    time.sleep(0.5)
    FACTS["main"] = {"role": main_window.getRoleName(), "tree": walk(main_window),
                     "list": table_cells(main_window)}

    key("Down")  # the list has the focus: the second switch
    FACTS["selected focus"] = focused_name(main_window)

    # The password manager, cancelled from the keyboard: the passwords are
    # typed, Tab moves to Cancel, Enter presses it.
    def cancel_by_keyboard(top):
        for text in ("admin", "Secret1", "Secret1"):
            type_text(text)
            key("Tab")
        key("Tab")
        FACTS["password manager focus before Enter"] = focused_name(top)

    dialog(app, "Device Password Manager", ["ctrl+p"], ["Return"], cancel_by_keyboard)
    dialog(app, "Device Settings", ["F2"], ["Tab", "Tab", "space"])
    dialog(app, "Dhcp Refresh", ["ctrl+r"], ["Escape"])
    dialog(app, "Add Device", ["Insert"], ["Escape"])

    def refused_interval(top):
        key("Tab")
        type_text("12")
        key("Return")
        box = window(app, "Error")
        FACTS["message box"] = {"role": box.getRoleName(), "name": box.name,
                                "description": box.description,
                                "tree": walk(box)} if box else None
        key("Escape")

    dialog(app, "Utility Settings", ["ctrl+comma"], ["Escape"], refused_interval)
    dialog(app, "Log", ["ctrl+l"], ["Escape"])
    dialog(app, "Trap", ["ctrl+t"], ["Escape"])
    dialog(app, "About Ostrel Corvane Utility", ["F1"], ["Escape"])
    def press_cancel(top):
        # Enter and Escape do nothing here; Cancel is pressed by its action.
        for node in iter_tree(top):
            if node.getRoleName() == "push button" and node.name == "Cancel":
                node.queryAction().doAction(0)
                time.sleep(0.5)
                return

    dialog(app, "Firmware Upgrade", ["ctrl+u"], [], press_cancel)
    print(json.dumps({"facts": FACTS, "steps": STEPS}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
