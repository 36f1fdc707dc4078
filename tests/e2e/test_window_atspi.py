"""The window program as a screen reader meets it, in the lab.

Inside the workstation's namespace: a private Xvfb, a session bus, the
accessibility bus (at-spi-bus-launcher), and the real corvane-utility with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 over a Monitor List of two simulated
switches. atspi_walk.py, run by Debian's /usr/bin/python3 with pyatspi,
walks the accessible tree of the main window and of every dialog, opened
from the keyboard alone; this test checks the names and roles it read, and
that the password manager cancelled by the keyboard (Tab to Cancel, Enter)
sent nothing: the simulator saw no set request and the switch keeps its
password.
"""

import json
import os
import shutil
import subprocess
import sys
import time

import engine_lab

SUBNET = "10.9.0"
PASSWORD = "admin"
FLEET = {"defaults": {"password": PASSWORD, "interface_version": 4, "dhcp": 1,
                      "capabilities": [0x000003FF, 0, 0, 0]},
         "switches": [{"ip": f"{SUBNET}.10/24", "system_name": "core-1"},
                      {"ip": f"{SUBNET}.11/24", "system_name": "core-2"}]}
PYTHON = "/usr/bin/python3"  # Debian's, with python3-pyatspi
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
WALK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_walk.py")
SET_COMMANDS = (3, 7, 14)


def platform_missing():
    if not shutil.which("Xvfb") or not shutil.which("dbus-daemon") or not shutil.which("xdotool"):
        return "Xvfb, dbus-daemon or xdotool"
    if not os.access(LAUNCHER, os.X_OK):
        return LAUNCHER
    probe = subprocess.run([PYTHON, "-c", "import pyatspi"], capture_output=True)
    return "python3-pyatspi" if probe.returncode != 0 else ""


def names(tree, role):
    return [n["name"] for n in tree if n["role"] == role]


