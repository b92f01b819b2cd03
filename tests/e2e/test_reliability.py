"""Reliability and secrecy of the helper run, seen from outside the program:
a run killed half-way, eight runs sharing one Submitted folder and one log,
writes that fail part-way, a log that cannot be written, and what the log,
the HTML footer and the copies' headers must never carry.

The copies of a run are checked against the copies an undisturbed run of the
same message writes for the same recipients: a copy depends only on the
message, the settings and its recipient, so the two must agree byte for byte.
"""

import collections
import hashlib
import hmac
import html.parser
import os
import re
import resource
import shutil
import signal
import subprocess
import time
import unittest
import urllib.parse

from qs import EMULATOR, LOG_LINE, MESSAGES, PROGRAM, WINDOWS, Sandbox, SandboxTest, native

SUB_OR_TMP = re.compile(r"^quill-(\d+)-(\d+)\.(sub|tmp)$")
# Copies a run holds in flight at most: four per writer thread, 8 threads by
# default. A crash leaves at most this many temporary files.
IN_FLIGHT = 4 * 8
# A copy opens with its Return-Path (when the run has one), its one
# Envelope-To line and the marker, in the line ends of the message's header.
ENVELOPE = re.compile(rb"(?:Return-Path: [^\r\n]*\r?\n)?Envelope-To: ([^\r\n]*)(\r?\n)"
                      rb"X-Quill-Injected: 1\2")


# --- message layout -----------------------------------------------------------

def split_message(data):
    """(header end, body start): the two sides of the first blank line, which
    is whichever of LF LF and CR LF CR LF starts first."""
    pos = 0
    while True:
        lf = data.find(b"\n", pos)
        if lf < 0:
            return len(data), len(data)
        if data[lf + 1:lf + 2] == b"\n":
            return lf, lf + 2
        if lf >= 1 and data[lf - 1:lf] == b"\r" and data[lf + 1:lf + 3] == b"\r\n":
            return lf - 1, lf + 3
        pos = lf + 1


def copy_recipient(copy):
    """The recipient a copy is for: its Envelope-To line, which opens the header."""
    m = ENVELOPE.match(copy)
    return m.group(1).decode("utf-8", "surrogateescape") if m else None


def check_copy_shape(test, copy, recipient):
    """The copy's header opens with its one Envelope-To line and the marker, and
    every To: field in it names the recipient alone. Returns the body."""
    r = recipient.encode("utf-8", "surrogateescape") if isinstance(recipient, str) else recipient
    header_end, body_start = split_message(copy)
    header = copy[:header_end]
    m = ENVELOPE.match(copy)
    test.assertTrue(m and m.group(1) == r, copy[:200])
    eol = m.group(2)
    test.assertEqual(copy[header_end:body_start], eol + eol)
    names = {}
    for line in header.split(b"\n"):
        if b":" in line and line[:1] not in (b" ", b"\t"):
            name = line.split(b":", 1)[0].strip(b" \t\r\n\x0b\x0c").lower()
            names.setdefault(name, []).append(line)
    test.assertEqual(len(names.get(b"envelope-to", [])), 1)
    for line in names.get(b"to", []):
        test.assertEqual(line, b"To: " + r + eol[:-1])
    return copy[body_start:]


def ascii_fold(b):
    return b.translate(bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                       b"abcdefghijklmnopqrstuvwxyz"))


def unsub_link(gateway, secret, identity, recipient):
    """The link a gateway accepts: list and address percent-encoded, signed with
    the first 16 bytes of HMAC-SHA256 over "list|address", folded."""
    enc = lambda s: s.encode("utf-8", "surrogateescape") if isinstance(s, str) else s
    identity, recipient = enc(identity), enc(recipient)
    sig = hmac.new(enc(secret), ascii_fold(identity) + b"|" + ascii_fold(recipient),
                   hashlib.sha256).hexdigest()[:32]
    q = lambda b: urllib.parse.quote_from_bytes(b, safe="")
    return f"{gateway.rstrip('/')}?list={q(identity)}&email={q(recipient)}&sig={sig}"


def quoted(text):
    """How the DEBUG lines and the refusal line show a text (ASCII only here)."""
    return '"' + (text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")
                  .replace("\r", "\\r").replace("\n", "\\n")) + '"'


