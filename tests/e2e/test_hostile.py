"""Hostile input: bytes no mail should hold, line ends no mail should use,
sizes and shapes far beyond real mail, and surroundings that are not what
they should be. Each case has one expected outcome, checked byte for byte
where the copy can be worked out from the input: the run never crashes or
hangs, exits with status 0, writes every copy whole under its final name
and counts it.

The large inputs print their wall time and peak memory (not asserted).
"""

import base64
import binascii
import os
import random
import re
import signal
import subprocess
import sys
import unittest

from qs import EMULATOR, MESSAGES, WINDOWS, SandboxTest, native
from test_reliability import (check_copy_shape, copy_recipient, list_message, read_folder,
                              split_message, unsub_link)

SECRET = "s3cret-for-tests"  # what standard_config() writes
GATEWAY = "https://lists.example.net/unsub"
NEWS = "news@example.org"  # the list identity of list_message()
RECIPIENTS = ["ann@example.com", "Bob.Smith@Example.NET"]


def enc(s):
    return s.encode("utf-8", "surrogateescape") if isinstance(s, str) else s


def text_footer(recipient, identity=NEWS, eol=b"\r\n"):
    link = unsub_link(GATEWAY, SECRET, identity, recipient).encode()
    return (b"-- " + eol + b"You're receiving this message because " + enc(recipient) +
            b" is subscribed to " + enc(identity) + b"." + eol + b"To unsubscribe: " + link + eol)


def html_footer(recipient, identity=NEWS, eol=b"\n"):
    esc = lambda b: (b.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")
                     .replace(b'"', b"&quot;").replace(b"'", b"&#39;"))
    link = unsub_link(GATEWAY, SECRET, identity, recipient).encode()
    lines = [b'<hr style="border:0;border-top:1px solid #ccc;margin:24px 0">',
             b'<p style="color:#666;font-size:12px;font-family:sans-serif;line-height:1.5;'
             b'margin:0">',
             b"You're receiving this email because <strong>" + esc(enc(recipient)) +
             b"</strong> is subscribed to <strong>" + esc(enc(identity)) + b"</strong>.<br>",
             b'<a href="' + esc(link) + b'" style="color:#666;text-decoration:underline">'
             b"Unsubscribe from this list</a>",
             b"</p>"]
    return b"".join(line + eol for line in lines)


def base64_lines(data):
    text = base64.b64encode(data)
    return b"".join(text[i:i + 76] + b"\r\n" for i in range(0, len(text), 76))


def expected_copy(header, body, recipient):
    """The copy of a message whose CR LF header holds the one line
    "To: news@example.org" and no Envelope-To field."""
    r = enc(recipient)
    assert header.count(b"\nTo: news@example.org\r\n") == 1
    return (ours(r) + header.replace(b"\nTo: news@example.org\r\n", b"\nTo: " + r + b"\r\n") +
            b"\r\n" + body)


def ours(r):
    """The lines a copy opens with, in CR LF."""
    return b"Envelope-To: " + r + b"\r\nX-Quill-Injected: 1\r\n"


def warn(recipient, reason):
    return ("WARN", f"[{recipient}] injection failed: {reason} \u2014 passing through unchanged")


# Runs the program as the child of a small, fresh interpreter. A child keeps
# the peak memory of the process it was forked from, so forked from the
# test process itself it would report the test's own memory.
MEASURE = r"""
import os, sys, time
start = time.monotonic()
pid = os.fork()
if pid == 0:
    try:
        os.execvp(sys.argv[2], sys.argv[2:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(f"{time.monotonic() - start} {usage.ru_maxrss}")
code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)
"""


