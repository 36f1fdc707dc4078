"""The window program on a Wayland compositor, in the lab.

Weston runs with its x11 backend inside a private Xvfb (the headless backend
has no seat that a pointer could drag with), all of it inside the
workstation's namespace; the real corvane-utility runs on it with
QT_QPA_PLATFORM=wayland and WAYLAND_DEBUG=client, so the protocol requests
it makes are on its standard error. The test checks that the window maps
with the desktop file's name as its app id, that a drag on the about
dialog's title band (F1, then xdotool's pointer over weston's window) asks
the compositor to move the dialog, and that Qt prints no warning.

Weston places new windows where it likes, so the dialog is found by the
pointer: wherever the pointer enters the dialog's surface, the client is
told the surface-local place, and the two give the dialog's origin.

The picture of the dialog under weston is left in CORVANE_SCREENSHOTS when
that names a folder.
"""

import os
import re
import shutil
import subprocess
import sys
import time

import engine_lab

FLEET = {"switches": [{"ip": "10.9.0.10/24", "password": "admin"}]}
APP_ID = "com.ostrel.CorvaneUtility"
OUTPUT = (1100, 700)  # weston's window inside the 1280 x 800 Xvfb screen
TITLE_BAND = (120, 12)  # inside the about box's title band, clear of its buttons


