"""corvane-cli set, password and dhcp-refresh against the simulated fleet:
requests the switch accepts, and refusals by the command's checks, the
dialogs' checks, the switch itself and the command line."""

import csv
import fcntl
import io
import json
import os
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

import engine_lab

SUBNET = "10.9.0"
PASSWORD = "admin"

FLEET = {
    "defaults": {"password": PASSWORD, "trap": engine_lab.WS, "gateway": f"{SUBNET}.254"},
    "switches": [
        {"ip": f"{SUBNET}.10/24", "system_name": "plain", "location": "rack 1", "dhcp": 0},
        {"ip": f"{SUBNET}.11/24", "system_name": "red-2", "answer": 12, "interface_version": 2},
        {"ip": f"{SUBNET}.12/24", "system_name": "red-4", "answer": 12, "interface_version": 4},
        {"ip": f"{SUBNET}.13/24", "system_name": "dhcp-4", "interface_version": 4, "dhcp": 1,
         "capabilities": [0x0FE003FF, 0, 0, 0]},
        {"ip": f"{SUBNET}.14/24", "system_name": "static-4", "interface_version": 4, "dhcp": 0,
         "group_interval": 120, "capabilities": [0x0FE003FF, 0, 0, 0]},
        {"ip": f"{SUBNET}.15/24", "system_name": "pw", "interface_version": 2},
        {"ip": f"{SUBNET}.16/24", "system_name": "silent", "silent": True},
        {"ip": f"{SUBNET}.17/24", "system_name": "monitored"},
        {"ip": f"{SUBNET}.18/24", "system_name": "dhcp-4b", "interface_version": 4, "dhcp": 1,
         "capabilities": [0x0FE003FF, 0, 0, 0]},
    ],
}