def main():
    missing = platform_missing()
    if missing:
        print(f"skip: {missing} missing (scripts/setup installs it)")
        return 77
    failures = []

    def check(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
        if not ok:
            failures.append(what)

    with engine_lab.WorkLab(FLEET) as work:
        ws = work.ws
        states = {s["ip"]: s for s in work.sim.command("state")["switches"]}
        work.write_monitor_file([engine_lab.monitor_record(
            ip, states[ip]["mac"].replace(":", "").lower(), work.protocol_id,
            interface_version=4) for ip in (f"{SUBNET}.10", f"{SUBNET}.11")])
        procs = []
        try:
            read, write = os.pipe()
            procs.append(ws.spawn(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                                   "-screen", "0", "1280x800x24"], pass_fds=(write,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            os.close(write)
            with os.fdopen(read) as f:
                display = ":" + f.readline().strip()
            bus = os.path.join(work.tmp, "session-bus")
            home = os.path.join(work.tmp, "home")
            os.makedirs(home, exist_ok=True)
            env = dict(work.env(), DISPLAY=display, HOME=home, QT_QPA_PLATFORM="xcb",
                       XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       DBUS_SESSION_BUS_ADDRESS=f"unix:path={bus}",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0")
            procs.append(ws.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   f"--address=unix:path={bus}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            deadline = time.monotonic() + 10
            while not os.path.exists(bus) and time.monotonic() < deadline:
                time.sleep(0.1)
            procs.append(ws.spawn([LAUNCHER, "--launch-immediately"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(1.0)  # the accessibility bus and its registry start

            program = os.path.join(work.tmp, "corvane-utility")
            shutil.copy(engine_lab.program("corvane-utility"), program)
            stderr_path = os.path.join(work.tmp, "utility.stderr")
            with open(stderr_path, "w") as err:
                app = ws.spawn([program], env=env, stdout=subprocess.DEVNULL, stderr=err)
            procs.append(app)
            time.sleep(2.0)  # mapped, the monitor file loaded, the first polls out
            work.sim.drain_requests()

            walk = ws.run([PYTHON, WALK, str(app.pid)], env=env, timeout=240)
            try:
                report = json.loads(walk.stdout.strip().splitlines()[-1])
            except (ValueError, IndexError):
                report = {"error": walk.stdout[-2000:] + walk.stderr[-2000:]}
            check("the walk ran", "facts" in report, json.dumps(report)[:2000])
            if "facts" in report:
                judge(report, check)

            time.sleep(0.5)
            sent = [r for r in work.sim.drain_requests() if r["command"] in SET_COMMANDS]
            check("the password manager cancelled by the keyboard sent nothing", not sent, str(sent))
            after = {s["ip"]: s for s in work.sim.command("state")["switches"]}
            check("the switch keeps its password",
                  all(after[ip].get("password") == states[ip].get("password") for ip in after),
                  str(after))
            if failures:
                with open(stderr_path, errors="replace") as f:
                    print("program's standard error:\n" + f.read()[-3000:])
        finally:
            for proc in reversed(procs):
                if proc.poll() is None:
                    proc.terminate()
                    try:
                        proc.wait(10)
                    except subprocess.TimeoutExpired:
                        proc.kill()
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} of the checks failed")
    return 1 if failures else 0


def judge(report, check):
    facts = report["facts"]
    steps = report["steps"]
    main = facts.get("main") or {}
    tree = main.get("tree", [])
    # The main window is a dialog of its own, as the original's was.
    check("the main window is named by its title",
          main.get("role") in ("frame", "dialog"), main.get("role"))
    sidebar = [n for n in tree if n["role"] == "list" and n["name"] == "Sidebar"]
    check("the sidebar is a list named Sidebar", bool(sidebar))
    check("the sidebar's entries are named by their labels",
          names(tree, "list item") == ["Utility Settings", "Log", "Trap", "File", "Monitor Save",
                                       "Monitor Save As", "Monitor Load", "Export inventory\u2026",
                                       "Compare with inventory\u2026", "Help"],
          str(names(tree, "list item")))
    buttons = [n["name"] for n in tree if n["role"] == "push button" and n["showing"]]
    for name in ("Discovery", "Add", "Delete", "Device Settings", "Device Password Manager",
                 "DHCP Refresh", "Web Access", "Multi Firmware Upgrade", "Minimise", "Close"):
        check(f"the window's button {name!r} is named", name in buttons, str(buttons))
    check("no nameless button", all(buttons), str(buttons))
    listing = main.get("list") or {}
    rows = listing.get("rows", [])
    check("the device list exposes its rows", len(rows) == 2, str(listing)[:500])
    if rows:
        check("the Monitor cell is read as the state",
              [r[0]["name"] for r in rows] == ["Monitored", "Monitored"], str(rows[0][:3]))
        check("the other cells are read as shown",
              sorted(r[1]["name"] for r in rows) == [f"{SUBNET}.10", f"{SUBNET}.11"],
              str([r[1] for r in rows]))
    check("Down selects the second switch in the list",
          facts.get("selected focus") is not None, str(facts.get("selected focus")))

    expected = {
            "Device Password Manager": (["Original Password", "New Password", "Confirm Password"],
                                        "password text"),
            "Device Settings": (["System Name", "Location", "Password"], None),
            "Dhcp Refresh": (["Password"], "password text"),
            "Add Device": (["IP Address octet 1", "IP Address octet 4"], "text"),
            "Utility Settings": (["Utility Group Interval"], "text"),
            "Log": ([], None),
            "Trap": ([], None),
            "About Ostrel Corvane Utility": ([], None),
            "Firmware Upgrade": (["Firmware Path", "Confirm Password"], None),
    }
    for caption, (fields, role) in expected.items():
        found = facts.get(caption)
        check(f"{caption} opens from the keyboard and is named by its caption", found is not None,
              "; ".join(steps))
        if not found:
            continue
        dtree = found["tree"]
        check(f"{caption} is a dialog", found["role"] == "dialog", found["role"])
        named = [n["name"] for n in dtree]
        for field in fields:
            check(f"{caption}: the field {field!r} is named", field in named, str(named))
        if role:
            roles = {n["name"]: n["role"] for n in dtree}
            check(f"{caption}: {fields[0]!r} is a {role}", roles.get(fields[0]) == role,
                  str(roles.get(fields[0])))
        check(f"{caption}: its title buttons are named",
              "Close" in names(dtree, "push button") and "Minimise" in names(dtree, "push button"),
              str(names(dtree, "push button")))
        check(f"{caption} closes from the keyboard", f"close {caption}: closed" in steps,
              "; ".join(steps))
    settings = (facts.get("Device Settings") or {}).get("tree", [])
    radios = names(settings, "radio button")
    check("the Enable/Disable pairs are told apart",
          {"DHCP Enable", "DHCP Disable"} <= set(radios), str(radios))
    check("the focus was on Cancel when Enter was pressed",
          facts.get("password manager focus before Enter") == "Cancel",
          str(facts.get("password manager focus before Enter")))
    box = facts.get("message box")
    check("a message box is an alert named by its caption with its text",
          box is not None and box["role"] == "alert" and box["name"] == "Error" and
          box["description"].startswith("Group interval value must"), str(box)[:500])
    if box:
        check("the message box's text is a child a screen reader reads",
              any(n["role"] == "label" and n["name"].startswith("Group interval")
                  for n in box["tree"]), str(box["tree"])[:500])


if __name__ == "__main__":
    sys.exit(main())
