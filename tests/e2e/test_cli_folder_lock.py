"""One utility per configuration folder: the window, or a corvane-cli command
that binds the ports, holds the folder for as long as it runs; a second one
on the same folder (another user, another runtime folder) is refused with
the holder's PID, and monitor-list changes that the holder's next Monitor
Save would undo are refused without --force."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import engine_lab

FLEET = {
    "defaults": {"password": "admin", "trap": engine_lab.WS},
    "switches": [{"ip": "10.9.0.10/24", "system_name": "one"}],
}


class FolderInUse(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = engine_lab.WorkLab(FLEET).__enter__()
        # The window finds cfg/ beside itself.
        cls.window = os.path.join(cls.work.tmp, "corvane-utility")
        shutil.copy(engine_lab.program("corvane-utility"), cls.window)
        cls.home = tempfile.mkdtemp(dir=cls.work.tmp)

    @classmethod
    def tearDownClass(cls):
        cls.work.__exit__(None, None, None)

    def other_user_env(self, **extra):
        """Another runtime folder: the one-instance rule does not see the holder."""
        runtime = tempfile.mkdtemp(dir=self.work.tmp)
        return dict(self.work.env(), XDG_RUNTIME_DIR=runtime, HOME=self.home, **extra)

    def window_env(self, **extra):
        return dict(self.other_user_env(), QT_QPA_PLATFORM="offscreen", **extra)

    def monitor_list(self, *args):
        return self.work.cli(["monitor-list", *args])

    def wait_for_holder(self, proc, timeout=20):
        """Until the lock file names proc (it holds the folder)."""
        path = os.path.join(self.work.cfg, ".lock")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                self.fail(f"the holder ended early ({proc.returncode}): "
                          f"{proc.stderr.read() if proc.stderr else ''}")
            try:
                with open(path) as f:
                    if f.read().strip() == str(proc.pid):
                        return
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        self.fail("the holder never took the folder")

    def monitor_bytes(self):
        try:
            with open(os.path.join(self.work.cfg, "monitor.cfg"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def assert_changes_refused(self, holder, monitor_list=True):
        """monitor_list: the Monitor List changes are refused too (a watch
        takes them up instead)."""
        monitor = os.path.join(self.work.cfg, "monitor.cfg")
        before = self.monitor_bytes()
        for args in (("add", "10.9.0.50"), ("remove", "10.9.0.50"), ("load", monitor)):
            if not monitor_list:
                break
            if args[0] == "load" and before is None:
                continue
            with self.subTest(args=args):
                res = self.monitor_list(*args)
                self.assertEqual(res.returncode, 1)
                self.assertEqual(
                    res.stderr,
                    f"corvane-cli: configuration folder {self.work.cfg} is in use by process {holder.pid}; "
                    "the running utility would overwrite this change at its next Monitor Save. "
                    "Give --force to change monitor.cfg anyway.\n")
        self.assertEqual(self.monitor_bytes(), before)
        self.assertEqual(self.monitor_list("show").returncode, 0, "reading is not refused")
        with open(os.path.join(self.work.cfg, "syslog.log"), "ab"):
            pass
        res = self.work.cli(["log", "--clear"])
        self.assertEqual((res.returncode, res.stderr),
                         (1, f"corvane-cli: configuration folder {self.work.cfg} is in use by process "
                             f"{holder.pid}, which writes the event log. Give --force to clear it anyway.\n"))
        self.assertEqual(self.work.cli(["log"]).returncode, 0, "reading is not refused")
        self.assertEqual(self.work.cli(["log", "--clear", "--force"]).returncode, 0)

    def test_watch_holds_the_folder(self):
        watch = self.work.spawn_cli(["watch", "--period-ms", "200"])
        try:
            self.wait_for_holder(watch)
            self.assert_changes_refused(watch, monitor_list=False)
            # The watch takes a Monitor List change up: no refusal, no --force.
            res = self.monitor_list("add", "10.9.0.51")
            self.assertEqual((res.returncode, res.stderr), (0, ""))

            for argv in (["watch", "--for", "0"], ["discover", "--wait", "0"]):
                with self.subTest(argv=argv):
                    res = self.work.ws.run([engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, *argv],
                                           env=self.other_user_env())
                    self.assertEqual(res.returncode, 1)
                    self.assertEqual(res.stdout, "")
                    self.assertEqual(res.stderr, "corvane-cli: Corvane Utility is already running\n"
                                                 f"corvane-cli: configuration folder {self.work.cfg} "
                                                 f"is in use by process {watch.pid}\n")
            res = self.work.ws.run([self.window], env=self.window_env(), timeout=30)
            self.assertEqual(res.returncode, 1)
            self.assertIn(f"corvane-utility: configuration folder {self.work.cfg} is in use by process "
                          f"{watch.pid}\n", res.stderr)
        finally:
            watch.terminate()
            watch.communicate(timeout=20)
        self.assertEqual(self.monitor_list("remove", "10.9.0.51").returncode, 0, "free again")

    def test_window_holds_the_folder(self):
        window = self.work.ws.spawn([self.window], env=self.window_env(), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
        try:
            self.wait_for_holder(window)
            self.assert_changes_refused(window)
            res = self.work.ws.run([engine_lab.program(engine_lab.CLI), "--cfg", self.work.cfg, "discover",
                                    "--wait", "0"], env=self.other_user_env())
            self.assertEqual(res.returncode, 1)
            self.assertIn(f"is in use by process {window.pid}\n", res.stderr)
        finally:
            window.terminate()
            window.communicate(timeout=20)


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=2).result.wasSuccessful() else 1)