class Compositor:
    """Xvfb, weston on it, the program on weston, all inside the namespace."""

    def __init__(self, work):
        self.work = work
        self.ws = work.ws
        read, write = os.pipe()
        self.xvfb = self.ws.spawn(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                                   "-screen", "0", "1280x800x24"], pass_fds=(write,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.runtime = os.path.join(work.tmp, "wayland")
        os.makedirs(self.runtime, mode=0o700)
        home = os.path.join(work.tmp, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(work.env(), DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.weston_log = os.path.join(work.tmp, "weston.log")
        with open(self.weston_log, "w") as log:
            self.weston = self.ws.spawn(
                ["weston", "--backend=x11-backend.so", "--socket=wayland-cv",
                 f"--width={OUTPUT[0]}", f"--height={OUTPUT[1]}", "--idle-time=0",
                 "--no-config"], env=self.env, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(self.runtime, "wayland-cv")):
            if time.monotonic() > deadline or self.weston.poll() is not None:
                raise RuntimeError(f"weston did not start: {self.log(self.weston_log)}")
            time.sleep(0.1)
        time.sleep(1.0)  # the shell's own client (panel, background) maps first

    @staticmethod
    def log(path):
        with open(path, errors="replace") as f:
            return f.read()

    def start_program(self):
        self.program = os.path.join(self.work.tmp, "corvane-utility")
        shutil.copy(engine_lab.program("corvane-utility"), self.program)
        self.stderr_path = os.path.join(self.work.tmp, "utility.stderr")
        env = dict(self.env, WAYLAND_DISPLAY="wayland-cv", QT_QPA_PLATFORM="wayland",
                   WAYLAND_DEBUG="client")
        env.pop("DISPLAY")  # Wayland only: no way back to X11
        with open(self.stderr_path, "w") as err:
            self.app = self.ws.spawn([self.program], env=env, stdout=subprocess.DEVNULL, stderr=err)

    def program_log(self):
        return self.log(self.stderr_path)

    def wait_log(self, pattern, timeout=20, start=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            match = re.search(pattern, self.program_log()[start:])
            if match:
                return match
            time.sleep(0.1)
        return None

    def xdotool(self, *args):
        return self.ws.run(["xdotool", *map(str, args)], env=self.env, timeout=20)

    def screenshot(self, path):
        shot = self.ws.run(["import", "-window", "root", "-crop",
                            f"{OUTPUT[0]}x{OUTPUT[1]}+0+0", path], env=self.env)
        return shot.returncode == 0


def toplevels(log):
    """wl_surface id -> xdg_toplevel id, in the order the program made them."""
    surfaces = dict(re.findall(r"xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), "
                               r"wl_surface@(\d+)\)", log))
    return [(surfaces[xdg], top) for xdg, top in
            re.findall(r"xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)", log)
            if xdg in surfaces]


def find_surface(desk, surface, step=90):
    """The screen place of the surface's origin, found by moving the pointer."""
    enter = re.compile(r"wl_pointer@\d+\.enter\(\d+, wl_surface@" + surface +
                       r", ([\d.]+), ([\d.]+)\)")
    for y in range(20, OUTPUT[1], step):
        for x in range(20, OUTPUT[0], step):
            before = len(desk.program_log())
            desk.xdotool("mousemove", x, y)
            time.sleep(0.05)
            match = enter.search(desk.program_log()[before:])
            if match:
                return x - round(float(match.group(1))), y - round(float(match.group(2)))
    return None


def main():
    missing = [t for t in ("weston", "Xvfb", "xdotool", "import") if not shutil.which(t)]
    if missing:
        print(f"skip: {', '.join(missing)} missing (scripts/setup installs them)")
        return 77
    failures = []

    def check(what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
        if not ok:
            failures.append(what)

    with engine_lab.WorkLab(FLEET) as work:
        desk = Compositor(work)
        try:
            desk.start_program()
            app_id = desk.wait_log(r"xdg_toplevel@\d+\.set_app_id\(\"([^\"]*)\"\)")
            check("the window maps with the desktop file's name as app id",
                  app_id is not None and app_id.group(1) == APP_ID,
                  app_id.group(1) if app_id else desk.program_log()[-2000:])
            time.sleep(1.5)  # mapped, painted, the engine started
            # Keyboard focus follows the pointer into weston's X window.
            desk.xdotool("mousemove", OUTPUT[0] // 2, OUTPUT[1] // 2)
            shown = len(toplevels(desk.program_log()))
            desk.xdotool("key", "F1")
            deadline = time.monotonic() + 10
            while len(toplevels(desk.program_log())) <= shown and time.monotonic() < deadline:
                time.sleep(0.1)
            tops = toplevels(desk.program_log())
            check("F1 opens the about box as a window of its own", len(tops) > shown, str(tops))
            if len(tops) > shown:
                time.sleep(1.0)
                surface, toplevel = tops[-1]
                origin = find_surface(desk, surface)
                check("the pointer finds the about box", origin is not None)
                folder = os.environ.get("CORVANE_SCREENSHOTS")
                if folder and os.path.isdir(folder):
                    desk.screenshot(os.path.join(folder, "mode0_about_under_weston.png"))
                if origin:
                    start = len(desk.program_log())
                    x, y = origin[0] + TITLE_BAND[0], origin[1] + TITLE_BAND[1]
                    desk.xdotool("mousemove", x, y)
                    time.sleep(0.2)
                    desk.xdotool("mousedown", "1")
                    time.sleep(0.2)
                    desk.xdotool("mousemove", x + 80, y + 60)
                    time.sleep(0.3)
                    desk.xdotool("mouseup", "1")
                    moved = desk.wait_log(r"xdg_toplevel@" + toplevel + r"\.move\(wl_seat@\d+, \d+\)",
                                          timeout=5, start=start)
                    check("a drag on the title band asks the compositor to move the dialog",
                          moved is not None, desk.program_log()[start:][-1500:])
                desk.xdotool("key", "Escape")
            warnings = [line for line in desk.program_log().splitlines()
                        if line.strip() and not line.startswith("[") and not line.startswith(" ")]
            check("Qt prints no warning", not warnings, "\n".join(warnings[:10]))
            check("weston ran to the end", desk.weston.poll() is None,
                  desk.log(desk.weston_log)[-1500:])
        finally:
            for proc in (getattr(desk, "app", None), desk.weston, desk.xvfb):
                if proc is not None and proc.poll() is None:
                    proc.terminate()
                    try:
                        proc.wait(10)
                    except subprocess.TimeoutExpired:
                        proc.kill()
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} of the checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