# --- running ----------------------------------------------------------------------

def read_folder(folder):
    """{name: bytes} of every file in the folder."""
    if not os.path.isdir(folder):
        return {}
    out = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            out[name] = f.read()
    return out


def reference_copies(box, queue, recipients, folder):
    """{recipient: copy} from an undisturbed run into its own folder."""
    box.spool = folder
    box.standard_config(level=1)
    r = box.run(["-f", native(queue), "-r", *recipients])
    assert r.returncode == 0
    copies = {}
    for data in read_folder(folder).values():
        copies.setdefault(copy_recipient(data), data)
    assert set(copies) == set(recipients), "the reference run wrote every copy"
    return copies


def log_lines(box):
    """Every physical line of the log, each checked whole by the caller."""
    data = box.log_bytes() or b""
    assert data == b"" or data.endswith(b"\n"), "the log ends with a whole line"
    return data.split(b"\n")[:-1] if data else []


def copy_queue_file(box, name):
    path = os.path.join(box.root, name)
    shutil.copyfile(os.path.join(MESSAGES, name), path)
    return path


def list_message(body, ctype=b"text/plain; charset=utf-8", extra=b""):
    return (b"From: News <news@example.org>\r\nTo: news@example.org\r\nSubject: hello\r\n"
            b"Precedence: list\r\nList-ID: <news.example.org>\r\nMIME-Version: 1.0\r\n"
            + extra + b"Content-Type: " + ctype + b"\r\n\r\n" + body)


# --- crash safety ------------------------------------------------------------------

