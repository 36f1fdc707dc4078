"""The adapter thread on a real workstation: mask changes, vanished addresses
and renamed adapters are taken within one 5 s cycle."""

import time

import lab
from test_sockets import P, Checks, ProbeProcess, drain, listener


def wait_table(probe, pred, timeout=7.0):
    deadline = time.monotonic() + timeout
    while True:
        t = probe.table()
        if pred(t) or time.monotonic() > deadline:
            return t
        time.sleep(0.5)


def main():
    lab.require_root()
    c = Checks()
    with lab.Lab() as L:
        lan = L.add_lan("lan0")
        ws = L.add_host("ws")
        eth0 = ws.add_adapter(lan, ["192.168.50.1/24"], name="eth0")
        sw = L.add_host("sw")
        sw.add_adapter(lan, ["192.168.50.20/24"], name="eth0")
        at = listener(sw, P + 2)

        probe = ProbeProcess(ws)
        probe.wait_for(lambda e: e["event"] == "ready")
        before = probe.table()[0]["addresses"][0]

        eth0.set_mask("192.168.50.1", 16)
        t = wait_table(probe, lambda t: t and t[0]["addresses"][0]["mask"] == "255.255.0.0")
        after = t[0]["addresses"][0]
        c.eq("mask taken", after["mask"], "255.255.0.0")
        c.eq("sockets kept", after["sockets"], before["sockets"])

        eth0.add_address("192.168.50.2/16")
        t = wait_table(probe, lambda t: len(t[0]["addresses"]) == 2)
        c.eq("second address, same adapter", [a["address"] for a in t[0]["addresses"]],
             ["192.168.50.1", "192.168.50.2"])
        probe.command("broadcast")
        c.eq("broadcast leaves once", [a[0] for _, a in drain(at)], ["192.168.50.1"])

        eth0.rename("lan7")
        t = wait_table(probe, lambda t: t and t[0]["name"] == "lan7")
        c.eq("renamed adapter", [a["name"] for a in t], ["lan7"])
        c.eq("renamed adapter has new sockets",
             set(t[0]["addresses"][0]["sockets"]) & set(after["sockets"]), set())
        probe.command("unicast 192.168.50.20")
        c.eq("renamed adapter sends", len(drain(at)), 2)

        ws.ip("addr", "flush", "dev", "lan7")
        t = wait_table(probe, lambda t: not t)
        c.eq("table empty once the addresses are gone", t, [])
        probe.command("unicast 192.168.50.20 Configuration")
        c.eq("no address", [b["text"] for b in probe.take("box")],
             ["Please make sure your computer has an IP address."])
        c.eq("exit", probe.close(), 0)
    c.done()


if __name__ == "__main__":
    main()
