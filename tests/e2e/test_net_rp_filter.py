"""A broadcast reply from a switch whose address is in no local subnet (the
switch a broadcast set request exists for) and reverse-path filtering: strict
mode drops it, loose mode passes it when a default route exists, 0 always."""

import socket

import lab
from test_sockets import P, Checks, ProbeProcess, datagrams, reply


def main():
    lab.require_root()
    c = Checks()
    with lab.Lab() as L:
        lan = L.add_lan("lan0")
        ws = L.add_host("ws")
        ws.add_adapter(lan, ["192.168.50.1/24"], name="eth0")
        ws.add_adapter(L.add_lan("uplink"), ["10.70.0.1/16"], name="eth1")
        sw = L.add_host("sw")
        sw.add_adapter(lan, ["172.31.0.9/16"], name="eth0")
        out = sw.socket()
        out.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        out.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, b"eth0")

        probe = ProbeProcess(ws)
        probe.wait_for(lambda e: e["event"] == "ready")
        # (rp_filter, adapter of the default route, replies expected). Strict
        # mode passes the switch only when the default route points back
        # through the adapter it is on; usually it points at the uplink.
        cases = [(0, None, 1), (1, None, 0), (1, "eth1", 0), (1, "eth0", 1), (2, None, 0),
                 (2, "eth1", 1), (2, "eth0", 1)]
        for seq, (mode, route, want) in enumerate(cases, start=1):
            ws.ip("route", "del", "default", check=False)
            if route:
                ws.default_route(dev=route)
            for key in ("all", "eth0", "eth1"):
                ws.sysctl(f"net.ipv4.conf.{key}.rp_filter", mode)
            out.sendto(reply(seq=seq), ("255.255.255.255", P))
            c.eq(f"rp_filter {mode}, default route {route}", len(datagrams(probe, seq)), want)
        c.eq("exit", probe.close(), 0)
    c.done()


if __name__ == "__main__":
    main()
