"""Configuring switches through the real window, driven with xdotool under
Xvfb in the lab: Device Settings with a wrong password, the switch's
"Password error", the dialog opened again from the switch's record, then the
right password; the same re-run for the password manager and the DHCP
refresh prompt; and a Discovery List switch that answers both copies of a
request, with one "Set successful" each time.

Messages are read back from the message box's picture with tesseract, field
texts through the clipboard (xclip). Coordinates are those of the fixed
layouts: the main window (781 x 541), the Device Settings dialog of display
mode 0 (eleven rows of 28 pixels from y 40) and the message box (304 x 154).
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

import engine_lab
import test_window_discovery as window_lab

SUBNET = "10.9.0"
PASSWORD = "admin"
MONITORED, DISCOVERED = f"{SUBNET}.10", f"{SUBNET}.11"

FLEET = {
    "defaults": {"password": PASSWORD, "trap": engine_lab.WS, "gateway": f"{SUBNET}.254"},
    "switches": [
        # DHCP on and interface version 4 for DHCP Refresh; version 4 has no
        # default capability words, so the fleet gives them.
        {"ip": f"{MONITORED}/24", "system_name": "mon", "location": "rack 1", "interface_version": 4,
         "dhcp": 1, "capabilities": [0x000003FF, 0, 0, 0]},
        {"ip": f"{DISCOVERED}/24", "system_name": "disc", "location": "hall"},
    ],
}

DEVICE_SETTINGS = (274, 466)  # buttons 1000, 1001 and 1003
PASSWORD_MANAGER = (407, 466)
DHCP_REFRESH = (534, 466)
IP_CELL_X = 268               # the IP Address column, clear of the Monitor box
MONITORED_ROW, DISCOVERED_ROW = 0, 1  # monitor.cfg first, then the discovered switch

FIELD_X = 200
MAC, SYSTEM_NAME, LOCATION, PASSWORD_ROW = 2, 5, 6, 10
BOX_OK = (251, 134)
BOX_TEXT = "250x90+50+30"  # right of the icon, below the title band
DIALOG, ERROR, INFORMATION = "Utility Settings", "Error", "Information"


def next_requests(sim, commands, n, timeout=10):
    """The next n requests of these commands; polls and the rest go by meanwhile."""
    out, deadline = [], time.monotonic() + timeout
    while len(out) < n and time.monotonic() < deadline:
        out += [r for r in sim.requests(1, timeout=max(0.05, deadline - time.monotonic()))
                if r["command"] in commands]
    return out


def row_at(row):
    return 40 + 28 * row + 12


class Screen(window_lab.Desk):
    """The operator's side: windows by title, fields, message texts."""

    def start(self):
        # Into a file: a pipe nobody reads would stall the program once full.
        self.stderr_path = os.path.join(self.work.tmp, "utility.stderr")
        with open(self.stderr_path, "w") as err:
            return self.work.ws.spawn([self.program], env=self.env, stdout=subprocess.DEVNULL, stderr=err)

    def program_output(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def visible(self, title):
        res = self.xdotool("search", "--onlyvisible", "--name", f"^{title}$")
        return res.stdout.split()

    def wait_window(self, title, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.visible(title)
            if ids:
                time.sleep(0.2)  # mapped before its first paint
                return ids
            time.sleep(0.1)
        return []

    def size(self, wid):
        out = self.xdotool("getwindowgeometry", "--shell", wid).stdout
        values = dict(line.split("=") for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def field_text(self, wid, row):
        self.click(wid, (FIELD_X, row_at(row)))
        self.xdotool("key", "ctrl+a", "ctrl+c")
        return self.work.ws.run(["xclip", "-o", "-selection", "clipboard"], env=self.env).stdout

    def value_text(self, wid, row):
        """A read-only value takes no focus: a double click selects it into
        X's primary selection instead (the values read so are one word)."""
        self.xdotool("mousemove", "--window", wid, FIELD_X, row_at(row))
        time.sleep(0.1)
        self.xdotool("click", "--repeat", "2", "1")
        time.sleep(0.3)
        return self.work.ws.run(["xclip", "-o", "-selection", "primary"], env=self.env).stdout

    def type_into(self, wid, row, text):
        self.click(wid, (FIELD_X, row_at(row)))
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "20", text)

    def press_ok(self, wid):
        # OK is 76 x 24 at (width - 176, height - 36) in every dialog.
        width, height = self.size(wid)
        self.click(wid, (width - 176 + 38, height - 36 + 12))

    def box_text(self, wid):
        shot = self.work.ws.run(["import", "-window", wid, "png:-"], env=self.env, text=False)
        big = subprocess.run(["convert", "png:-", "-crop", BOX_TEXT,
                              "-resize", "300%", "png:-"], input=shot.stdout, capture_output=True)
        ocr = subprocess.run(["tesseract", "stdin", "stdout", "--psm", "6"], input=big.stdout,
                             capture_output=True)
        return " ".join(ocr.stdout.decode(errors="replace").split())

    def close_everything(self):
        """Closes every box and dialog by its close button (a failed step leaves them)."""
        for _ in range(6):
            ids = [w for t in (ERROR, INFORMATION, DIALOG) for w in self.visible(t)]
            if not ids:
                return
            width, _ = self.size(ids[0])
            self.click(ids[0], (width - 16, 11))


class ConfigureThroughTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [t for t in ("xdotool", "xclip", "tesseract", "import", "convert") if not shutil.which(t)]
        if missing:
            raise RuntimeError(f"missing {', '.join(missing)}: run scripts/setup")
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        try:
            cls.states = {s["ip"]: s for s in cls.work.sim.command("state")["switches"]}
            cls.macs = {ip: s["mac"].replace(":", "").lower() for ip, s in cls.states.items()}
            cls.work.write_monitor_file([engine_lab.monitor_record(
                MONITORED, cls.macs[MONITORED], cls.work.protocol_id)])
            cls.screen = Screen(cls.work)
            cls.app = cls.screen.start()
            ids = cls.screen.window()
            if len(ids) != 1:
                raise RuntimeError(f"main window: {ids} {cls.screen.program_output()}")
            cls.main = ids[0]
            cls.work.sim.drain_requests()
            cls.screen.click(cls.main, window_lab.DISCOVERY)
            answered = {r["destination"] for r in next_requests(cls.work.sim, (1,), 2)}
            if len(answered) != 2:
                raise RuntimeError(f"discovery not sent by broadcast and multicast: {answered}")
            time.sleep(0.5)  # the replies' way into the table
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        app = getattr(cls, "app", None)
        try:
            if app and app.poll() is None:
                app.terminate()
                app.wait(20)
        finally:
            cls.work.__exit__(None, None, None)

    def setUp(self):
        self.work.sim.drain_requests()

    def tearDown(self):
        self.screen.close_everything()

    def open_settings(self, row, button=DEVICE_SETTINGS):
        self.screen.click(self.main, (IP_CELL_X, window_lab.FIRST_ROW_Y + 21 * row))
        self.screen.click(self.main, button)
        (dialog,) = self.screen.wait_window(DIALOG)
        return dialog

    def set_requests(self, n, timeout=10):
        return next_requests(self.work.sim, (3, 7, 14), n, timeout)

    def send(self, dialog, password, **fields):
        for row, text in fields.items():
            self.screen.type_into(dialog, {"name": SYSTEM_NAME, "location": LOCATION}[row], text)
        self.screen.type_into(dialog, PASSWORD_ROW, password)
        self.screen.press_ok(dialog)

    def expect_one_box(self, title, text):
        """The box appears with the text; once closed, no further box follows."""
        (box,) = self.screen.wait_window(title)
        self.assertEqual(self.screen.visible(DIALOG), [], "the dialog closed on OK")
        self.assertEqual(self.screen.box_text(box), text)
        self.screen.click(box, BOX_OK)
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            self.assertEqual(self.screen.visible(ERROR) + self.screen.visible(INFORMATION), [])
            time.sleep(0.1)

    def test_wrong_password_opens_the_dialog_again_then_the_right_one_sets(self):
        dialog = self.open_settings(MONITORED_ROW)
        self.assertEqual(self.screen.value_text(dialog, MAC), self.macs[MONITORED])
        self.assertEqual(self.screen.field_text(dialog, SYSTEM_NAME), "mon")
        self.send(dialog, "wrong", name="typed-name")
        (req,) = self.set_requests(1)
        self.assertEqual((req["command"], req["destination"], req["source"].split(":")[0], req["replies"]),
                         (7, MONITORED, engine_lab.WS, 1))

        (box,) = self.screen.wait_window(ERROR)
        self.assertEqual(self.screen.visible(DIALOG), [])
        self.assertEqual(self.screen.box_text(box), "Password error")
        self.screen.click(box, BOX_OK)
        # Opened again for the selected row from the record: the typed name is gone.
        (dialog,) = self.screen.wait_window(DIALOG)
        self.assertEqual([self.screen.field_text(dialog, r) for r in (SYSTEM_NAME, LOCATION)],
                         ["mon", "rack 1"])
        self.assertEqual(self.screen.value_text(dialog, MAC), self.macs[MONITORED])
        self.assertEqual(self.work.sim.state(MONITORED)["system_name"], "mon")

        self.send(dialog, PASSWORD, location="rack 9")
        (req,) = self.set_requests(1)
        self.assertEqual((req["command"], req["destination"]), (7, MONITORED))
        self.expect_one_box(INFORMATION, "Set successful")
        self.assertEqual(self.screen.visible(DIALOG), [])
        state = self.work.sim.state(MONITORED)
        self.assertEqual((state["system_name"], state["location"]), ("mon", "rack 9"))

    def test_wrong_password_opens_password_manager_and_dhcp_refresh_again(self):
        # (button, dialog size, password fields at x 245 by their y, the request's
        # family and interface version); Enter is OK.
        cases = [(PASSWORD_MANAGER, (340, 184), {54: "wrong", 86: "new-one", 118: "new-one"}, (0, 0)),
                 (DHCP_REFRESH, (320, 120), {56: "wrong"}, (1, 4))]
        for button, size, fields, header in cases:
            with self.subTest(button=button):
                dialog = self.open_settings(MONITORED_ROW, button)
                self.assertEqual(self.screen.size(dialog), size)
                for y, text in fields.items():
                    self.screen.click(dialog, (245, y))
                    self.screen.xdotool("type", "--delay", "20", text)
                self.screen.xdotool("key", "Return")
                (req,) = self.set_requests(1)
                self.assertEqual((req["command"], req["destination"], req["product_family"],
                                  req["interface_version"]), (7, MONITORED, *header))
                (box,) = self.screen.wait_window(ERROR)
                self.assertEqual(self.screen.box_text(box), "Password error")
                self.screen.click(box, BOX_OK)
                (dialog,) = self.screen.wait_window(DIALOG)
                self.assertEqual(self.screen.size(dialog), size)
                self.screen.close_everything()
                self.assertEqual(self.set_requests(1, timeout=0.5), [])
        self.assertEqual(self.work.sim.state(MONITORED)["password_length"], len(PASSWORD))

    def test_discovery_list_switch_answers_both_copies_and_success_shows_once(self):
        sequences = []
        for name, location in (("disc-set", "hall"), ("disc-set", "hall 2")):
            dialog = self.open_settings(DISCOVERED_ROW)
            self.assertEqual(self.screen.value_text(dialog, MAC), self.macs[DISCOVERED])
            self.send(dialog, PASSWORD, name=name, location=location)
            copies = self.set_requests(2)
            self.assertEqual(sorted((r["command"], r["destination"]) for r in copies),
                             [(3, self.work.sim.ready["group"]), (3, "255.255.255.255")])
            self.assertEqual([r["replies"] for r in copies], [1, 1])
            self.assertEqual(len({r["sequence"] for r in copies}), 1)
            sequences.append(copies[0]["sequence"])
            self.expect_one_box(INFORMATION, "Set successful")
            state = self.work.sim.state(DISCOVERED)
            self.assertEqual((state["system_name"], state["location"]), (name, location))
        # The first acknowledgement advanced the sequence number, its twin did not.
        self.assertEqual(sequences[1], sequences[0] + 1)


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
