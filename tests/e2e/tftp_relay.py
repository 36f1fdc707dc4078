#!/usr/bin/env python3
"""A TFTP relay that stands in for the network between the workstation and a
real TFTP server, for faults this kernel cannot inject (it has no netem). It
runs in the switch's namespace on the switch's address, port 69, and relays
to a server on 127.0.0.1:69 there, mirroring every server port the server
answers from with a port of its own, so that the client sees what it would
see from the server itself.

    tftp_relay.py --listen IP [--drop-final-ack] [--duplicate-request SEC]
                  [--ack-delay-ms MS] [--drop-data PCT] [--drop-acks PCT]
                  [--duplicate-acks PCT] [--error-at BLOCK --error-text TEXT]
                  [--stray-at BLOCK] [--seed N]

--drop-final-ack        drops the server's acknowledgements of the final
                        (short) data block, and only those
--duplicate-request SEC repeats the first write request SEC seconds later,
                        as a network that duplicates a datagram would
--ack-delay-ms MS       holds every datagram from the server that long
--drop-data PCT         drops that share of the client's data blocks
--drop-acks PCT         drops that share of the server's acknowledgements
--duplicate-acks PCT    sends that share of the server's acknowledgements twice
--error-at BLOCK        answers the client's data block BLOCK with an error
                        datagram (code 3, --error-text) from the server's port,
                        as a server whose disk is full does
--stray-at BLOCK        after the server's acknowledgement of BLOCK, sends the
                        client the same acknowledgement from a port of no
                        transfer
--seed N                seed of the random drops and duplicates

Every event is printed as one line for the test to read, after the time of
the system's monotonic clock: "ready", "wrq", "duplicate", "dropped BLOCK",
"server-port PORT mirror PORT", "to-stray PORT OPCODE CODE", for every error
datagram of the client "to-server PORT 5 CODE", for every data block passed
on "data BLOCK", and "dropped-data BLOCK", "dropped-ack BLOCK", "duplicated
BLOCK", "injected-error BLOCK", "stray-sent PORT", "stray-got OPCODE CODE".
"""

import argparse
import random
import select
import socket
import sys
import time

SERVER = "127.0.0.1"


def log(*words):
    print(f"{time.monotonic():.6f}", *words, flush=True)


class Relay:
    def __init__(self, args):
        self.args = args
        self.listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.listen.bind((args.listen, 69))
        self.client = None
        self.upstream = None       # our side towards the server, one per client
        self.duplicate = None      # the side of the duplicated request
        self.mirrors = {}          # (our side, server port) -> our socket towards the client
        self.server_port_of = {}   # mirror socket -> (our side, server port)
        self.final_block = None
        self.duplicate_at = None
        self.request = None
        self.first_server_port = None
        self.random = random.Random(args.seed)
        self.stray = None          # the socket of no transfer, once it has spoken
        self.failed = False        # an error was injected: the transfer is over

    def chance(self, percent):
        return percent > 0 and self.random.random() * 100 < percent

    def sockets(self):
        s = [self.listen] + list(self.server_port_of)
        return s + [u for u in (self.upstream, self.duplicate, self.stray) if u]

    def run(self):
        log("ready")
        while True:
            timeout = None
            if self.duplicate_at is not None:
                timeout = max(0.0, self.duplicate_at - time.monotonic())
            readable, _, _ = select.select(self.sockets(), [], [], timeout)
            if self.duplicate_at is not None and time.monotonic() >= self.duplicate_at:
                self.duplicate_at = None
                self.upstream.sendto(self.request, (SERVER, 69))
                log("duplicate")
            for s in readable:
                try:
                    data, source = s.recvfrom(65536)
                except OSError:
                    continue  # port unreachable from a server process that ended
                if s is self.stray:
                    log("stray-got", int.from_bytes(data[:2], "big"),
                        int.from_bytes(data[2:4], "big"))
                elif s is self.listen:
                    self.from_client_to_69(data, source)
                elif s is self.upstream or s is self.duplicate:
                    self.from_server(s, data, source)
                else:
                    self.from_client(s, data, source)

    def from_client_to_69(self, data, source):
        if data[:2] != b"\x00\x02":
            return
        if self.upstream is None:
            self.client = source
            self.upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.upstream.bind((SERVER, 0))
            if self.args.duplicate_request is not None:
                self.duplicate_at = time.monotonic() + self.args.duplicate_request
                self.request = data
        if source != self.client:
            return
        self.final_block = None
        self.failed = False
        # A new request of the client (another attempt, another run): the
        # server process it starts is the transfer's, not a stray one.
        self.first_server_port = None
        log("wrq")
        self.upstream.sendto(data, (SERVER, 69))

    def from_server(self, side, data, source):
        port = source[1]
        opcode = int.from_bytes(data[:2], "big")
        block = int.from_bytes(data[2:4], "big")
        if self.failed:
            return
        if self.args.drop_final_ack and opcode == 4 and block == self.final_block:
            log("dropped", block)
            return
        if opcode == 4 and self.chance(self.args.drop_acks):
            log("dropped-ack", block)
            return
        mirror = self.mirrors.get((side, port))
        if mirror is None:
            mirror = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            mirror.bind((self.args.listen, 0))
            self.mirrors[(side, port)] = mirror
            self.server_port_of[mirror] = (side, port)
            log("server-port", port, "mirror", mirror.getsockname()[1])
        if self.args.ack_delay_ms:
            time.sleep(self.args.ack_delay_ms / 1000)
        mirror.sendto(data, self.client)
        if opcode == 4 and self.chance(self.args.duplicate_acks):
            log("duplicated", block)
            mirror.sendto(data, self.client)
        if opcode == 4 and block == self.args.stray_at and self.stray is None:
            self.stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.stray.bind((self.args.listen, 0))
            self.stray.sendto(data, self.client)
            log("stray-sent", self.stray.getsockname()[1])

    def from_client(self, mirror, data, source):
        if source != self.client:
            return
        side, port = self.server_port_of[mirror]
        opcode = int.from_bytes(data[:2], "big")
        block = int.from_bytes(data[2:4], "big")
        if opcode == 3 and self.failed:
            return
        if opcode == 3 and block == self.args.error_at:
            self.failed = True
            text = self.args.error_text.encode()
            mirror.sendto(b"\x00\x05\x00\x03" + text + b"\x00", self.client)
            log("injected-error", block)
            return
        if opcode == 3 and self.chance(self.args.drop_data):
            log("dropped-data", block)
            return
        if opcode == 3:
            log("data", block)
        if opcode == 3 and len(data) < 516:
            self.final_block = block
        if self.first_server_port is None:
            self.first_server_port = port
        if side is not self.upstream or port != self.first_server_port:
            log("to-stray", port, opcode, int.from_bytes(data[2:4], "big"))
        elif opcode == 5:
            log("to-server", port, opcode, int.from_bytes(data[2:4], "big"))
        side.sendto(data, (SERVER, port))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--listen", required=True)
    ap.add_argument("--drop-final-ack", action="store_true")
    ap.add_argument("--duplicate-request", type=float)
    ap.add_argument("--ack-delay-ms", type=float, default=0)
    ap.add_argument("--drop-data", type=float, default=0)
    ap.add_argument("--drop-acks", type=float, default=0)
    ap.add_argument("--duplicate-acks", type=float, default=0)
    ap.add_argument("--error-at", type=int)
    ap.add_argument("--error-text", default="Disk full or allocation exceeded")
    ap.add_argument("--stray-at", type=int)
    ap.add_argument("--seed", type=int, default=1)
    Relay(ap.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
