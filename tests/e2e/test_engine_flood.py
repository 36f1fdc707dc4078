"""A million datagrams at the utility's ports while corvane-cli watches.

corvane-flood, in the switch namespace, sends valid replies, replies with a
wrong protocol identifier, cut headers and random bytes to the ports P, P + 1
and P + 6 of the workstation. Timer 1 must keep ticking through it, every
tick must show a consistent table, the watch must end in order, and a
discovery afterwards must still find the whole fleet.
"""

import json
import queue
import re
import signal
import sys
import threading
import time
import unittest

import engine_lab

COUNT = 1_000_000
PERIOD_MS = 250
FLOOD_SOURCES = [f"10.9.0.{n}" for n in range(200, 208)]

FLEET = {
    "defaults": {"password": "admin", "trap": engine_lab.WS, "gateway": "10.9.0.254"},
    "switches": [{"ip": "10.9.0.10/24", "count": 20, "system_name": "sw-{n}"}],
}

TICK = re.compile(r"^tick (\d+) rows=(\d+) monitored=(\d+) notalive=(\d+) discovered=(\d+) traps=(\d+)$")


class Flood(unittest.TestCase):
    def test_engine_stays_consistent_and_responsive_under_a_flood(self):
        with engine_lab.WorkLab(FLEET) as work:
            for address in FLOOD_SOURCES:
                work.sw.adapters[0].add_address(f"{address}/24")
            mac = work.sim.state("10.9.0.10")["mac"].replace(":", "")
            work.write_monitor_file([engine_lab.monitor_record("10.9.0.10", mac, work.protocol_id)])

            watch = work.spawn_cli(["watch", "--period-ms", str(PERIOD_MS), "--ticks", "--discover"])
            ticks = queue.Queue()

            def pump():
                for line in watch.stdout:
                    m = TICK.match(line.strip())
                    if m:
                        ticks.put((time.monotonic(), [int(g) for g in m.groups()]))

            errors = []
            threading.Thread(target=pump, daemon=True).start()
            threading.Thread(target=lambda: errors.extend(watch.stderr), daemon=True).start()
            ticks.get(timeout=10)

            argv = [engine_lab.program("corvane-flood"), "--to", engine_lab.WS,
                    "--base-port", str(work.P), "--protocol-id", "%08x" % work.protocol_id,
                    "--count", str(COUNT)]
            for address in FLOOD_SOURCES:
                argv += ["--from", address]
            started = time.monotonic()
            res = work.sw.run(argv, timeout=120)
            ended = time.monotonic()
            self.assertEqual(res.returncode, 0, res.stderr)
            report = json.loads(res.stdout)
            self.assertEqual(report["sent"] + report["failed"], COUNT)
            print(f"flood: {report}", file=sys.stderr)
            flood_seconds = ended - started

            time.sleep(3 * PERIOD_MS / 1000)
            watch.send_signal(signal.SIGTERM)
            self.assertEqual(watch.wait(30), 0, "".join(errors[-20:]))
            stderr = "".join(errors)

            seen = []
            while not ticks.empty():
                seen.append(ticks.get())
            during = [t for t, _ in seen if started <= t <= ended]
            after = [t for t, _ in seen if t > ended]
            # The flood lasts seconds; the timer kept ticking through it.
            if ended - started > 4 * PERIOD_MS / 1000:
                self.assertTrue(during, f"no tick in {ended - started:.1f} s of flood")
            self.assertTrue(after)
            print(f"flood: {len(during)} ticks in {flood_seconds:.1f} s", file=sys.stderr)
            for _, (n, rows, monitored, notalive, discovered, traps) in seen:
                self.assertEqual(rows, monitored + notalive + discovered)
                self.assertEqual(monitored + notalive, 1)
                self.assertLessEqual(discovered, 256)
                self.assertEqual(traps, 0)
            # Valid replies from ever new MACs fill the Discovery List, and each
            # one after that is refused with a message; an equal message within
            # a few seconds is folded, and the number folded printed once at the end.
            self.assertLess(len(stderr.splitlines()), 50, stderr[:2000])
            self.assertEqual(len(re.findall(r"repeated messages? folded", stderr)), 1, stderr[-2000:])
            self.assertRegex(stderr, r"corvane-cli: \d+ repeated messages? folded\n$")

            res = work.cli(["discover", "--wait", "2", "--json"])
            self.assertEqual(res.returncode, 0, res.stderr)
            ips = {r["IP Address"] for r in json.loads(res.stdout)}
            self.assertEqual(ips, set(engine_lab.fleetlib.expanded_ips(FLEET)))


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
