"""corvane-net-helper run as an unprivileged member of its group, the way the
package installs it (root:GROUP 0750, cap_net_admin,cap_net_raw+ep), on a
workstation with two adapters. The test speaks the helper's binary protocol
itself, as a program of a hostile member could: every request is checked by
the helper, an administrator's permanent neighbour entry is never replaced
or removed, the entries it made go when the socket closes, and the tagged
entries a killed helper left go at the next start.

Needs root (to make the user, the group and the file capabilities); exits 77
otherwise.
"""

import fcntl
import grp
import os
import pwd
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import fleet
import lab

REQUEST = struct.Struct(">BBxxI4s4s6sxxIxxxx")
ANSWER = struct.Struct(">BBBBI")
HELLO, REPORT, ADD, REMOVE, BUFFER = 0, 1, 2, 3, 4
(DONE, MALFORMED, NOT_A_GROUP, NOT_ADAPTER_ADDRESS, NOT_UNICAST, OWN_ADDRESS, NOT_ON_LINK,
 SUBNET_EDGE, BAD_MAC, FOREIGN_ENTRY, NOT_MADE, NOT_A_SOCKET, BAD_SIZE) = range(13)
TAG = 202
GROUP = "239.192.100.200"
CAP_NET_ADMIN, CAP_NET_RAW = 12, 13


def request(kind, index=0, address="0.0.0.0", group="0.0.0.0", mac="00:00:00:00:00:00", size=0):
    return REQUEST.pack(1, kind, index, socket.inet_aton(address), socket.inet_aton(group),
                        bytes.fromhex(mac.replace(":", "")), size)


class Helper:
    """One helper started as the member, with the test holding the other end."""

    def __init__(self, ws, path, user):
        mine, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        # Above 3, so that the dup2 in the child really copies it there.
        fd = fcntl.fcntl(theirs.fileno(), fcntl.F_DUPFD_CLOEXEC, 10)
        theirs.close()
        entry = pwd.getpwnam(user)
        try:
            with ws.entered():
                self.proc = subprocess.Popen([path], user=entry.pw_uid, group=entry.pw_gid,
                                             extra_groups=os.getgrouplist(user, entry.pw_gid),
                                             pass_fds=(3,), preexec_fn=lambda: os.dup2(fd, 3),
                                             env={})
        except OSError:
            mine.close()
            raise
        finally:
            os.close(fd)
        self.sock = mine
        self.sock.settimeout(10)
        self.hello = self.answer()

    def answer(self):
        data = self.sock.recv(64)
        return ANSWER.unpack(data) if len(data) == ANSWER.size else data

    def ask(self, message, fds=()):
        if fds:
            socket.send_fds(self.sock, [message], list(fds))
        else:
            self.sock.send(message)
        version, kind, verdict, _caps, _error = self.answer()
        return verdict

    def close(self):
        self.sock.close()
        return self.proc.wait(10)


