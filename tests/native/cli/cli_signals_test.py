#!/usr/bin/env python3
"""brannox-cli and its signals, as a real process on the simulated dumper.

Each case starts a command with a cartridge in a state file
(cli/sim_main.cpp), waits until the file's request count reaches a request
of the span the case is about, sends the signal, and checks afterwards: the
exit code is 128 + the signal, the cartridge holds one whole save (the one
it had or the file's, byte for byte), the process sent no request after the
signal unless it was finishing a write, and it said so in a line.

The vendor requests of a write: 1 the start, 2-7 the storage test (4 its
change, 6 its restore), 8-39 and 40-71 the two keeping reads, 72-103 the
write, 104-135 the read-back. A backup: the test, then its two reads.
usage: cli_signals_test.py BRANNOX_CLI_SIM
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None
FIRST_WRITE, LAST_REQUEST = 72, 135
HELD = "Interrupted: finishing the write first, so that the cartridge is not left half-written."
HELD_ZH = "收到中断信号：先完成写入，以免卡带存档只写了一半。"
STOPPED_WRITE = "Stopped: nothing was written to the cartridge; its save is as it was."
STOPPED_BACKUP = "Stopped: the cartridge was not changed, and copy.sav was not written."
WRITTEN = "Save written into the cartridge and read back equal"
# 33 ms for a chunk of the save; the storage test's small requests take 250
# ms each where a case needs to land in them.
QUICK, SLOW_SMALL = "1000,1000", "250000,1000"

# (name, command, signals, request count to wait for, latency, the
#  cartridge afterwards, the signal held)
SPANS = [
    ("storage test", "write", 4, SLOW_SMALL, "old", True),  # 0x6000 changed, not yet restored
    ("first keeping read", "write", 20, QUICK, "old", False),
    ("second keeping read", "write", 50, QUICK, "old", False),
    ("write", "write", 80, QUICK, "new", True),
    ("read-back", "write", 110, QUICK, "new", True),
    ("undo's write", "undo", 90, QUICK, "kept", True),
    ("backup's test", "backup", 3, SLOW_SMALL, "old", True),
    ("backup's read", "backup", 30, QUICK, "old", False),
]
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]


def state_lines(state, key):
    with open(state, encoding="utf-8") as f:
        return [line.split() for line in f if line.startswith(key + " ")]


class Signals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One cartridge for every case, with the simulated dumper's own save.
        cls.template = tempfile.TemporaryDirectory(prefix="brannox-signals-")
        cls.template_state = os.path.join(cls.template.name, "cartridge.state")
        # info takes the dumper lock without waiting: one of its own.
        env = dict(os.environ, LD_PRELOAD="libumockdev-preload.so.0", LANG="C.UTF-8",
                   BRANNOX_SIM_STATE=cls.template_state,
                   BRANNOX_TEST_DUMPER_LOCK=os.path.join(cls.template.name, "dumper.lock"))
        subprocess.run([CLI, "info"], env=env, stdout=subprocess.DEVNULL, check=True)

    @classmethod
    def tearDownClass(cls):
        cls.template.cleanup()

    def setUp(self):
        self.folder = None
        self.fresh()

    def fresh(self):
        """A new folder, and a cartridge with the simulated dumper's own save."""
        if self.folder is not None:
            self.folder.cleanup()
        self.folder = tempfile.TemporaryDirectory(prefix="brannox-signals-")
        self.dir = self.folder.name
        self.state = os.path.join(self.dir, "cartridge.state")
        shutil.copy(self.template_state, self.state)
        self.data = os.path.join(self.dir, "data")
        self.history = os.path.join(self.data, "brannox", "history")
        self.env = dict(os.environ, LD_PRELOAD="libumockdev-preload.so.0", LANG="C.UTF-8",
                        BRANNOX_SIM_STATE=self.state, XDG_DATA_HOME=self.data,
                        BRANNOX_TEST_DUMPER_LOCK=os.path.join(self.dir, "dumper.lock"))
        for name in ("LC_ALL", "LC_MESSAGES", "BRANNOX_SIM_FAULT", "BRANNOX_SIM_KEEP_LOG", "BRANNOX_SIM_LATENCY"):
            self.env.pop(name, None)
        self.old = self.cartridge()
        self.image = bytes((i * 11 + 7) & 0xFF for i in range(8192))
        with open(os.path.join(self.dir, "game.sav"), "wb") as f:
            f.write(self.image)

    def tearDown(self):
        self.folder.cleanup()
        self.folder = None

    def cartridge(self):
        return b"".join(bytes.fromhex(words[2]) for words in state_lines(self.state, "save"))

    def requests(self, pid=None):
        """The vendor requests logged so far, of process pid or of the last run
        (0 between two writes of the file)."""
        try:
            log = [words for words in state_lines(self.state, "request") if int(words[1], 16) & 0x60 == 0x40]
            return sum(1 for words in log if pid is None or (len(words) > 8 and int(words[8]) == pid))
        except (OSError, ValueError):
            return 0

    def kept(self):
        if not os.path.isdir(self.history):
            return {}
        saves = {}
        for name in os.listdir(self.history):
            if name.endswith(".sav"):
                with open(os.path.join(self.history, name), "rb") as f:
                    saves[name] = f.read()
        return saves

    def leftovers(self):
        """Temporary files of the file layer, anywhere under the case's folder."""
        return [name for _, _, names in os.walk(self.dir) for name in names if name.startswith(".brannox-")]

    def run_and_signal(self, args, at, signals, latency, lang="C.UTF-8"):
        """Runs brannox-cli with args, sends signals once request at is done;
        (exit code, out, err, the request count when the first signal went)."""
        env = dict(self.env, BRANNOX_SIM_LATENCY=latency, LANG=lang)
        process = subprocess.Popen([CLI, *args], cwd=self.dir, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        deadline = time.monotonic() + 60
        while self.requests(process.pid) < at and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        sent_at = self.requests(process.pid)
        self.assertIsNone(process.poll(), "the command ended before its request %d" % at)
        self.assertGreaterEqual(sent_at, at, "request %d never came" % at)
        for sig in signals:
            process.send_signal(sig)
            time.sleep(0.05)
        # A write's rest takes about two seconds here; far longer means a hang.
        out, err = process.communicate(timeout=60)
        return process.returncode, out.decode(), err.decode(), sent_at

    def check_case(self, name, command, at, latency, after, held, signals):
        args = {"write": ["write", "--yes", "game.sav"], "undo": ["undo", "--yes"],
                "backup": ["backup", "copy.sav"]}[command]
        kept_before = self.kept()
        code, out, err, sent_at = self.run_and_signal(args, at, signals, latency)
        self.assertEqual(code, 128 + signals[0], err)
        expected = {"old": self.old, "new": self.image}.get(after)
        if after == "kept":  # undo writes back the save kept by the write before it
            expected = next(iter(kept_before.values()))
        self.assertTrue(self.cartridge() == expected, "the cartridge holds parts of two saves")
        self.assertEqual(self.leftovers(), [])
        lines = err.splitlines()
        if held:
            self.assertEqual(lines.count(HELD), len(signals), err)
        else:
            self.assertNotIn(HELD, lines)
        done = self.requests()
        if command == "backup":
            self.assertFalse(os.path.exists(os.path.join(self.dir, "copy.sav")))
            self.assertIn(STOPPED_BACKUP, lines)
            self.assertEqual(out, "")
            # Held in the storage test: it ends with the test's restore and its read.
            self.assertLessEqual(done, 7 if held else sent_at + 2)
        elif after in ("new", "kept"):
            # The whole write and read-back went through, and were told as usual.
            self.assertEqual(done, LAST_REQUEST, err)
            self.assertIn(WRITTEN, out)
            self.assertNotIn(STOPPED_WRITE, lines)
            self.assertEqual(len(self.kept()), len(kept_before) + 1)
        else:
            self.assertIn(STOPPED_WRITE, lines)
            self.assertLess(done, FIRST_WRITE)
            self.assertLessEqual(done, 7 if held else sent_at + 2)
            self.assertEqual(self.kept(), kept_before, "a save was kept after the stop")

    def test_each_signal_in_each_span(self):
        for name, command, at, latency, after, held in SPANS:
            for sig in SIGNALS:
                with self.subTest(span=name, signal=sig.name):
                    self.fresh()
                    if command == "undo":  # something kept to write back
                        done = subprocess.run([CLI, "write", "--yes", "game.sav"], cwd=self.dir, env=self.env,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                        self.assertEqual(done.returncode, 0, done.stderr)
                    self.check_case(name, command, at, latency, after, held, [sig])

    def test_a_held_line_into_a_closed_pipe_does_not_cut_the_write(self):
        # SIGPIPE is ignored: the held line meets a reader that has gone,
        # and the write goes on to its end all the same.
        env = dict(self.env, BRANNOX_SIM_LATENCY=QUICK)
        process = subprocess.Popen([CLI, "write", "--yes", "game.sav"], cwd=self.dir, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stderr.close()
        deadline = time.monotonic() + 60
        while self.requests(process.pid) < 80 and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        self.assertIsNone(process.poll(), "the command ended before its write")
        process.send_signal(signal.SIGINT)
        out, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 128 + signal.SIGINT)
        self.assertEqual(self.cartridge(), self.image)
        self.assertEqual(self.requests(), LAST_REQUEST)
        self.assertIn(WRITTEN, out.decode())

    def test_sigpipe_itself_stops_nothing(self):
        for at, command in ((20, ["write", "--yes", "game.sav"]), (80, ["write", "--yes", "game.sav"])):
            with self.subTest(request=at):
                self.fresh()
                code, out, err, _ = self.run_and_signal(command, at, [signal.SIGPIPE], QUICK)
                self.assertEqual(code, 0, err)
                self.assertEqual(self.cartridge(), self.image)
                self.assertIn(WRITTEN, out)
                self.assertNotIn(HELD, err.splitlines())

    def test_a_second_signal_is_held_as_the_first(self):
        self.check_case("write", "write", 80, QUICK, "new", True, [signal.SIGINT, signal.SIGTERM])

    def test_the_lines_in_chinese(self):
        code, out, err, _ = self.run_and_signal(["write", "--yes", "game.sav"], 80, [signal.SIGTERM], QUICK,
                                                lang="zh_CN.UTF-8")
        self.assertEqual(code, 128 + signal.SIGTERM, err)
        self.assertIn(HELD_ZH, err.splitlines())
        self.assertEqual(self.cartridge(), self.image)
        self.fresh()
        code, out, err, _ = self.run_and_signal(["write", "--yes", "game.sav"], 20, [signal.SIGINT], QUICK,
                                                lang="zh_CN.UTF-8")
        self.assertEqual(code, 128 + signal.SIGINT, err)
        self.assertIn("已停止：没有写入卡带，卡带存档保持原样。", err.splitlines())
        self.assertEqual(self.cartridge(), self.old)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
