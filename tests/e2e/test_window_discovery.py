"""The window program in the lab, driven like an operator with xdotool.

The real corvane-utility runs under its own Xvfb inside the workstation's
namespace, from a program folder of its own (a copy of the program beside a
cfg/ with define.ecf and a monitor.cfg). Its Discovery button finds the
simulated switches; two of them are moved into the Monitor List by their
Monitor boxes, Monitor Save writes them to monitor.cfg, and a restart loads
them back, which its polls show. A second start while the first runs ends
with exit code 1 and opens no second window.

Clicks use window coordinates of the fixed layout (781 x 541).
"""

import os
import shutil
import subprocess
import sys
import time

import engine_lab
import fleet as fleetlib

SUBNET = "10.9.0"
DISCOVERY = (40, 466)     # button 1007, left end of the strip
MONITOR_SAVE = (80, 212)  # sidebar item 5619 under the open File folder
CLOSE = (761, 23)         # button 1009 in the title band
MONITOR_BOX_X = 193       # column 0 of the list
FIRST_ROW_Y = 98          # row 0 below the header; rows are 21 pixels apart


def fleet():
    return {"defaults": {"password": "admin", "trap": engine_lab.WS, "gateway": f"{SUBNET}.254"},
            "switches": [dict(ip=f"{SUBNET}.10/24", count=5, system_name="edge-{n}",
                              interface_version=4, dhcp=1)]}


class Desk:
    """Xvfb and the program inside the workstation namespace."""

    def __init__(self, work):
        self.work = work
        # The program finds cfg/ (made by the lab) beside itself.
        self.program = os.path.join(work.tmp, "corvane-utility")
        shutil.copy(engine_lab.program("corvane-utility"), self.program)
        read, write = os.pipe()
        self.xvfb = work.ws.spawn(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                                   "-screen", "0", "1024x768x24"], pass_fds=(write,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        home = os.path.join(work.tmp, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(work.env(), DISPLAY=self.display, QT_QPA_PLATFORM="xcb", HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"))

    def start(self):
        return self.work.ws.spawn([self.program], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)

    def xdotool(self, *args, timeout=20):
        return self.work.ws.run(["xdotool", *map(str, args)], env=self.env, timeout=timeout)

    def window(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            res = self.xdotool("search", "--onlyvisible", "--name", "^Corvane Utility$")
            ids = res.stdout.split()
            if ids:
                return ids
            time.sleep(0.2)
        return []

    def click(self, wid, at):
        self.xdotool("mousemove", "--window", wid, at[0], at[1])
        time.sleep(0.1)
        self.xdotool("click", "1")
        time.sleep(0.3)


def main():
    failures = []

    def check(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
        if not ok:
            failures.append(what)

    with engine_lab.WorkLab(fleet()) as work:
        states = {s["ip"]: s for s in work.sim.command("state")["switches"]}
        macs = {s["mac"].replace(":", "").lower(): ip for ip, s in states.items()}
        first = f"{SUBNET}.10"
        work.write_monitor_file([engine_lab.monitor_record(
            first, states[first]["mac"].replace(":", "").lower(), work.protocol_id)])
        desk = Desk(work)

        app = desk.start()
        ids = desk.window()
        check("the window appears", len(ids) == 1, ids)
        if not ids:
            app.kill()
            print(app.stderr.read(), file=sys.stderr)
            return 1
        wid = ids[0]

        second = desk.start()
        code = second.wait(20)
        check("a second start ends with exit code 1", code == 1, code)
        check("and shows no window", len(desk.window(2)) == 1)

        work.sim.drain_requests()
        desk.click(wid, DISCOVERY)
        time.sleep(2)
        discoveries = [r for r in work.sim.drain_requests() if r["command"] == 1]
        check("Discovery sends the discovery request", len(discoveries) >= 1, discoveries)

        # Rows 1 and 2 are two discovered switches (row 0 is from monitor.cfg).
        for row in (1, 2):
            desk.click(wid, (MONITOR_BOX_X, FIRST_ROW_Y + 21 * row))
        desk.click(wid, MONITOR_SAVE)
        with open(os.path.join(work.cfg, "monitor.cfg"), "rb") as f:
            saved = f.read()
        records = [saved[i:i + 340] for i in range(0, len(saved), 340)]
        check("Monitor Save writes three records", len(saved) == 3 * 340, len(saved))
        pairs = [(r[109:129].split(b"\0")[0].decode(), r[4:20].split(b"\0")[0].decode())
                 for r in records]
        check("the first is the loaded switch", pairs[:1] == [(first, pairs[0][1])], pairs)
        check("the others are discovered switches with their own MAC",
              len(pairs) == 3 and all(macs.get(mac) == ip for ip, mac in pairs[1:])
              and len({ip for ip, _ in pairs}) == 3, pairs)
        check("no password in the file", all(r[189:210] == bytes(21) for r in records))

        desk.click(wid, CLOSE)
        code = app.wait(20)
        check("the close button ends the program", code == 0, code)

        work.sim.drain_requests()
        again = desk.start()
        check("the restarted window appears", len(desk.window()) == 1)
        time.sleep(2)
        polled = {r["destination"] for r in work.sim.drain_requests() if r["command"] == 5}
        expected = {ip for ip, _ in pairs}
        check("the restart loads monitor.cfg back: its switches are polled",
              expected <= polled, (sorted(expected), sorted(polled)))
        again.terminate()
        again.wait(20)
        desk.xvfb.terminate()
        desk.xvfb.wait(10)

    if failures:
        print(f"{len(failures)} failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
