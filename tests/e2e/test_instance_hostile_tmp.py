"""No other local user can keep the utility from starting.

A throw-away user (made here, removed at the end, also on failure) plants
files, folders, FIFOs and symlinks under every name the utility or its
toolkit might use in the shared temporary folders (/tmp and a sticky
TMPDIR). With XDG_RUNTIME_DIR unset, corvane-cli watch and the window
(offscreen) still start: their one-instance lock and local server live in a
folder of the user's own home that only the user can use."""

import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import engine_lab

FLEET = {"defaults": {"password": "admin"}, "switches": [{"ip": "10.9.0.10/24", "system_name": "one"}]}


def hostile_names(uid, user):
    """Names in a temporary folder that this utility (now or formerly), or Qt
    on its behalf, could pick for the user with this uid."""
    return [f"Corvane Utility-{uid}.lock", f"Corvane Utility-{uid}", "Corvane Utility", "Corvane Utility.lock",
            "corvane-utility", "corvane-utility.lock", f"corvane-utility-{uid}", ".lock",
            f"runtime-{user}", "qtsingleapp-Corvane Utility", "WatchVoltageFocus"]


PLANTER = r"""
import os, sys
base, kinds = sys.argv[1], sys.argv[2:]
for i, name in enumerate(kinds[::2]):
    kind = kinds[2 * i + 1]
    path = os.path.join(base, name)
    if kind == "file":
        with open(path, "w") as f:
            f.write("99999\nnot yours\n")
        os.chmod(path, 0o666)
    elif kind == "folder":
        os.mkdir(path, 0o777)
        os.chmod(path, 0o777)
        with open(os.path.join(path, "Corvane Utility"), "w") as f:
            f.write("x")
    elif kind == "fifo":
        os.mkfifo(path, 0o666)
    else:
        os.symlink("/etc/shadow", path)
"""


class HostileTemporaryFolders(unittest.TestCase):
    def setUp(self):
        self.work = engine_lab.WorkLab(FLEET).__enter__()
        self.addCleanup(self.work.__exit__, None, None, None)
        self.user = f"cvh{os.getpid()}"
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", self.user],
                       check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["userdel", self.user], capture_output=True)
        self.planted = []
        self.addCleanup(self.remove_planted)
        # A TMPDIR as shared as /tmp.
        self.shared = tempfile.mkdtemp(dir=self.work.tmp)
        os.chmod(self.work.tmp, 0o755)
        os.chmod(self.shared, 0o1777)
        self.home = tempfile.mkdtemp(dir=self.work.tmp)

    def remove_planted(self):
        for path in reversed(self.planted):
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.lexists(path):
                os.unlink(path)

    def plant(self, base):
        kinds = ("file", "folder", "fifo", "symlink")
        args = []
        me = pwd.getpwuid(os.geteuid()).pw_name
        for i, name in enumerate(hostile_names(os.geteuid(), me)):
            path = os.path.join(base, name)
            if os.path.lexists(path):
                continue  # not ours to replace or remove
            args += [name, kinds[i % len(kinds)]]
            self.planted.append(path)
        hostile = pwd.getpwnam(self.user)
        subprocess.run(["/usr/bin/python3", "-c", PLANTER, base, *args], check=True,
                       user=hostile.pw_uid, group=hostile.pw_gid, extra_groups=[])
        for path in self.planted:
            if path.startswith(base + "/"):
                self.assertEqual(os.lstat(path).st_uid, hostile.pw_uid)

    def env(self, **extra):
        env = dict(self.work.env(), TMPDIR=self.shared, HOME=self.home, **extra)
        env.pop("XDG_RUNTIME_DIR", None)
        return env

    def test_cli_and_window_start_beside_the_planted_names(self):
        self.plant("/tmp")
        self.plant(self.shared)
        res = self.work.ws.run([engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, "watch", "--for", "0.5"],
                               env=self.env())
        self.assertEqual((res.returncode, res.stderr), (0, ""))
        private = os.path.join(self.home, ".cache", "corvane-utility")
        self.assertEqual(stat.S_IMODE(os.lstat(private).st_mode), 0o700)

        window = os.path.join(self.work.tmp, "corvane-utility")
        shutil.copy(engine_lab.program("corvane-utility"), window)
        proc = self.work.ws.spawn([window], env=self.env(QT_QPA_PLATFORM="offscreen"),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            lock = os.path.join(self.work.cfg, ".lock")
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and proc.poll() is None:
                if os.path.exists(lock):
                    with open(lock) as f:
                        if f.read().strip() == str(proc.pid):
                            break
                time.sleep(0.05)
            self.assertIsNone(proc.poll(), proc.stderr.read() if proc.poll() is not None else "")
            # It runs, and it is the one instance: the next start is refused.
            res = self.work.ws.run([engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, "watch",
                                    "--for", "0"], env=self.env())
            self.assertEqual((res.returncode, res.stderr), (1, "corvane-cli: Corvane Utility is already running\n"))
        finally:
            proc.terminate()
            proc.wait(timeout=20)
            proc.stderr.close()


if __name__ == "__main__":
    engine_lab.lab.require_root()
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