@unittest.skipIf(WINDOWS, "the run is killed with SIGKILL, which only Linux has")
class CrashSafety(SandboxTest):
    def test_a_killed_run_leaves_only_whole_copies(self):
        # Thousands of small copies, and fewer large ones, which a kill is
        # more likely to catch in the middle of their write.
        attachment = b"".join(b"%075d\r\n" % i for i in range(25_000))  # 2 MB
        large = list_message(b"--M\r\nContent-Type: text/plain\r\n\r\nHello.\r\n"
                             b"--M\r\nContent-Type: application/octet-stream\r\n\r\n"
                             + attachment + b"--M--\r\n", b"multipart/mixed; boundary=M")
        large_queue = os.path.join(self.box.root, "large.msg")
        with open(large_queue, "wb") as f:
            f.write(large)
        cases = [  # (queue file, recipients, kill after this many copies, and mid-batch)
            (copy_queue_file(self.box, "mixed.eml"), 3000, (1, 300, 1500), (1000,)),
            (large_queue, 150, (1, 20, 75), (50,)),
        ]
        for queue, count, kill_points, mid_batch_points in cases:
            recipients = [f"member{i:04d}@example.org" for i in range(count)]
            reference = reference_copies(self.box, queue, recipients,
                                         os.path.join(self.box.root, f"reference-{count}"))
            # Killed soon after the first copy, early and half-way through.
            for kill_after in kill_points:
                with self.subTest(recipients=count, kill_after=kill_after):
                    self.kill_and_check(queue, recipients, reference, kill_after)
            # Killed while several copies are being written at once.
            for kill_after in mid_batch_points:
                with self.subTest(recipients=count, kill_after=kill_after, mid_batch=True):
                    self.kill_and_check(queue, recipients, reference, kill_after, mid_batch=True)

    def kill_and_check(self, queue, recipients, reference, kill_after, mid_batch=False):
        folder = os.path.join(self.box.root,
                              f"killed-{len(recipients)}-{kill_after}{'-mid' if mid_batch else ''}")
        self.box.spool = folder
        self.box.standard_config(level=4)
        if os.path.exists(self.box.log_path):
            os.remove(self.box.log_path)
        proc = subprocess.Popen([self.box.exe, "-f", queue, "-r", *recipients],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        try:
            while proc.poll() is None and time.monotonic() < deadline:
                try:
                    done = sum(1 for n in os.listdir(folder) if n.endswith(".sub"))
                except FileNotFoundError:
                    done = 0
                if done >= kill_after and (not mid_batch or self.stopped_mid_batch(proc, folder)):
                    break
                time.sleep(0.001)
            proc.send_signal(signal.SIGKILL)
        finally:
            proc.wait()
        self.assertEqual(proc.returncode, -signal.SIGKILL, "the run was still going when killed")

        files = read_folder(folder)
        named = {n: SUB_OR_TMP.match(n) for n in files}
        self.assertTrue(all(named.values()), sorted(files))
        self.assertEqual({int(m[1]) for m in named.values()}, {proc.pid})
        subs = sorted((int(m[2]), n) for n, m in named.items() if m[3] == "sub")
        tmps = sorted((int(m[2]), n) for n, m in named.items() if m[3] == "tmp")

        written = []
        for _, name in subs:
            recipient = copy_recipient(files[name])
            self.assertIn(recipient, reference, f"{name} holds no whole header")
            self.assertEqual(files[name], reference[recipient], f"{name} is not the whole copy")
            written.append(recipient)
        k = len(written)
        self.assertGreaterEqual(k, kill_after)
        self.assertLess(k, len(recipients))
        self.assertEqual(written, recipients[:k], "copies are written in argument order")

        # At most the copies in flight when the kill came (the next ones in
        # order), each possibly cut short.
        self.assertLessEqual(len(tmps), IN_FLIGHT)
        if mid_batch:
            self.assertGreaterEqual(len(tmps), 2, "the kill came while copies were in flight")
        print(f"\n  killed after {k} of {len(recipients)} copies; temporary files: {len(tmps)}, "
              f"{sum(len(files[n]) for _, n in tmps)} bytes", end=" ", flush=True)
        in_flight = recipients[k:k + IN_FLIGHT]
        for t, name in tmps:
            self.assertGreater(t, subs[-1][0])
            self.assertTrue(any(reference[r].startswith(files[name]) for r in in_flight), name)

        lines = log_lines(self.box)
        for line in lines:
            self.assertRegex(line, LOG_LINE)
        injected = [m for m in (re.match(rb".* DEBUG \[\d+\] \[(.*)\] injected \+ resubmitted", l)
                                for l in lines) if m]
        logged = [m[1].decode() for m in injected]
        self.assertIn(len(logged), (k - 1, k))
        self.assertEqual(logged, recipients[:len(logged)])
        self.assertFalse(any(b" INFO done: " in l for l in lines))

    @staticmethod
    def stopped_mid_batch(proc, folder):
        """Stops the run and tells whether it holds two or more temporary
        files; if not, lets it go on. A stopped run changes nothing, so the
        kill that follows finds the folder as it was seen here."""
        proc.send_signal(signal.SIGSTOP)
        deadline = time.monotonic() + 10
        tasks = f"/proc/{proc.pid}/task"
        while time.monotonic() < deadline:
            try:
                states = []
                for t in os.listdir(tasks):
                    with open(f"{tasks}/{t}/stat", "rb") as f:
                        states.append(f.read().rsplit(b")", 1)[1].split()[0])
            except (FileNotFoundError, ProcessLookupError):
                return True  # it has ended; the caller finds out
            if all(st in (b"T", b"t", b"Z") for st in states):
                break
            time.sleep(0.0005)
        try:
            tmps = sum(1 for n in os.listdir(folder) if n.endswith(".tmp"))
        except FileNotFoundError:
            tmps = 0
        if tmps >= 2:
            return True
        proc.send_signal(signal.SIGCONT)
        return False


# --- concurrent runs -----------------------------------------------------------------

class ConcurrentRuns(unittest.TestCase):
    """Eight runs at once, into one Submitted folder and one log, each with its
    own recipients and one recipient that all of them share."""

    PROCESSES = 8
    PER_PROCESS = 30 if WINDOWS else 300  # a program start costs half a second under Wine
    SHARED = "everyone@example.org"

    @classmethod
    def setUpClass(cls):
        if not PROGRAM:
            raise unittest.SkipTest("QS_PROGRAM is not set")
        cls.box = box = Sandbox()
        try:
            cls.queue = copy_queue_file(box, "mixed.eml")
            cls.groups = [[f"p{i}-m{j:03d}@example.org" for j in range(cls.PER_PROCESS)]
                          + [cls.SHARED] for i in range(cls.PROCESSES)]
            everyone = [r for g in cls.groups for r in g[:-1]] + [cls.SHARED]
            cls.reference = reference_copies(box, cls.queue, everyone,
                                             os.path.join(box.root, "reference"))
            box.spool = os.path.join(box.root, "Submitted")
            box.standard_config(level=4)
            os.remove(box.log_path)
            procs = [subprocess.Popen(EMULATOR + [box.exe, "-f", native(cls.queue), "-r", *g],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for g in cls.groups]
            cls.results = [(p.communicate(timeout=600), p) for p in procs]
        except BaseException:
            box.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.box.close()

    def test_every_copy_once_whole_and_under_its_own_run_s_name(self):
        for (out, err), p in self.results:
            self.assertEqual((p.returncode, out, err), (0, b"", b""))
        files = read_folder(self.box.spool)
        self.assertEqual(len(files), self.PROCESSES * (self.PER_PROCESS + 1))
        by_pid = {}
        for name, data in files.items():
            m = SUB_OR_TMP.match(name)
            self.assertTrue(m and m[3] == "sub", name)
            recipient = copy_recipient(data)
            self.assertEqual(data, self.reference.get(recipient), f"{name} is not the whole copy")
            by_pid.setdefault(m[1], []).append((int(m[2]), recipient))
        # Each run's files carry its own process id and hold its recipients,
        # in argument order.
        runs = sorted([r for _, r in sorted(v)] for v in by_pid.values())
        self.assertEqual(runs, sorted(self.groups))

    @unittest.skipIf(WINDOWS, "Wine loses and breaks lines when several processes append to one "
                              "file through append-only handles at once; Windows appends each "
                              "write whole")
    def test_every_log_line_whole_and_none_lost(self):
        lines = log_lines(self.box)
        for line in lines:
            self.assertRegex(line, LOG_LINE, "a line of one run inside another's")
        messages = [LOG_LINE.match(l)[4].decode() for l in lines]
        n = self.PER_PROCESS + 1
        want = collections.Counter()
        for g in self.groups:
            want[f"parsed: {n} recipients, return_path=None, "
                 f"queue_file=Some({quoted(native(self.queue))})"] += 1
            size = os.path.getsize(self.queue)
            want[f"read {size} bytes from queue file {native(self.queue)}"] += 1
            want.update(f"[{r}] injected + resubmitted ({len(self.reference[r])} bytes)" for r in g)
            want[f"done: {n} recipients processed ({n} ok, 0 fail)"] += 1
        # One line per run names the message, with that run's pid.
        for _, p in self.results:
            want[f"message <mixed@example.org> \u2014 {size} bytes, list news@example.org, "
                 f"footer, {n} recipients, pid {p.pid}"] += 1
        self.assertEqual(collections.Counter(m for m in messages if not m.startswith("argv[")),
                         want)
        # The argument lines, the longest ones, each whole and once per run.
        args = sorted(", ".join(quoted(a) for a in ["-f", native(self.queue), "-r", *g]) + "]"
                      for g in self.groups)
        seen = sorted(a for m in messages if m.startswith(f"argv[{n + 4}]: [")
                      for a in args if m.endswith(", " + a))
        self.assertEqual(seen, args)


# --- write failures --------------------------------------------------------------------

def file_size_limit(limit):
    def setup():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return setup


class WriteFailures(SandboxTest):
    LONG = "x" * 1500

    @unittest.skipIf(WINDOWS, "RLIMIT_FSIZE is a POSIX limit")
    def test_copies_cut_short_fail_alone(self):
        # The same message for all; only the copies for the long addresses
        # outgrow the file size limit, in the middle of their write.
        body = b"".join(b"line %06d of a long enough body\r\n" % i for i in range(3000))
        cases = [
            ("with footer", list_message(body), "write to Submitted/ failed", None),
            ("passed through", b"From: a@example.org\r\nTo: b@example.org\r\n\r\n" + body,
             "write passthrough failed", "not a list-distributed message"),
        ]
        recipients = ["a@example.org", f"{self.LONG}1@example.org", "b@example.org",
                      f"{self.LONG}2@example.org", "c@example.org"]
        short, long_ = recipients[0::2], recipients[1::2]
        for label, message, template, reason in cases:
            with self.subTest(label):
                queue = os.path.join(self.box.root, "queue.msg")
                with open(queue, "wb") as f:
                    f.write(message)
                reference = reference_copies(self.box, queue, recipients,
                                             os.path.join(self.box.root, f"reference {label}"))
                biggest_short = max(len(reference[r]) for r in short)
                smallest_long = min(len(reference[r]) for r in long_)
                limit = (biggest_short + smallest_long) // 2
                self.assertTrue(biggest_short < limit < smallest_long)

                self.box.spool = os.path.join(self.box.root, f"limited {label}")
                self.box.standard_config(level=4)
                os.remove(self.box.log_path)
                r = subprocess.run([self.box.exe, "-f", queue, "-r", *recipients],
                                   capture_output=True, preexec_fn=file_size_limit(limit))
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

                files = read_folder(self.box.spool)
                subs = {copy_recipient(d): d for n, d in files.items() if n.endswith(".sub")}
                tmps = {copy_recipient(d): d for n, d in files.items() if n.endswith(".tmp")}
                self.assertEqual(len(files), len(recipients))
                self.assertEqual(subs, {r: reference[r] for r in short})
                # What reached the disk stays, under the temporary name.
                self.assertEqual(sorted(tmps), sorted(long_))
                for rcpt, data in tmps.items():
                    self.assertEqual(len(data), limit)
                    self.assertTrue(reference[rcpt].startswith(data))

                msgs = self.box.log_messages()
                per_recipient = [(lvl, m) for lvl, m in msgs if m.startswith("[")]
                want = []
                for rcpt in recipients:
                    if reason:
                        want.append(("WARN", f"[{rcpt}] injection failed: {reason} "
                                             "\u2014 passing through unchanged"))
                    if rcpt in long_:
                        want.append(("ERROR", f"[{rcpt}] {template}: File too large (os error 27)"))
                    elif not reason:
                        want.append(("DEBUG", f"[{rcpt}] injected + resubmitted "
                                              f"({len(reference[rcpt])} bytes)"))
                self.assertEqual(per_recipient, want)
                self.assertEqual(msgs[-1], ("INFO", "done: 5 recipients processed (3 ok, 2 fail)"))

    def test_a_log_that_cannot_be_written_stops_no_copy(self):
        queue = copy_queue_file(self.box, "mixed.eml")
        recipients = ["a@example.org", "b@example.org", "c@example.org"]
        reference = reference_copies(self.box, queue, recipients,
                                     os.path.join(self.box.root, "reference"))
        blocker = os.path.join(self.box.root, "blocker")
        with open(blocker, "wb") as f:
            f.write(b"an ordinary file")
        cases = [
            ("log folder below an ordinary file",
             f"log_dir = {native(os.path.join(blocker, 'logs'))}\n"),
            ("log folder is an ordinary file", f"log_dir = {native(blocker)}\n"),
            ("log file is a folder", ""),
        ]
        os.remove(self.box.log_path)
        os.makedirs(self.box.log_path)  # in the program folder, where the third case logs
        for label, extra in cases:
            with self.subTest(label):
                self.box.spool = os.path.join(self.box.root, label)
                self.box.standard_config(level=4, extra=extra)
                r = self.box.run(["-f", native(queue), "-r", *recipients])
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                files = read_folder(self.box.spool)
                self.assertEqual(sorted(files.values()), sorted(reference.values()))
        self.assertEqual(os.listdir(self.box.log_path), [])
        with open(blocker, "rb") as f:
            self.assertEqual(f.read(), b"an ordinary file")


    def test_a_submitted_folder_below_a_file_logs_why(self):
        # The folder cannot be made because a file is in the way; the line
        # names what stopped the copy's file, not the folder's creation.
        blocker = os.path.join(self.box.root, "blocker")
        with open(blocker, "wb") as f:
            f.write(b"an ordinary file")
        self.box.spool = os.path.join(blocker, "Submitted")
        self.box.standard_config(level=4)
        queue = native(copy_queue_file(self.box, "mixed.eml"))
        r = self.box.run(["-f", queue, "-r", "a@example.org", "b@example.org"])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        errors = [m for lvl, m in self.box.log_messages() if lvl == "ERROR"]
        # Windows says the path is not there (ERROR_PATH_NOT_FOUND).
        why = " (os error 3)" if WINDOWS else ": Not a directory (os error 20)"
        self.assertEqual(len(errors), 2, errors)
        for rcpt, line in zip(["a@example.org", "b@example.org"], errors):
            self.assertTrue(line.startswith(f"[{rcpt}] write to Submitted/ failed: "), line)
            self.assertTrue(line.endswith(why), line)
        self.assertEqual(self.box.log_messages()[-1],
                         ("INFO", "done: 2 recipients processed (0 ok, 2 fail)"))
        with open(blocker, "rb") as f:
            self.assertEqual(f.read(), b"an ordinary file")


# --- writing at once, private files ------------------------------------------------------

class WriteThreads(SandboxTest):
    def test_every_setting_writes_the_same_copies_and_lines_in_order(self):
        queue = native(copy_queue_file(self.box, "mixed.eml"))
        recipients = [f"m{i:03d}@example.org" for i in range(60)]
        recipients[17] = "bad\r\nBcc: x@example.org"
        runs = {}
        for setting in ["1", "3", "8", "", "99"]:
            with self.subTest(write_threads=setting):
                self.box.spool = os.path.join(self.box.root, f"threads-{setting or 'default'}")
                self.box.standard_config(level=4, extra=f"write_threads = {setting}\n")
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                r = self.box.run(["-f", queue, "-r", *recipients])
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                files = read_folder(self.box.spool)
                names = sorted(files, key=lambda n: int(SUB_OR_TMP.match(n)[2]))
                self.assertTrue(all(n.endswith(".sub") for n in names), names)
                # In recipient order, by the time part of the names.
                self.assertEqual([copy_recipient(files[n]) for n in names],
                                 [r for r in recipients if "\n" not in r])
                lines = [(lvl, m) for lvl, m in self.box.log_messages()
                         if not m.startswith(("argv[", "parsed:", "message "))]
                self.assertEqual(lines[-1], ("INFO", "done: 60 recipients processed (59 ok, 1 fail)"))
                runs[setting] = ([files[n] for n in names], lines)
        first = runs["1"]
        for setting, got in runs.items():
            self.assertEqual(got, first, setting)


@unittest.skipIf(WINDOWS, "file modes are POSIX's; Windows files take the folder's ACL")
class PrivateFiles(SandboxTest):
    def test_copies_and_new_folders_are_the_owner_s_alone(self):
        queue = copy_queue_file(self.box, "mixed.eml")
        for mask in (0o000, 0o022, 0o277):
            with self.subTest(umask=oct(mask)):
                top = os.path.join(self.box.root, f"made-{mask:o}")
                self.box.spool = os.path.join(top, "Submitted")
                self.box.standard_config(level=4)
                r = subprocess.run([self.box.exe, "-f", queue, "-r", "a@example.org",
                                    "b@example.org"], capture_output=True,
                                   preexec_fn=lambda: os.umask(mask))
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                subs = self.box.subs()
                self.assertEqual(len(subs), 2)
                for path in subs:
                    self.assertEqual(os.stat(path).st_mode & 0o7777, 0o600, path)
                for folder in (top, self.box.spool):
                    self.assertEqual(os.stat(folder).st_mode & 0o7777, 0o700, folder)


# --- secrets ---------------------------------------------------------------------------

SECRET = "Zq8-not-in-any-log-4be1"
GATEWAY = "https://unsub.example.net/leave/"


class FooterEvents(html.parser.HTMLParser):
    """Tags with their attributes and the text between them, entities resolved."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.events = []

    def handle_starttag(self, tag, attrs):
        self.events.append(("start", tag, tuple(attrs)))

    def handle_startendtag(self, tag, attrs):
        self.events.append(("start", tag, tuple(attrs)))

    def handle_endtag(self, tag):
        self.events.append(("end", tag))

    def handle_data(self, data):
        self.events.append(("text", data))

    def handle_comment(self, data):
        self.events.append(("comment", data))

    def handle_decl(self, decl):
        self.events.append(("decl", decl))

    def handle_pi(self, data):
        self.events.append(("pi", data))


def parse_html(text):
    p = FooterEvents()
    p.feed(text)
    p.close()
    return p.events


HR_STYLE = "border:0;border-top:1px solid #ccc;margin:24px 0"
P_STYLE = "color:#666;font-size:12px;font-family:sans-serif;line-height:1.5;margin:0"
A_STYLE = "color:#666;text-decoration:underline"
ALTERNATIVE = (b"--ALT\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n"
               b"--ALT\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
               b"<html><body><p>Hello.</p></body></html>\r\n--ALT--\r\n")


class Secrets(SandboxTest):
    def config(self, level=255, extra=""):
        self.box.standard_config(secret=SECRET, gateway=GATEWAY, level=level, extra=extra)

    def write_queue(self, name, data):
        path = os.path.join(self.box.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return native(path)

    def test_the_log_never_shows_the_secret_or_a_link(self):
        blocker = os.path.join(self.box.root, "blocker")
        with open(blocker, "wb") as f:
            f.write(b"x")
        b64_html = b"PGh0bWw+PGJvZHk+PHA+SGVsbG8uPC9wPjwvYm9keT48L2h0bWw+DQo=\r\n"
        news, announce = "news@example.org", "Announce@Lists.Example.COM"
        runs = [  # (extra configuration, arguments, standard input, links the run builds)
            ("", ["-f", native(os.path.join(MESSAGES, "mixed.eml")),
                  "-r", "Ann@Example.com", '"<script>"@x.org', "-p", "<news-bounces@example.org>"],
             b"", [(news, "Ann@Example.com"), (news, '"<script>"@x.org')]),
            ("", ["-f", native(os.path.join(MESSAGES, "plain-base64.eml")), "-r", "b@example.net"],
             b"", [(announce, "b@example.net")]),
            ("", ["-f", self.write_queue("html64.msg", list_message(
                b64_html, b"text/html", b"Content-Transfer-Encoding: base64\r\n")),
                  "-r", "c@example.net"], b"", [(news, "c@example.net")]),
            ("", ["-f", native(os.path.join(MESSAGES, "no-precedence.eml")), "-r", "d@example.net"],
             b"", []),
            ("", ["-f", native(os.path.join(self.box.root, "missing.msg")), "-r", "e@example.net",
                  "bad\r\nBcc: f@example.net"], list_message(b"from standard input\r\n"),
             [(news, "e@example.net")]),
            (f"submitted_dir = {native(os.path.join(blocker, 'Submitted'))}\n",
             ["-f", native(os.path.join(MESSAGES, "alternative.eml")), "-r", "g@example.net"], b"",
             [(news, "g@example.net")]),
        ]
        links = []
        for extra, args, stdin, built in runs:
            self.config(extra=extra)
            r = self.box.run(args, stdin=stdin)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
            links += [unsub_link(GATEWAY, SECRET, identity, rcpt) for identity, rcpt in built]
        # The links are the program's own: the unencoded footers show them.
        copies = {copy_recipient(d): d for d in read_folder(self.box.spool).values()}
        for rcpt in ("Ann@Example.com", "e@example.net"):
            self.assertIn(unsub_link(GATEWAY, SECRET, news, rcpt).encode(), copies[rcpt])

        log = self.box.log_bytes()
        for line in log_lines(self.box):
            self.assertRegex(line, LOG_LINE)
        levels = {LOG_LINE.match(l)[2] for l in log_lines(self.box)}
        self.assertEqual(levels, {b"DEBUG", b"INFO", b"WARN", b"ERROR"})
        for needle in [SECRET.encode(), b"sig=", b"sig%3D", b"unsub.example.net", b"/leave"]:
            self.assertNotIn(needle, log)
        self.assertNotIn(b"unsubscribe", log.lower())
        for link in links:
            self.assertNotIn(link.rsplit("=", 1)[1].encode(), log)

    def test_list_identity_and_address_cannot_add_markup(self):
        # Markup fits in a quoted local part, which is a valid mail address.
        recipients = ['"<script>"@x.org', '<"</strong><img src=x onerror=alert(1)>"@x.org',
                      '"q\\"onclick=\\"alert(1)"@x.org', '"a&lt;b&amp;c"@x.org', "a&b'c@x.org"]
        # As the argument list hands them in: a leading "<" is cleaned off.
        cleaned = [r.lstrip("<") for r in recipients]
        cases = [  # (List-ID, List-Post, identity derived)
            (b'<a&"b.example.org>', b"", 'a&"b@example.org'),
            (b'<>&"', b'<mailto:"<i>&x</strong>"@example.org>', '"<i>&x</strong>"@example.org'),
        ]
        self.config(level=3)
        for list_id, list_post, identity in cases:
            with self.subTest(identity=identity):
                extra = b"List-Post: " + list_post + b"\r\n" if list_post else b""
                message = list_message(ALTERNATIVE, b'multipart/alternative; boundary="ALT"',
                                       extra).replace(b"<news.example.org>", list_id)
                queue = self.write_queue("crafted.msg", message)
                if os.path.isdir(self.box.spool):
                    shutil.rmtree(self.box.spool)
                r = self.box.run(["-f", queue, "-r", *recipients])
                self.assertEqual(r.returncode, 0)
                copies = {copy_recipient(d): d for d in read_folder(self.box.spool).values()}
                self.assertEqual(sorted(copies), sorted(cleaned))
                for rcpt, copy in copies.items():
                    link = unsub_link(GATEWAY, SECRET, identity, rcpt)
                    body = check_copy_shape(self, copy, rcpt)
                    plain = body.split(b"--ALT\r\n")[1]
                    self.assertIn(f"You're receiving this message because {rcpt} is subscribed "
                                  f"to {identity}.\r\nTo unsubscribe: {link}\r\n".encode(), plain)
                    html_part = body.split(b"--ALT\r\n")[2].split(b"\r\n\r\n", 1)[1]
                    html_part = html_part[:html_part.index(b"\r\n--ALT--")].decode()
                    self.assertEqual(parse_html(html_part), [
                        ("start", "html", ()), ("start", "body", ()), ("start", "p", ()),
                        ("text", "Hello."), ("end", "p"),
                        ("start", "hr", (("style", HR_STYLE),)), ("text", "\r\n"),
                        ("start", "p", (("style", P_STYLE),)),
                        ("text", "\r\nYou're receiving this email because "),
                        ("start", "strong", ()), ("text", rcpt), ("end", "strong"),
                        ("text", " is subscribed to "),
                        ("start", "strong", ()), ("text", identity), ("end", "strong"),
                        ("text", "."), ("start", "br", ()), ("text", "\r\n"),
                        ("start", "a", (("href", link), ("style", A_STYLE))),
                        ("text", "Unsubscribe from this list"), ("end", "a"), ("text", "\r\n"),
                        ("end", "p"), ("text", "\r\n"), ("end", "body"), ("end", "html"),
                    ])

    def test_a_recipient_with_a_line_break_gets_no_copy(self):
        evil = ["evil@x.org\r\nBcc: victim@y.org",
                "x@x.org\n2030-01-01 00:00:00 INFO [1] done: 1 recipients processed (1 ok, 0 fail)",
                'a\\"b\rc@x.org']
        good = ["first@x.org", "last@x.org"]
        args = [good[0], *evil, good[1]]
        self.config(level=4)
        queue = native(os.path.join(MESSAGES, "plain-7bit.eml"))
        r = self.box.run(["-f", queue, "-r", *args])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

        files = read_folder(self.box.spool)
        self.assertEqual(len(files), len(good), "a copy for a recipient with a line break")
        copies = {copy_recipient(d): d for d in files.values()}
        self.assertEqual(sorted(copies), sorted(good))
        for rcpt, copy in copies.items():
            check_copy_shape(self, copy, rcpt)
            for word in (b"victim", b"Bcc:", b"evil", b"2030-01-01"):
                self.assertNotIn(word, copy)

        lines = log_lines(self.box)
        for line in lines:
            self.assertRegex(line, LOG_LINE, "a line the log did not write itself")
            self.assertNotIn(b"\r", line)
        msgs = [(lvl, m) for lvl, m in self.box.log_messages() if m.startswith("[")]
        self.assertEqual([lvl for lvl, _ in msgs], ["DEBUG", "ERROR", "ERROR", "ERROR", "DEBUG"])
        self.assertEqual([m for lvl, m in msgs if lvl == "ERROR"],
                         [f"[{quoted(e)}] recipient refused: address holds a line break"
                          for e in evil])
        self.assertEqual(self.box.log_messages()[-1],
                         ("INFO", "done: 5 recipients processed (2 ok, 3 fail)"))


if __name__ == "__main__":
    unittest.main()