class Measured:
    """One run of the program with its wall time and peak resident memory
    (which counts the few MB of the interpreter it is started from)."""

    def __init__(self, box, args, stdin=b"", timeout=600):
        stdin_path = os.path.join(box.root, "stdin.bin")
        out_path = os.path.join(box.root, "output.bin")
        figures = os.path.join(box.root, "figures.txt")
        with open(stdin_path, "wb") as f:
            f.write(stdin)
        with open(stdin_path, "rb") as i, open(out_path, "w+b") as o:
            proc = subprocess.Popen([sys.executable, "-S", "-c", MEASURE, figures, *EMULATOR,
                                     box.exe, *args], stdin=i, stdout=o, stderr=subprocess.STDOUT,
                                    cwd=box.root, start_new_session=True)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                raise
            o.seek(0)
            self.output = o.read()
        self.returncode = proc.returncode
        with open(figures) as f:
            seconds, kilobytes = f.read().split()
        self.seconds, self.peak_mb = float(seconds), int(kilobytes) / 1024

    def report(self, label, input_bytes):
        print(f"\n  {label}: {input_bytes / 1e6:.1f} MB in, {self.seconds:.2f} s, "
              f"peak RSS {self.peak_mb:.0f} MB", end=" ", flush=True)


class HostileTest(SandboxTest):
    def setUp(self):
        super().setUp()
        self.box.standard_config(level=4)
        self.queue = os.path.join(self.box.root, "queue.msg")

    def run_message(self, message, recipients=RECIPIENTS, measure=None):
        """Runs the message through a queue file; returns {recipient: copy}
        after the checks every run must pass."""
        with open(self.queue, "wb") as f:
            f.write(message)
        for name in os.listdir(self.box.spool) if os.path.isdir(self.box.spool) else []:
            os.remove(os.path.join(self.box.spool, name))
        if os.path.exists(self.box.log_path):
            os.remove(self.box.log_path)
        run = Measured(self.box, ["-f", native(self.queue), "-r", *recipients])
        if measure:
            run.report(measure, len(message))
        self.assertEqual((run.returncode, run.output), (0, b""))
        files = read_folder(self.box.spool)
        self.assertTrue(all(re.fullmatch(r"quill-\d+-\d+\.sub", n) for n in files), sorted(files))
        copies = {copy_recipient(d): d for d in files.values()}
        self.assertEqual(sorted(copies), sorted(set(recipients)))
        self.assertEqual(len(files), len(recipients))
        n = len(recipients)
        self.assertEqual(self.log()[-1],
                         ("INFO", f"done: {n} recipients processed ({n} ok, 0 fail)"))
        return copies

    def log(self):
        """(level, message) of every line; a message may hold the bytes of an
        argument that is not UTF-8, kept as surrogate escapes."""
        out = []
        for line in (self.box.log_bytes() or b"").split(b"\n"):
            m = re.match(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (ERROR|WARN|INFO|DEBUG) \[\d+\] (.*)$", line)
            if m:
                out.append((m[1].decode(), m[2].decode("utf-8", "surrogateescape")))
        return out

    def per_recipient(self):
        return [(lvl, m) for lvl, m in self.log() if m.startswith("[")]

    def assert_footered(self, copies):
        self.assertEqual([lvl for lvl, _ in self.per_recipient()], ["DEBUG"] * len(copies))

    def run_cases(self, cases):
        """Runs each (label, message, reason or None, the copy for a
        recipient) and checks every copy and the recipients' log lines."""
        for label, message, reason, want in cases:
            with self.subTest(label):
                copies = self.run_message(message)
                for r in RECIPIENTS:
                    self.assertEqual(copies[r], want(r))
                if reason:
                    self.assertEqual(self.per_recipient(), [warn(r, reason) for r in RECIPIENTS])
                else:
                    self.assert_footered(copies)


# --- bytes ------------------------------------------------------------------------------

class Bytes(HostileTest):
    def test_binary_garbage_and_nul_bytes(self):
        rng = random.Random(20240604)
        garbage = b"\xfe" + rng.randbytes(1 << 20)  # not UTF-8 from its first byte
        no_lf = b"\xfe" + rng.randbytes(1 << 16).replace(b"\n", b"")
        with_nul_header = (b"From: news@example.org\r\nTo: news@example.org\r\n"
                           b"Subject: a\x00b\x01c\x7f\x1b[2J\r\nPrecedence: list\r\n"
                           b"List-ID: <news.example.org>\r\n\r\n")
        binary_body = bytes(range(256)) * 64 + b"\r\n"
        latin1_header = (b"From: news@example.org\r\nTo: news@example.org\r\nSubject: caf\xe9\r\n"
                         b"Precedence: list\r\nList-ID: <news.example.org>\r\n\r\n")
        header_end, body_start = split_message(garbage)
        cases = [
            # (label, message, reason or None, the copy for a recipient)
            ("random bytes", garbage, "headers not UTF-8",
             lambda r, copy: self.assertEqual(check_copy_shape(self, copy, r),
                                              garbage[body_start:])),
            ("random bytes without a line feed", no_lf, "headers not UTF-8",
             lambda r, copy: self.assertEqual(
                 copy, ours(enc(r)) + no_lf.replace(b"\r", b" ") + b"\r\n\r\n")),
            ("NUL and control bytes in the header, all 256 bytes in the body",
             with_nul_header + binary_body, None,
             lambda r, copy: self.assertEqual(copy, expected_copy(
                 with_nul_header[:-2], binary_body + b"\r\n" + text_footer(r), r))),
            ("a Latin-1 byte in the header", latin1_header + binary_body, "headers not UTF-8",
             lambda r, copy: self.assertEqual(copy, expected_copy(
                 latin1_header[:-2], binary_body, r))),
        ]
        self.assertLess(header_end, len(garbage))
        for label, message, reason, check in cases:
            with self.subTest(label):
                copies = self.run_message(message)
                for r in RECIPIENTS:
                    check(r, copies[r])
                if reason:
                    self.assertEqual(self.per_recipient(), [warn(r, reason) for r in RECIPIENTS])
                else:
                    self.assert_footered(copies)

    def test_invalid_utf8_and_binary_inside_parts(self):
        rng = random.Random(7)
        html_bytes = rng.randbytes(3000).replace(b"<", b"")  # no closing body tag by chance
        octets = rng.randbytes(5000)
        b64_octets = base64_lines(octets)
        parts = [
            # (part header, part body, what the body becomes for a recipient)
            (b"Content-Type: text/plain; name=\"caf\xe9.txt\"\r\n", b"left alone\r\n", None),
            (b"Content-Type: text/plain; charset=x-unknown\r\n", b"\x00\xff\xfe\xc0\x80 raw\r\n",
             lambda r: b"\x00\xff\xfe\xc0\x80 raw\r\n\r\n" + text_footer(r)),
            (b"Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n",
             base64_lines(html_bytes), lambda r: base64_lines(html_bytes + html_footer(r))),
            (b"Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n",
             b64_octets, None),
            (b"Content-Type: application/octet-stream\r\n", octets + b"\r\n", None),
        ]
        qp_part = b"Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n"
        qp_body = b"caf\xe9 =E9t\xe9\x00 ok\r\n"

        def body(r):
            out = b"preamble\r\n"
            for header, raw, new in parts + [(qp_part, qp_body, None)]:
                out += b"--XY\r\n" + header + b"\r\n" + (new(r) if new and r else raw)
            return out + b"--XY--\r\n"

        # Alternatives, so that each text part is a view with a footer of its
        # own (in a mixed body only the last one would take it).
        message = list_message(body(None), b'multipart/alternative; boundary="XY"')
        copies = self.run_message(message)
        self.assert_footered(copies)
        for r, copy in copies.items():
            got = check_copy_shape(self, copy, r)
            # Every part but the last stands as worked out; the quoted-printable
            # one keeps its raw bytes (as =XX) and takes the footer.
            want = body(r)
            qp_at = want.index(qp_part) + len(qp_part) + 2
            self.assertEqual(got[:qp_at], want[:qp_at])
            self.assertTrue(got.endswith(b"\r\n--XY--\r\n"))
            encoded = got[qp_at:-len(b"--XY--\r\n")]
            for line in encoded[:-2].split(b"\r\n"):
                self.assertLessEqual(len(line), 76)
                self.assertRegex(line, rb"^(?:[\t\x20-\x3c\x3e-\x7e]|=[0-9A-F]{2})*=?$")
            decoded = binascii.a2b_qp(encoded)
            self.assertEqual(decoded, b"caf\xe9 \xe9t\xe9\x00 ok\r\n\r\n" + text_footer(r))

    @unittest.skipIf(WINDOWS, "a Windows command line is UTF-16 and holds no undecodable bytes")
    def test_arguments_that_are_not_utf8(self):
        # A queue file path is taken as the server passes it; a recipient
        # must be a mail address, which is UTF-8, so one that is not gets no
        # copy, and the log shows its bytes escaped.
        queue = os.path.join(self.box.root.encode(), b"queue-\xff.msg")
        message = list_message(b"Hello.\r\n")
        with open(queue, "wb") as f:
            f.write(message)
        recipient = b"caf\xe9@example.org"
        r = subprocess.run([self.box.exe.encode(), b"-f", queue, b"-r", recipient, b"ann@x.org"],
                           capture_output=True)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        copies = {copy_recipient(d): d for d in read_folder(self.box.spool).values()}
        self.assertEqual(sorted(copies), ["ann@x.org"])
        header, body = message.split(b"\r\n\r\n", 1)
        self.assertEqual(copies["ann@x.org"], expected_copy(
            header + b"\r\n", body + b"\r\n" + text_footer("ann@x.org"), "ann@x.org"))
        log = self.log()
        self.assertIn(("DEBUG", f"read {len(message)} bytes from queue file "
                                f"{self.box.root}/queue-\\u{{fffd}}.msg"), log)
        self.assertIn(("ERROR", '["caf\\u{fffd}@example.org"] recipient refused: '
                                "not a single mail address"), log)
        self.assertEqual(log[-1], ("INFO", "done: 2 recipients processed (1 ok, 1 fail)"))

    def test_carriage_returns_alone_as_line_ends(self):
        cr_only = (b"From: news@example.org\rTo: news@example.org\rPrecedence: list\r"
                   b"List-ID: <news.example.org>\r\rHello.\rBye.\r")
        header = (b"From: news@example.org\r\nTo: news@example.org\r\nPrecedence: list\r\n"
                  b"List-ID: <news.example.org>\r\n")
        cr_multipart = b"--AB\rContent-Type: text/plain\r\rHello.\r--AB--\r"
        qp = b"Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n"
        cases = [
            # (label, message, reason or None, the copy for a recipient)
            ("the whole message: one header line, no body", cr_only,
             "not a list-distributed message",
             lambda r: ours(enc(r)) + cr_only.replace(b"\r", b" ") + b"\r\n\r\n"),
            ("a 7bit body", header + b"\r\nHello.\rBye.\r", None,
             lambda r: expected_copy(header, b"Hello.\rBye.\r\r\n\r\n" + text_footer(r), r)),
            ("a multipart body", header + b"Content-Type: multipart/mixed; boundary=AB\r\n\r\n"
             + cr_multipart, "no text part took a footer",
             lambda r: expected_copy(header + b"Content-Type: multipart/mixed; boundary=AB\r\n",
                                     cr_multipart, r)),
        ]
        self.run_cases(cases)
        with self.subTest("a quoted-printable body"):
            copies = self.run_message(header + qp + b"\r\nHello.\rBye.\r")
            self.assert_footered(copies)
            for r, copy in copies.items():
                encoded = check_copy_shape(self, copy, r)
                self.assertTrue(encoded.startswith(b"Hello.=0DBye.\r\n\r\n--=20\r\nYou're"), encoded)
                self.assertTrue(all(len(l) <= 76 for l in encoded.split(b"\r\n")))
                self.assertEqual(binascii.a2b_qp(encoded), b"Hello.\rBye.\r\n\r\n" + text_footer(r))


class PosterFields(HostileTest):
    """Fields a poster adds: they must not choose the list every link names,
    hide from the fields the copies drop, or join the lines we write."""

    def test_the_list_is_named_by_the_fields_the_list_manager_writes(self):
        plain = list_message(b"Hello.\r\n")
        above = plain.replace(b"List-ID:", b"List-ID\xc2\xa0: <admins.example.org>\r\nList-ID:", 1)
        cases = [
            # (label, message, list_domains, the list every footer names)
            ("a List-Post that re-splits the List-ID",
             list_message(b"Hello.\r\n", extra=b"List-Post: <mailto:news.example@org>\r\n"),
             "", NEWS),
            ("the same with list_domains set",
             list_message(b"Hello.\r\n", extra=b"List-Post: <mailto:news.example@org>\r\n"),
             "example.org", NEWS),
            ("a List-Unsubscribe that splits it otherwise than the list manager's",
             list_message(b"Hello.\r\n", extra=b"List-Unsubscribe: <mailto:news.example-off@org>"
                          b"\r\nList-Unsubscribe: <mailto:news-off@example.org>\r\n"),
             "example.org", NEWS),
            ("a List-ID look-alike above the list's own", above, "", NEWS),
        ]
        for label, message, domains, identity in cases:
            with self.subTest(label):
                self.box.standard_config(level=4, extra=f"list_domains = {domains}\n")
                copies = self.run_message(message)
                self.assert_footered(copies)
                header, body = message.split(b"\r\n\r\n", 1)
                for r in RECIPIENTS:
                    self.assertEqual(copies[r], expected_copy(
                        header + b"\r\n", body + b"\r\n" + text_footer(r, identity), r))

    def test_fields_that_could_address_the_copy_are_left_out(self):
        evil = b"mallory@evil.example"
        latin1 = (b"From: news@example.org\r\nTo: news@example.org\r\nSubject: \xff\r\n"
                  b"Precedence: list\r\nList-ID: <news.example.org>\r\n")
        hidden = (b"Envelope-To\xa0: " + evil + b"\r\nEnvelope-To\x00: " + evil + b"\r\n"
                  b"Envelope-To\xc2\xa0: " + evil + b"\r\n")
        plain = list_message(b"Hello.\r\n")
        header, body = plain.split(b"\r\n\r\n", 1)
        cases = [
            # (label, message, reason or None, the copy for a recipient)
            ("Envelope-To look-alikes in a header that is not UTF-8",
             latin1 + hidden + b"\r\nHello.\r\n", "headers not UTF-8",
             lambda r: expected_copy(latin1, b"Hello.\r\n", r)),
            ("a first line that continues no field",
             b" Envelope-To: " + evil + b"\r\n\tX-Quill-Injected: 2\r\n" + plain, None,
             lambda r: expected_copy(header + b"\r\n", body + b"\r\n" + text_footer(r), r)),
        ]
        self.run_cases(cases)


# --- sizes and shapes ---------------------------------------------------------------------

class Large(HostileTest):
    def test_a_header_of_a_million_lines(self):
        # A To: field folded over 300,000 lines, 699,995 filler fields, and
        # the fields that make it list mail at the very end.
        head = b"From: news@example.org\r\nTo: news@example.org\r\n"
        folded = b"".join(b" \tm%06d@example.org,\r\n" % i for i in range(299_999))
        filler = b"".join(b"X-Filler-%06d: value %d\r\n" % (i, i) for i in range(699_995))
        tail = (b"Subject: long\r\nPrecedence: list\r\nList-ID: <news.example.org>\r\n"
                b"Content-Type: text/plain\r\n")
        header = head + folded + filler + tail
        self.assertEqual(header.count(b"\n"), 1_000_000)
        message = header + b"\r\nHello.\r\n"
        copies = self.run_message(message, measure="header of 1,000,000 lines")
        self.assert_footered(copies)
        for r in RECIPIENTS:
            self.assertEqual(copies[r], expected_copy(
                head + filler + tail, b"Hello.\r\n\r\n" + text_footer(r), r))

    def test_a_hundred_thousand_parts(self):
        # 50,000 text parts: as alternatives each one takes a footer, in a
        # mixed body only the last one does.
        count = 100_000

        def body(r, every):
            pieces = [b"preamble\r\n"]
            for k in range(count):
                if k % 2:
                    pieces.append(b"--P\r\nContent-Type: application/octet-stream\r\n\r\nAAAA\r\n")
                else:
                    text = b"part %d\r\n" % k
                    footered = r and (every or k == count - 2)
                    pieces.append(b"--P\r\nContent-Type: text/plain\r\n\r\n" + text +
                                  (b"\r\n" + text_footer(r) if footered else b""))
            pieces.append(b"--P--\r\nepilogue\r\n")
            return b"".join(pieces)

        for subtype, every in [(b"alternative", True), (b"mixed", False)]:
            with self.subTest(subtype.decode()):
                message = list_message(body(None, every), b"multipart/" + subtype + b"; boundary=P")
                copies = self.run_message(message, measure="100,000 parts, " + subtype.decode())
                self.assert_footered(copies)
                header = message[:message.index(b"\r\n\r\n") + 2]
                for r in RECIPIENTS:
                    self.assertEqual(copies[r], expected_copy(header, body(r, every), r))

    def test_multipart_nested_ten_thousand_deep(self):
        # Each level holds a text part and the next level; parts nested deeper
        # than 64 multipart levels are copied unchanged, however deep they go.
        # As alternatives every walked level's text takes a footer; as mixed
        # bodies each level's last part that can take one is the level below,
        # down to the deepest walked level, whose text part alone takes it.
        depth, walked = 10_000, 64

        def body(r, subtype):
            opening, closing = [], []
            for k in range(1, depth + 1):
                b = b"B%05d" % k
                text = b"depth %d\r\n" % k
                if r and (k == walked or (k < walked and subtype == b"alternative")):
                    text += b"\r\n" + text_footer(r)
                opening.append(b"--" + b + b"\r\nContent-Type: text/plain\r\n\r\n" + text)
                if k < depth:
                    opening.append(b"--" + b + b"\r\nContent-Type: multipart/" + subtype +
                                   b"; boundary=\"B%05d\"\r\n\r\n" % (k + 1))
                closing.append(b"--" + b + b"--\r\n" if k == depth else b"\r\n--" + b + b"--\r\n")
            return b"".join(opening) + b"".join(reversed(closing))

        for subtype, footers in [(b"alternative", walked), (b"mixed", 1)]:
            with self.subTest(subtype.decode()):
                message = list_message(body(None, subtype),
                                       b'multipart/' + subtype + b'; boundary="B00001"')
                copies = self.run_message(
                    message, measure="multipart nested 10,000 deep, " + subtype.decode())
                self.assert_footered(copies)
                header = message[:message.index(b"\r\n\r\n") + 2]
                for r in RECIPIENTS:
                    self.assertEqual(copies[r].count(b"\r\n-- \r\nYou're receiving"), footers)
                    self.assertEqual(copies[r], expected_copy(header, body(r, subtype), r))

    @unittest.skipIf(WINDOWS, "the 200 MB message runs on Linux only, to keep the Wine run short")
    def test_a_message_of_200_mb(self):
        # A short text and an attachment of 200 MB.
        line = b"QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB\r\n"
        block = line * 10_000
        blocks = 200_000_000 // len(block)
        head = list_message(b"--BIG\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n",
                            b"multipart/mixed; boundary=BIG")
        attachment = (b"--BIG\r\nContent-Type: application/octet-stream\r\n"
                      b"Content-Transfer-Encoding: base64\r\n\r\n")
        with open(self.queue, "wb") as f:
            f.write(head + attachment)
            for _ in range(blocks):
                f.write(block)
            f.write(b"--BIG--\r\n")
        size = os.path.getsize(self.queue)
        run = Measured(self.box, ["-f", native(self.queue), "-r", *RECIPIENTS])
        run.report("message of 200 MB", size)
        self.assertEqual((run.returncode, run.output), (0, b""))
        names = os.listdir(self.box.spool)
        self.assertEqual(len(names), 2)
        seen = []
        header = head[:head.index(b"\r\n\r\n") + 2]
        for name in names:  # one copy in memory at a time
            with open(os.path.join(self.box.spool, name), "rb") as f:
                data = f.read()
            r = copy_recipient(data)
            seen.append(r)
            start = expected_copy(header, head[len(header) + 2:] + b"\r\n" + text_footer(r) +
                                  attachment, r)
            self.assertEqual(len(data), len(start) + blocks * len(block) + len(b"--BIG--\r\n"))
            self.assertEqual(data[:len(start)], start)
            rest = memoryview(data)[len(start):]
            for k in range(blocks):
                self.assertEqual(rest[k * len(block):(k + 1) * len(block)], block)
            self.assertEqual(bytes(rest[-9:]), b"--BIG--\r\n")
            del data, rest
        self.assertEqual(sorted(seen), sorted(RECIPIENTS))
        self.assertEqual(self.log()[-1], ("INFO", "done: 2 recipients processed (2 ok, 0 fail)"))

    @unittest.skipIf(WINDOWS, "Windows caps a command line at 32,767 characters")
    def test_twenty_thousand_recipients(self):
        recipients = [f"member{i:05d}@example.org" for i in range(20_000)]
        message = list_message(b"Hello.\r\n")
        self.box.standard_config(level=3)
        copies = self.run_message(message, recipients, measure="20,000 recipients")
        header = message[:message.index(b"\r\n\r\n") + 2]
        for r in recipients:
            self.assertEqual(copies[r],
                             expected_copy(header, b"Hello.\r\n\r\n" + text_footer(r), r))


# --- surroundings -------------------------------------------------------------------------

class Surroundings(HostileTest):
    def test_a_queue_file_that_is_a_folder_falls_back_to_standard_input(self):
        folder = os.path.join(self.box.root, "queue.d")
        os.makedirs(folder)
        message = list_message(b"Hello.\r\n")
        run = Measured(self.box, ["-f", native(folder), "-r", *RECIPIENTS], stdin=message)
        self.assertEqual((run.returncode, run.output), (0, b""))
        copies = {copy_recipient(d): d for d in read_folder(self.box.spool).values()}
        header = message[:message.index(b"\r\n\r\n") + 2]
        self.assertEqual(copies, {r: expected_copy(header, b"Hello.\r\n\r\n" + text_footer(r), r)
                                  for r in RECIPIENTS})
        errors = [m for lvl, m in self.log() if lvl == "ERROR"]
        self.assertEqual(len(errors), 1)
        self.assertRegex(errors[0], "^read queue file " + re.escape(native(folder)) +
                         r" failed: .+ \(os error \d+\) \u2014 falling back to stdin$")

    def test_a_configuration_that_cannot_be_used_is_passed_over_and_named(self):
        # Runs without recipients: with the configuration passed over, copies
        # would go to the server's real Submitted folder. What shows that the
        # file was passed over is the log: in the program folder, at level 3,
        # not where the file says and not at its level, and its first line
        # names the file and why it was not used.
        elsewhere = os.path.join(self.box.root, "elsewhere")
        good = f"log_dir = {native(elsewhere)}\nlog_level = 4\n".encode()
        cases = [  # (label, the file's bytes or None for a folder, why it is skipped or None)
            ("a folder", None, r".+ \(os error \d+\)"),
            ("not UTF-8", good + b"hmac_secret = caf\xe9\n", "not UTF-8"),
            ("UTF-16 cut in the middle of a code unit",
             b"\xff\xfe" + good.decode().encode("utf-16-le")[:-1],
             "starts like UTF-16 but is not UTF-16"),
            ("UTF-16 with an unpaired surrogate",
             b"\xfe\xff" + good.decode().encode("utf-16-be") + b"\xd8\x00",
             "starts like UTF-16 but is not UTF-16"),
            ("NUL bytes and a line of a million characters",
             b"\x00=\x00\n" + b"=" * 1_000_000 + b"\n" + good, None),
        ]
        cfg = os.path.join(self.box.prog_dir, "quire-stamp.cfg")
        os.remove(cfg)
        for label, content, why in cases:
            with self.subTest(label):
                if content is None:
                    os.makedirs(cfg)
                else:
                    with open(cfg, "wb") as f:
                        f.write(content)
                for log in (self.box.log_path, os.path.join(elsewhere, "quire-stamp.log")):
                    if os.path.exists(log):
                        os.remove(log)
                run = Measured(self.box, ["-f", native(os.path.join(MESSAGES, "plain-7bit.eml"))])
                self.assertEqual((run.returncode, run.output), (0, b""))
                log, unused = self.box.log_path, os.path.join(elsewhere, "quire-stamp.log")
                if why is None:
                    log, unused = unused, log
                msgs = self.box.log_messages(log)
                self.assertFalse(os.path.exists(unused))
                if why is None:
                    self.assertEqual([lvl for lvl, _ in msgs], ["DEBUG"] * 3 + ["ERROR"])
                else:
                    self.assertEqual([lvl for lvl, _ in msgs], ["ERROR", "ERROR"])
                    self.assertRegex(msgs[0][1], "^configuration " + re.escape(native(cfg)) +
                                     " skipped: " + why + "$")
                if content is None:
                    os.rmdir(cfg)
                else:
                    os.remove(cfg)

if __name__ == "__main__":
    unittest.main()
