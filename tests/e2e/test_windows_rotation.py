"""The Windows log rotation example, examples/windows/rotate-log.cmd, run by
cmd under Wine in a sandbox folder whose name holds spaces, as the installed
one does ("C:\\CommuniGate Files").

Each case lays out a log and older logs, runs the script, and compares every
file left with what a rotation must leave: nothing lost but the one past KEEP,
every content one place further up. The PowerShell script beside it does the
same steps; it is not run here, since the build machines have no PowerShell.

Runs in the windows preset (QS_EMULATOR names Wine); elsewhere it says it was
skipped and why.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import qs

SCRIPT = os.path.join(qs.HERE, "..", "..", "examples", "windows", "rotate-log.cmd")
LOG = "quire-stamp.log"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


@unittest.skipUnless(qs.EMULATOR, "the rotation example is a Windows cmd script: it runs in the "
                     "windows preset, under Wine")
class RotateLogCmd(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qs-rotate-")
        self.folder = os.path.join(self.root, "CommuniGate Files")
        os.makedirs(self.folder)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def lay_out(self, files):
        for name, text in files.items():
            with open(os.path.join(self.folder, name), "w", encoding="ascii") as f:
                f.write(text)

    def left(self):
        out = {}
        for name in sorted(os.listdir(self.folder)):
            with open(os.path.join(self.folder, name), encoding="ascii") as f:
                out[name] = f.read()
        return out

    def rotate(self, *keep):
        args = [*qs.EMULATOR, "cmd", "/c", windows_path(SCRIPT),
                windows_path(os.path.join(self.folder, LOG)), *keep]
        return subprocess.run(args, capture_output=True, timeout=120, check=False)

    def test_rotations(self):
        # (name, files before, KEEP argument or None for the default, files after)
        cases = [
            ("first rotation", {LOG: "now"}, "3", {LOG + ".1": "now"}),
            ("older logs move up", {LOG: "now", LOG + ".1": "one", LOG + ".2": "two"}, "3",
             {LOG + ".1": "now", LOG + ".2": "one", LOG + ".3": "two"}),
            ("the one past KEEP is deleted",
             {LOG: "now", LOG + ".1": "one", LOG + ".2": "two", LOG + ".3": "three"}, "3",
             {LOG + ".1": "now", LOG + ".2": "one", LOG + ".3": "two"}),
            ("a gap is kept as a gap", {LOG: "now", LOG + ".2": "two"}, "3",
             {LOG + ".1": "now", LOG + ".3": "two"}),
            ("KEEP 1", {LOG: "now", LOG + ".1": "one"}, "1", {LOG + ".1": "now"}),
            ("KEEP defaults to 8",
             {LOG: "now", **{f"{LOG}.{n}": f"old {n}" for n in range(1, 9)}}, None,
             {LOG + ".1": "now", **{f"{LOG}.{n}": f"old {n - 1}" for n in range(2, 9)}}),
            ("an empty log is left alone", {LOG: "", LOG + ".1": "one"}, "3",
             {LOG: "", LOG + ".1": "one"}),
            ("no log: nothing to do", {LOG + ".1": "one"}, "3", {LOG + ".1": "one"}),
        ]
        for name, before, keep, after in cases:
            with self.subTest(name):
                for old in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, old))
                self.lay_out(before)
                done = self.rotate(*([] if keep is None else [keep]))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.left(), after)

    def test_keep_out_of_range_changes_nothing(self):
        for keep in ["0", "100", "x"]:
            with self.subTest(keep=keep):
                self.lay_out({LOG: "now", LOG + ".1": "one"})
                done = self.rotate(keep)
                self.assertEqual(done.returncode, 1)
                self.assertIn(b"KEEP must be a number from 1 to 99", done.stderr)
                self.assertEqual(self.left(), {LOG: "now", LOG + ".1": "one"})


if __name__ == "__main__":
    unittest.main()