class HelperAsMember(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        lab.require_root()
        suffix = f"{os.getpid() % 100000}"
        cls.group, cls.member, cls.outsider = f"cvh{suffix}", f"cvh{suffix}m", f"cvh{suffix}o"
        subprocess.run(["groupadd", "--system", cls.group], check=True)
        for user, groups in ((cls.member, ["--groups", cls.group]), (cls.outsider, [])):
            subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                            *groups, user], check=True)
        cls.tmp = tempfile.mkdtemp(prefix="corvane-helper-")
        os.chmod(cls.tmp, 0o755)
        cls.path = os.path.join(cls.tmp, "corvane-net-helper")
        shutil.copy(os.path.join(fleet.program_dir(), "corvane-net-helper"), cls.path)
        os.chown(cls.path, 0, grp.getgrnam(cls.group).gr_gid)
        os.chmod(cls.path, 0o750)
        subprocess.run(["setcap", "cap_net_admin,cap_net_raw+ep", cls.path], check=True)
        cls.lab = lab.Lab()
        lan0, lan1 = cls.lab.add_lan("lan0"), cls.lab.add_lan("lan1")
        cls.ws = cls.lab.add_host("ws")
        cls.eth0 = cls.ws.add_adapter(lan0, ["10.9.0.1/24"], name="eth0")
        cls.eth1 = cls.ws.add_adapter(lan1, ["10.60.0.1/16"], name="eth1")

    @classmethod
    def tearDownClass(cls):
        cls.lab.teardown()
        for user in (cls.member, cls.outsider):
            subprocess.run(["userdel", user], capture_output=True)
        subprocess.run(["groupdel", cls.group], capture_output=True)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def neigh(self, address):
        return self.ws.ip("neigh", "show", address).stdout.strip()

    def start(self):
        helper = Helper(self.ws, self.path, self.member)
        self.addCleanup(lambda: helper.proc.poll() is not None or helper.close())
        return helper

    def test_only_members_start_it_and_it_holds_just_the_two_capabilities(self):
        with self.assertRaises(PermissionError):
            Helper(self.ws, self.path, self.outsider)
        h = self.start()
        self.assertEqual(h.hello, (1, HELLO, DONE, 3, 0))
        with open(f"/proc/{h.proc.pid}/status") as f:
            status = dict(line.split(":", 1) for line in f.read().splitlines())
        self.assertEqual(int(status["CapEff"], 16), (1 << CAP_NET_ADMIN) | (1 << CAP_NET_RAW))
        self.assertEqual(int(status["CapInh"], 16) | int(status["CapAmb"], 16), 0)
        self.assertEqual(status["Uid"].split()[0], str(pwd.getpwnam(self.member).pw_uid))
        self.assertEqual(h.close(), 0)

    def test_it_takes_no_options_and_needs_its_socket(self):
        with self.ws.entered():
            with_option = subprocess.run([self.path, "--help"], capture_output=True, text=True)
            without_socket = subprocess.run([self.path], capture_output=True, text=True)
        self.assertEqual(with_option.returncode, 2, with_option.stderr)
        self.assertEqual(without_socket.returncode, 2, without_socket.stderr)

    def test_group_reports_are_checked(self):
        h = self.start()
        eth0 = self.eth0.index()
        with self.ws.capture("eth0", "igmp") as cap:
            self.assertEqual(h.ask(request(REPORT, eth0, "10.9.0.1", GROUP)), DONE)
            time.sleep(0.5)
        self.assertEqual(cap.fields("igmp.type == 0x12", "ip.src", "igmp.maddr"),
                         [("10.9.0.1", GROUP)])
        cases = [
            ("routing protocols' group", request(REPORT, eth0, "10.9.0.1", "224.0.0.5"), NOT_A_GROUP),
            ("unicast group", request(REPORT, eth0, "10.9.0.1", "10.9.0.77"), NOT_A_GROUP),
            ("address of the other adapter", request(REPORT, eth0, "10.60.0.1", GROUP),
             NOT_ADAPTER_ADDRESS),
            ("short", request(REPORT, eth0, "10.9.0.1", GROUP)[:-1], MALFORMED),
            ("another version", b"\x02" + request(REPORT, eth0, "10.9.0.1", GROUP)[1:], MALFORMED),
        ]
        for name, message, verdict in cases:
            with self.subTest(name):
                self.assertEqual(h.ask(message), verdict)
        read, write = os.pipe()
        self.assertEqual(h.ask(request(REPORT, eth0, "10.9.0.1", GROUP), [read]), MALFORMED)
        os.close(read)
        os.close(write)

    def test_neighbour_entries_of_others_are_kept_and_its_own_go_with_the_socket(self):
        eth0, eth1 = self.eth0.index(), self.eth1.index()
        mac = "02:00:0a:09:00:32"
        self.ws.ip("neigh", "replace", "10.9.0.60", "lladdr", "02:00:00:00:00:60", "dev", "eth0",
                   "nud", "permanent")
        self.ws.ip("neigh", "replace", "10.9.0.70", "lladdr", "02:00:00:00:00:70", "dev", "eth0",
                   "nud", "stale")
        admins = self.neigh("10.9.0.60")
        h = self.start()
        cases = [
            ("a switch on eth0", request(ADD, eth0, "10.9.0.50", mac=mac), DONE),
            ("a learned entry is replaced", request(ADD, eth0, "10.9.0.70", mac=mac), DONE),
            ("the administrator's entry", request(ADD, eth0, "10.9.0.60", mac=mac), FOREIGN_ENTRY),
            ("and its removal", request(REMOVE, eth0, "10.9.0.60"), NOT_MADE),
            ("not on-link on eth1", request(ADD, eth1, "10.9.0.51", mac=mac), NOT_ON_LINK),
            ("own address", request(ADD, eth0, "10.9.0.1", mac=mac), OWN_ADDRESS),
            ("broadcast address", request(ADD, eth0, "10.9.0.255", mac=mac), SUBNET_EDGE),
            ("multicast MAC", request(ADD, eth0, "10.9.0.52", mac="01:00:5e:00:00:01"), BAD_MAC),
            ("loopback", request(ADD, eth0, "127.0.0.2", mac=mac), NOT_UNICAST),
        ]
        for name, message, verdict in cases:
            with self.subTest(name):
                self.assertEqual(h.ask(message), verdict)
        made = self.neigh("10.9.0.50")
        self.assertIn("PERMANENT", made)
        self.assertIn(f"proto {TAG}", made)
        self.assertIn(mac, self.neigh("10.9.0.70"))
        self.assertEqual(self.neigh("10.9.0.60"), admins)
        self.assertEqual(self.ws.ip("neigh", "show", "dev", "eth1").stdout.strip(), "")

        self.assertEqual(h.ask(request(REMOVE, eth0, "10.9.0.50")), DONE)
        self.assertEqual(self.neigh("10.9.0.50"), "")
        self.assertEqual(h.ask(request(ADD, eth0, "10.9.0.50", mac=mac)), DONE)
        # The program goes away (a kill -9 closes the socket the same way).
        self.assertEqual(h.close(), 0)
        self.assertEqual(self.neigh("10.9.0.50"), "")
        self.assertEqual(self.neigh("10.9.0.70"), "")
        self.assertEqual(self.neigh("10.9.0.60"), admins)
        self.ws.ip("neigh", "del", "10.9.0.60", "dev", "eth0")

    def test_the_entries_of_a_killed_helper_go_at_the_next_start(self):
        h = self.start()
        self.assertEqual(h.ask(request(ADD, self.eth0.index(), "10.9.0.80", mac="02:00:00:00:00:80")),
                         DONE)
        h.proc.kill()
        h.proc.wait(10)
        self.assertIn("PERMANENT", self.neigh("10.9.0.80"))
        self.start()  # alone in the namespace: it removes what the killed one left
        self.assertEqual(self.neigh("10.9.0.80"), "")

    def test_receive_buffers_past_rmem_max(self):
        h = self.start()
        udp = self.ws.socket()
        tcp = self.ws.socket(type=socket.SOCK_STREAM)
        read, write = os.pipe()
        try:
            for asked, granted in ((1 << 22, 1 << 22), (64 << 20, 1 << 22)):
                self.assertEqual(h.ask(request(BUFFER, size=asked), [udp.fileno()]), DONE)
                # The kernel reports twice the size for its bookkeeping.
                self.assertEqual(udp.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF), 2 * granted)
            self.assertEqual(h.ask(request(BUFFER, size=0), [udp.fileno()]), BAD_SIZE)
            self.assertEqual(h.ask(request(BUFFER, size=4096), [tcp.fileno()]), NOT_A_SOCKET)
            self.assertEqual(h.ask(request(BUFFER, size=4096), [read]), NOT_A_SOCKET)
            self.assertEqual(h.ask(request(BUFFER, size=4096)), NOT_A_SOCKET)
        finally:
            for s in (udp, tcp):
                s.close()
            os.close(read)
            os.close(write)


