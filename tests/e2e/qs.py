"""Runs the built quire-stamp as a black box in a sandbox folder.

The program is copied into <sandbox>/prog so that its own folder (where it
looks for quire-stamp.cfg and puts its log by default) belongs to the test.
QS_PROGRAM names the built program; QS_EMULATOR, when set, runs it (Wine for
the Windows .exe), and paths written into configuration files are then given
in Windows form.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("QS_PROGRAM", "")
EMULATOR = [w for w in os.environ.get("QS_EMULATOR", "").split(";") if w]
WINDOWS = PROGRAM.lower().endswith(".exe")
HERE = os.path.dirname(os.path.abspath(__file__))
MESSAGES = os.path.join(HERE, "messages")

# A log line: the local time, the level, the process id of the run that wrote
# it in brackets, the message.
LOG_LINE = re.compile(
    rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (ERROR|WARN|INFO|DEBUG) \[(\d+)\] (.*)$")


def native(path):
    """A host path as the program must be told it."""
    if WINDOWS:
        return "Z:" + os.path.abspath(path).replace("/", "\\")
    return os.path.abspath(path)


class Sandbox:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qs-e2e-")
        self.prog_dir = os.path.join(self.root, "prog")
        os.makedirs(self.prog_dir)
        name = os.path.basename(PROGRAM)
        self.exe = os.path.join(self.prog_dir, name)
        shutil.copy2(PROGRAM, self.exe)
        self.spool = os.path.join(self.root, "Submitted")
        self.log_path = os.path.join(self.prog_dir, "quire-stamp.log")

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write_config(self, text, where=None):
        path = os.path.join(where or self.prog_dir, "quire-stamp.cfg")
        with open(path, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)
        os.chmod(path, 0o600)  # it holds the secret, as the packages install it
        return path

    def standard_config(self, secret="s3cret-for-tests", gateway="https://lists.example.net/unsub",
                        level=4, extra=""):
        text = (f"submitted_dir = {native(self.spool)}\n"
                f"hmac_secret = {secret}\n"
                f"gateway_url = {gateway}\n"
                f"log_level = {level}\n" + extra)
        return self.write_config(text)

    def run(self, args, stdin=b"", cwd=None, timeout=600):
        cmd = EMULATOR + [self.exe] + list(args)
        return subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=cwd or self.root, timeout=timeout)

    def log_bytes(self, path=None):
        try:
            with open(path or self.log_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def log_messages(self, path=None):
        """(level, message) for each line of the log that starts with a stamp."""
        data = self.log_bytes(path) or b""
        out = []
        for line in data.split(b"\n"):
            m = LOG_LINE.match(line)
            if m:
                out.append((m.group(2).decode(), m.group(4).decode("utf-8")))
        return out

    def log_pids(self, path=None):
        """The process id of each line of the log that starts with a stamp."""
        data = self.log_bytes(path) or b""
        return [int(m.group(3)) for m in map(LOG_LINE.match, data.split(b"\n")) if m]

    def subs(self, folder=None):
        folder = folder or self.spool
        if not os.path.isdir(folder):
            return []
        return sorted(os.path.join(folder, n) for n in os.listdir(folder))


class SandboxTest(unittest.TestCase):
    def setUp(self):
        if not PROGRAM:
            self.skipTest("QS_PROGRAM is not set")
        self.box = Sandbox()
        self.addCleanup(self.box.close)