class SwitchRequests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        # One switch in the Monitor List: its address counts as taken.
        mac = cls.work.sim.state(f"{SUBNET}.17")["mac"].replace(":", "")
        cls.work.write_monitor_file([engine_lab.monitor_record(f"{SUBNET}.17", mac, cls.work.protocol_id)])

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def setUp(self):
        self.work.sim.drain_requests()

    def run_cli(self, args, stdin=f"{PASSWORD}\n", extra=("--password-stdin",)):
        """corvane-cli without a controlling terminal, as from a script."""
        argv = [engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, args[0], "--wait", "1.5",
                *(extra if stdin is not None else ()), *args[1:]]
        return self.work.ws.run(argv, input=stdin, env=self.work.env(), start_new_session=True, timeout=60)

    def set_requests(self):
        return [r for r in self.work.sim.drain_requests() if r["command"] in (3, 7, 14)]

    def test_discover_prints_the_fleet_in_three_formats(self):
        outputs = {}
        for fmt in ("--json", "--csv", None):
            res = self.work.cli(["discover", "--wait", "1.5", *([fmt] if fmt else [])])
            self.assertEqual(res.returncode, 0, res.stderr)
            outputs[fmt] = res.stdout
        rows = json.loads(outputs["--json"])
        states = {s["ip"]: s for s in self.work.sim.command("state")["switches"] if not s.get("silent")}
        by_ip = {r["IP Address"]: r for r in rows}
        self.assertEqual(set(by_ip), set(states))
        for ip, state in states.items():
            with self.subTest(ip=ip):
                expected = engine_lab.expected_cells(state)
                self.assertEqual({k: by_ip[ip][k] for k in expected}, expected)
        self.assertEqual(list(csv.DictReader(io.StringIO(outputs["--csv"], newline=""))), rows)
        text = outputs[None].splitlines()
        self.assertEqual(text[0].split("  ")[0], next(iter(rows[0])))
        self.assertEqual(len(text), len(rows) + 1)

    def test_accepted_settings_reach_the_switch(self):
        res = self.run_cli(["set", f"{SUBNET}.10", "name=lab-1", "location=rack 9", "trap=10.9.0.99"])
        self.assertEqual((res.returncode, res.stderr), (0, "Information: Set successful\n"))
        state = self.work.sim.state(f"{SUBNET}.10")
        self.assertEqual((state["system_name"], state["location"], state["trap"]),
                         ("lab-1", "rack 9", "10.9.0.99"))
        # A Discovery List switch gets the broadcast set request; fields not
        # given keep their values (the address fields are sent as they were).
        (req,) = self.set_requests()[-1:]
        self.assertEqual(req["command"], 3)
        self.assertEqual((state["ip"], state["mask"], state["gateway"]),
                         (f"{SUBNET}.10", "255.255.255.0", f"{SUBNET}.254"))

    def test_red_switch_of_interface_4_gets_the_red_command(self):
        # Its capability words (0x04000339) leave the names greyed.
        res = self.run_cli(["set", f"{SUBNET}.12", "name=red-4b"])
        self.assertEqual((res.returncode, res.stderr),
                         (2, "corvane-cli: name: the dialog has this field disabled for this switch\n"))
        res = self.run_cli(["set", f"{SUBNET}.12", f"gateway={SUBNET}.253"])
        self.assertEqual((res.returncode, res.stderr), (0, "Information: Set successful\n"))
        self.assertEqual([r["command"] for r in self.set_requests()], [14, 14])
        self.assertEqual(self.work.sim.state(f"{SUBNET}.12")["gateway"], f"{SUBNET}.253")

    def test_refusals_send_nothing(self):
        cases = [
            # The command's checks.
            (["set", f"{SUBNET}.11", "name=x"], None,
             "Error: Switch cannot be configured.\nPlease upload firmware and retry.\n"),
            (["password", f"{SUBNET}.11"], "a\nb\nb\n",
             "Error: Switch cannot be configured.\nPlease upload firmware and retry.\n"),
            (["dhcp-refresh", f"{SUBNET}.14"], None, "Error: The device you selected \n DHCP disabled.\n"),
            (["dhcp-refresh", f"{SUBNET}.10"], None, "Error: The device you selected \n DHCP disabled.\n"),
            # The dialogs' checks, in their order.
            (["set", f"{SUBNET}.10", "name=it's"], None, "Error: System Name can't have\n character ''' .\n"),
            (["set", f"{SUBNET}.10", "name=core\nforged line"], None,
             "Error: System Name can't have\ncontrol characters.\n"),
            (["set", f"{SUBNET}.10", "location=rack\r"], None, "Error: Location Name can't have\ncontrol characters.\n"),
            (["set", f"{SUBNET}.10", "location=x"], "\n", "Error: Password must be 1-20 \n characters long.\n"),
            (["set", f"{SUBNET}.10", f"ip={SUBNET}.17"], None, "Error: Duplicate IP address.\n"),
            (["set", f"{SUBNET}.10", f"ip={SUBNET}.254"], None, "Error: Device IP can't same as\nGateway IP.\n"),
            (["set", f"{SUBNET}.14", "group-interval=60"], None,
             "Error: Group interval value must \nbe in range 120~1225 \nand 0 is disable.\n"),
            (["password", f"{SUBNET}.15"], "admin\nnew-one\nnew-two\n", "Error: Confirm password fail\n"),
            (["password", f"{SUBNET}.15"], "admin\n\n\n", "Error: New password must be 1-20 \n characters long.\n"),
        ]
        for args, stdin, message in cases:
            with self.subTest(args=args, stdin=stdin):
                res = self.run_cli(args, stdin=f"{PASSWORD}\n" if stdin is None else stdin)
                self.assertEqual((res.returncode, res.stderr), (1, message))
                self.assertEqual(self.set_requests(), [])

    def test_the_switch_refuses(self):
        res = self.run_cli(["set", f"{SUBNET}.10", "location=x"], stdin="wrong\n")
        self.assertEqual((res.returncode, res.stderr), (1, "Error: Password error\n"))
        # Sent once (broadcast and group copy); no second prompt without a window.
        self.assertEqual(sorted(r["destination"] for r in self.set_requests()),
                         ["239.192.100.200", "255.255.255.255"])
        res = self.run_cli(["set", f"{SUBNET}.10", "name=" + "n" * 20])
        self.assertEqual(res.returncode, 0, res.stderr)
        res = self.run_cli(["set", f"{SUBNET}.16", "name=x"])
        self.assertEqual(res.returncode, 1)

    def test_command_line_errors(self):
        cases = [
            (["set", f"{SUBNET}.10", "colour=red"], "colour=red: expected KEY=VALUE"),
            (["set", f"{SUBNET}.10", "name=a", "name=b"], "name is given twice"),
            (["set", f"{SUBNET}.10", "dhcp=maybe"], "on or off expected"),
            (["set", f"{SUBNET}.10", "gateway=10.9.0"], "not an IPv4 address"),
            (["set", f"{SUBNET}.10", "name=" + "n" * 21], "name: at most 20 characters"),
            (["set", f"{SUBNET}.13", "ip=10.9.0.50"], "ip: the dialog has this field disabled"),
            # Display mode 0 hides the LLDP pair and the system key.
            (["set", f"{SUBNET}.10", "lldp=on"], "lldp: the dialog does not show this field"),
            (["set", "not-a-switch", "name=x"], "not an IP address or a MAC address"),
            (["set", f"{SUBNET}.10"], "KEY=VALUE is required"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                res = self.run_cli(args)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertIn(message, res.stderr)
        self.assertEqual(self.set_requests(), [])

    def test_dhcp_switch_gets_its_fields_back_with_dhcp_off(self):
        # A new address: the switch is searched for there once it acknowledged.
        self.work.sw_adapter.add_address(f"{SUBNET}.58/24")
        mac = self.work.sim.state(f"{SUBNET}.18")["mac"].replace(":", "")
        res = self.run_cli(["set", f"{SUBNET}.18", "dhcp=off", f"ip={SUBNET}.58", "--search", "10"])
        self.assertEqual((res.returncode, res.stderr), (0, "Information: Set successful\n"))
        self.assertEqual(res.stdout, f"{mac} now answers at {SUBNET}.58\n")
        state = self.work.sim.state(f"{SUBNET}.58")
        self.assertEqual((state["ip"], state["dhcp"]), (f"{SUBNET}.58", 0))

    def test_unknown_target_and_mac_target(self):
        res = self.run_cli(["set", f"{SUBNET}.99", "name=x"])
        self.assertEqual((res.returncode, res.stderr), (1, f"corvane-cli: {SUBNET}.99: no such switch in the table\n"))
        mac = self.work.sim.state(f"{SUBNET}.14")["mac"].upper()
        res = self.run_cli(["set", ":".join(mac[i:i + 2] for i in range(0, 12, 2)), "location=by-mac"])
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(self.work.sim.state(f"{SUBNET}.14")["location"], "by-mac")

    def test_password_change_and_dhcp_refresh(self):
        res = self.run_cli(["password", f"{SUBNET}.15"], stdin="admin\nsecond\nsecond\n")
        self.assertEqual((res.returncode, res.stderr), (0, "Information: Set successful\n"))
        res = self.run_cli(["set", f"{SUBNET}.15", "location=after"], stdin="second\n")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.set_requests()
        res = self.run_cli(["dhcp-refresh", f"{SUBNET}.13"])
        self.assertEqual((res.returncode, res.stderr), (0, "Information: Set successful\n"))
        self.assertEqual({(r["command"], r["product_family"], r["interface_version"], r["destination"])
                          for r in self.set_requests()},
                         {(3, 1, 4, "255.255.255.255"), (3, 1, 4, "239.192.100.200")})

    def test_password_sources(self):
        path = os.path.join(self.work.tmp, "pw")
        with open(path, "w") as f:
            f.write(f"{PASSWORD}\r\n")
        res = self.run_cli(["set", f"{SUBNET}.10", "location=file"], extra=("--password-file", path))
        self.assertEqual(res.returncode, 0, res.stderr)
        # No terminal and no other source: nothing is sent.
        res = self.run_cli(["set", f"{SUBNET}.10", "location=none"], stdin=None)
        self.assertEqual(res.returncode, 1)
        self.assertIn("no terminal", res.stderr)
        res = self.run_cli(["password", f"{SUBNET}.15"], stdin="only-one\n")
        self.assertEqual(res.returncode, 1)
        self.assertIn("3 password lines expected, 1 read", res.stderr)
        self.assertEqual(self.work.sim.state(f"{SUBNET}.10")["location"], "file")
        res = self.run_cli(["set", f"{SUBNET}.10", "name=y"], extra=("--password", "x"))
        self.assertEqual(res.returncode, 2)
        # A FIFO that nobody writes to ends the wait after a short while.
        fifo = os.path.join(self.work.tmp, "pw-fifo")
        os.mkfifo(fifo)
        res = self.run_cli(["set", f"{SUBNET}.10", "location=fifo"], extra=("--password-file", fifo))
        self.assertEqual((res.returncode, res.stderr), (1, f"corvane-cli: {fifo}: no program writes to this FIFO\n"))

    def at_the_prompt(self, args, prompt="Password: "):
        """corvane-cli on a terminal of its own (a pty), once it waits at the
        prompt with echo off; returns the process and the pty's master end."""
        master, slave = os.openpty()

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        argv = [engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, args[0], "--wait", "1.5", *args[1:]]
        proc = self.work.ws.spawn(argv, stdin=slave, stdout=slave, stderr=subprocess.PIPE, text=True,
                                  env=self.work.env(), preexec_fn=controlling_terminal)
        os.close(slave)
        shown = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if prompt.encode() in shown and not termios.tcgetattr(master)[3] & termios.ECHO:
                return proc, master
            if select.select([master], [], [], 0.05)[0]:
                shown += os.read(master, 1024)
        proc.kill()
        self.fail(f"no prompt; shown {shown!r}")

    def test_interrupt_at_the_password_prompt_sends_nothing(self):
        stops = [("Ctrl-C", lambda proc, tty: os.write(tty, b"\x03"), 130),
                 ("SIGTERM", lambda proc, tty: proc.send_signal(signal.SIGTERM), 143)]
        for args in (["set", f"{SUBNET}.10", "location=cancelled"], ["password", f"{SUBNET}.15"]):
            for name, stop, code in stops:
                with self.subTest(args=args[0], stop=name):
                    proc, tty = self.at_the_prompt(args, "Password: " if args[0] == "set" else "Original password: ")
                    try:
                        self.work.sim.drain_requests()
                        stop(proc, tty)
                        time.sleep(0.2)
                        # What the operator types next must not be sent.
                        try:
                            os.write(tty, f"{PASSWORD}\n".encode())
                        except OSError:
                            pass
                        self.assertEqual(proc.wait(timeout=20), code)
                        self.assertTrue(termios.tcgetattr(tty)[3] & termios.ECHO, "echo is back on")
                        self.assertEqual(proc.stderr.read(), "")
                    finally:
                        if proc.poll() is None:
                            proc.kill()
                        proc.stderr.close()
                        os.close(tty)
                    time.sleep(0.5)
                    self.assertEqual(self.set_requests(), [])
        self.assertNotEqual(self.work.sim.state(f"{SUBNET}.10")["location"], "cancelled")


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