class ProgramsOfTheBuildFolder(unittest.TestCase):
    """corvane-cli of build/bin with the helper beside it, as root and as an
    ordinary user (for whom the helper starts without capabilities)."""

    @classmethod
    def setUpClass(cls):
        lab.require_root()
        cls.lab = lab.Lab()
        cls.ws = cls.lab.add_host("ws")
        cls.ws.add_adapter(cls.lab.add_lan("lan0"), ["10.9.0.1/24"], name="eth0")
        cls.tmp = tempfile.mkdtemp(prefix="corvane-helper-")
        os.chmod(cls.tmp, 0o755)
        cls.cfg = os.path.join(cls.tmp, "cfg")
        os.makedirs(cls.cfg)
        os.chmod(cls.cfg, 0o777)
        shutil.copy(os.path.join(fleet.program_dir(), "cfg", "define.ecf"), cls.cfg)
        cls.runtime = os.path.join(cls.tmp, "run")
        os.makedirs(cls.runtime, mode=0o700)
        os.chown(cls.runtime, 65534, 65534)
        cls.cli = os.path.join(fleet.program_dir(), "corvane-cli")

    @classmethod
    def tearDownClass(cls):
        cls.lab.teardown()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def env(self):
        return dict(os.environ, XDG_RUNTIME_DIR=self.runtime, TMPDIR=self.tmp)

    def test_a_root_program_hands_its_capabilities_to_the_helper_and_keeps_none(self):
        proc = self.ws.spawn([self.cli, "--cfg", self.cfg, "watch", "--for", "5"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                             env=self.env())
        try:
            def helper():
                with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
                    return [int(c) for c in f.read().split()
                            if os.readlink(f"/proc/{c}/exe").endswith("/corvane-net-helper")]
            deadline = time.monotonic() + 10
            while not helper() and time.monotonic() < deadline:
                time.sleep(0.1)
            with open(f"/proc/{proc.pid}/status") as f:
                status = dict(line.split(":", 1) for line in f.read().splitlines())
            for field in ("CapEff", "CapPrm", "CapInh", "CapAmb"):
                self.assertEqual(int(status[field], 16), 0, field)
            self.assertEqual(len(helper()), 1)
            with open(f"/proc/{helper()[0]}/status") as f:
                caps = dict(line.split(":", 1) for line in f.read().splitlines())
            self.assertEqual(int(caps["CapEff"], 16), (1 << CAP_NET_ADMIN) | (1 << CAP_NET_RAW))
        finally:
            _out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        self.assertNotIn("skipped", err)

    def test_an_ordinary_user_is_told_once_what_is_skipped(self):
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"]
        # The start-up group report is the first step it asks for; the one
        # line names every step the helper cannot do.
        res = self.ws.run([*nobody, self.cli, "--cfg", self.cfg, "discover", "--wait", "0.5"],
                          env=self.env(), timeout=60)
        self.assertEqual(res.returncode, 0, res.stderr)
        notices = [line for line in res.stderr.splitlines() if "are skipped" in line]
        helper = os.path.join(fleet.program_dir(), "corvane-net-helper")
        self.assertEqual(notices, [
            f"corvane-cli: the network helper {helper} lacks CAP_NET_RAW and CAP_NET_ADMIN: IGMP "
            "group reports, static neighbour entries for firmware upgrades and receive buffers "
            "above net.core.rmem_max are skipped; to allow them: sudo setcap "
            f"cap_net_admin,cap_net_raw+ep {helper} (the helper only)"], res.stderr)


if __name__ == "__main__":
    lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
