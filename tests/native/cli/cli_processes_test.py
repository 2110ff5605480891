#!/usr/bin/env python3
"""brannox-cli runs at the same time on one simulated dumper, as processes.

The simulated dumper takes the time of a low-speed device
(BRANNOX_SIM_LATENCY), so a command lasts a few seconds; every run shares
the cartridge and one request log through the state file, each request
noted with the process that sent it (cli/sim_main.cpp).
usage: cli_processes_test.py BRANNOX_CLI_SIM
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None
WAITING = "the dumper is in use by another Brannox program; waiting…"


class Processes(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="brannox-processes-")
        self.dir = self.folder.name
        self.state = os.path.join(self.dir, "cartridge.state")
        self.env = dict(os.environ, LD_PRELOAD="libumockdev-preload.so.0", LANG="C.UTF-8",
                        BRANNOX_SIM_STATE=self.state, BRANNOX_SIM_KEEP_LOG="1",
                        BRANNOX_SIM_LATENCY="1000,1000",
                        # a lock of this test's own, so parallel runs do not meet
                        BRANNOX_TEST_DUMPER_LOCK=os.path.join(self.dir, "dumper.lock"))
        for name in ("LC_ALL", "LC_MESSAGES", "BRANNOX_SIM_FAULT", "BRANNOX_TEST_DUMPER_LOCK_WAIT_MS"):
            self.env.pop(name, None)
        # A file unlike the simulated cartridge's own save.
        self.image = bytes((i * 11 + 7) & 0xFF for i in range(8192))
        self.path("game.sav", self.image)

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name, content=None):
        full = os.path.join(self.dir, name)
        if content is not None:
            with open(full, "wb") as f:
                f.write(content)
        return full

    def start(self, *args, latency=None):
        env = dict(self.env, BRANNOX_SIM_LATENCY=latency) if latency else self.env
        return subprocess.Popen([CLI, *args], cwd=self.dir, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def finish(self, process):
        out, err = process.communicate(timeout=120)
        return process.returncode, out.decode(), err.decode()

    def requests(self):
        """(process id, vendor request) of every request logged, in order."""
        log = []
        with open(self.state, encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if words and words[0] == "request":
                    log.append((int(words[8]) if len(words) > 8 else 0, int(words[1], 16) & 0x60 == 0x40))
        return log

    def cartridge(self):
        save = bytearray()
        with open(self.state, encoding="utf-8") as f:
            for line in f:
                words = line.split()
                if words and words[0] == "save":
                    save += bytes.fromhex(words[2])
        return bytes(save)

    def wait_for_requests_of(self, process):
        """Until process has sent the dumper a vendor request (it holds the lock then)."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if process.poll() is not None:
                self.fail("the first run ended before it was seen at work")
            try:
                if any(pid == process.pid and vendor for pid, vendor in self.requests()):
                    return
            except (OSError, ValueError):
                pass  # between the writes of the state file
            time.sleep(0.05)
        self.fail("the first run sent no request")

    def test_second_run_waits_until_the_first_is_done(self):
        first = self.start("write", "--yes", "game.sav")
        self.wait_for_requests_of(first)
        second = self.start("backup", "copy.sav")
        code, _, err = self.finish(first)
        self.assertEqual(code, 0, err)
        self.assertIsNone(second.poll(), "the second run did not wait for the first")
        code, out, err = self.finish(second)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, WAITING + "\n")
        self.assertEqual(out, "Save backed up into copy.sav (8192 bytes).\n")

        order = [pid for pid, _ in self.requests()]
        self.assertEqual(set(order), {first.pid, second.pid})
        last_of_first = max(i for i, pid in enumerate(order) if pid == first.pid)
        first_of_second = order.index(second.pid)
        self.assertLess(last_of_first, first_of_second, "the two runs' requests interleave")
        # Both results right: the write is whole, and the backup holds it.
        self.assertEqual(self.cartridge(), self.image)
        with open(self.path("copy.sav"), "rb") as f:
            self.assertEqual(f.read(), self.image)

    def test_no_wait_gives_up_at_once_and_sends_nothing(self):
        # Twice as slow: still at work for seconds after the second has given up.
        first = self.start("backup", "first.sav", latency="2000,2000")
        self.wait_for_requests_of(first)
        second = self.start("--no-wait", "write", "--yes", "game.sav")
        code, out, err = self.finish(second)
        self.assertIsNone(first.poll(), "the second run waited for the first")
        self.assertEqual(code, 2)
        self.assertEqual(out, "")
        self.assertIn("in use by another Brannox program", err)
        self.assertNotIn(WAITING, err)
        code, _, err = self.finish(first)
        self.assertEqual(code, 0, err)
        self.assertNotIn(second.pid, [pid for pid, _ in self.requests()])
        self.assertNotEqual(self.cartridge(), self.image, "the refused write reached the cartridge")

    def test_a_run_killed_holding_the_dumper_blocks_nobody(self):
        first = self.start("write", "--yes", "game.sav")
        self.wait_for_requests_of(first)
        first.kill()
        first.wait()
        self.assertEqual(first.returncode, -signal.SIGKILL)
        code, out, err = self.finish(self.start("--no-wait", "verify", "game.sav"))
        self.assertIn(code, (0, 4), err)  # equal or not: the write was cut short
        self.assertEqual(err, "")
        self.assertIn(out.split(":")[0].strip(), ("equal", "differing bytes"))
        self.assertTrue(any(pid != first.pid and vendor for pid, vendor in self.requests()))


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
