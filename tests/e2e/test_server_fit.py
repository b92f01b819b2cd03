"""What the mail server really hands over: queue files that start with the
server's envelope, a rule with [FILE] alone whose recipients are the
envelope's R lines, messages that must get no copies at all (empty, cut
short, or already marked twice), and a start by hand at a terminal."""

import email
import email.policy
import os
import re
import subprocess
import sys
import unittest

from qs import EMULATOR, MESSAGES, WINDOWS, SandboxTest, native

DASH = "\u2014"
EMPTY = (f"message is empty or has no header {DASH} no copies written "
         "(does the rule pass [FILE]?)")
LOOP = (f"mail loop {DASH} the message already carries X-Quill-Injected twice; "
        "is the rule's second condition missing?")
NO_RECIPIENTS = (f"no recipients in the arguments or the queue file's envelope {DASH} nothing to "
                 "do (does the rule pass [RCPT], or [FILE] with R lines?)")


def empty_from(path, read=True):
    """The empty-message line of a run whose queue file was `path`."""
    hint = f"(queue file {path})" if read else f"(the queue file {path} could not be read)"
    return f"message is empty or has no header {DASH} no copies written {hint}"

MESSAGE = (b"From: Author <author@example.org>\r\n"
           b"To: News <news@example.org>\r\n"
           b"Subject: Spring meeting\r\n"
           b"Precedence: list\r\n"
           b"List-Id: <news.example.org>\r\n"
           b"Content-Type: text/plain; charset=utf-8\r\n"
           b"\r\n"
           b"The meeting is on Friday.\r\n")


def envelope(recipients, eol=b"\r\n", return_path=b"news-report@example.org"):
    """The server's envelope lines, then the empty line that ends them."""
    lines = [b"S SMTP [192.0.2.7]", b"P I 24-03-2031_10:00:00 <" + return_path + b">"]
    lines += [b"R W 24-03-2031_10:00:00 <" + r.encode() + b">" for r in recipients]
    return eol.join(lines) + eol + eol


def fields(data):
    """The header fields of a message or copy, in order, as (name, value)."""
    return email.message_from_bytes(data, policy=email.policy.compat32).items()


def body_of(data):
    return data[data.index(b"\r\n\r\n") + 4:]


class FitTest(SandboxTest):
    def setUp(self):
        super().setUp()
        self.box.standard_config(level=4)

    def write(self, name, data):
        path = os.path.join(self.box.root, name)
        with open(path, "wb") as f:
            f.write(data)
        return native(path)

    def copies(self):
        out = []
        for path in self.box.subs():
            with open(path, "rb") as f:
                out.append(f.read())
        return out

    def envelope_to(self, copy):
        found = re.findall(rb"^Envelope-To: (.*?)\r?$", copy, re.M)
        self.assertEqual(len(found), 1)
        return found[0].decode()

    def assert_copy_of(self, copy, message, rcpt, return_path="news-report@example.org"):
        """The copy is the message for one recipient (the envelope's return
        path, Envelope-To and the marker first, then its own fields with To:
        replaced), not the envelope."""
        for envelope_bytes in (b"S SMTP", b"P I ", b"R W "):
            self.assertNotIn(envelope_bytes, copy)
        want = [("Return-Path", f"<{return_path}>"), ("Envelope-To", rcpt), ("X-Quill-Injected", "1")]
        want += [("To", rcpt) if name == "To" else (name, value) for name, value in fields(message)]
        self.assertEqual(fields(copy), want)
        self.assertEqual(copy.count(return_path.encode()), 1)
        self.assertTrue(body_of(copy).startswith(body_of(message)))


class QueueFileEnvelope(FitTest):
    def test_the_copies_are_of_the_message_after_the_envelope(self):
        base = os.path.join(self.box.root, "cgp")
        os.makedirs(os.path.join(base, "Queue"))
        head = envelope(["ann@example.com", "bob@example.net"])
        with open(os.path.join(base, "Queue", "7.msg"), "wb") as f:
            f.write(head + MESSAGE)
        self.box.standard_config(level=4, extra=f"cgp_base_dir = {native(base)}\n")
        rel = "Queue\\7.msg" if WINDOWS else "Queue/7.msg"
        r = self.box.run(["-f", rel])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

        copies = sorted(self.copies(), key=self.envelope_to)
        self.assertEqual([self.envelope_to(c) for c in copies],
                         ["ann@example.com", "bob@example.net"])
        for copy, rcpt in zip(copies, ["ann@example.com", "bob@example.net"]):
            self.assert_copy_of(copy, MESSAGE, rcpt)
        msgs = self.box.log_messages()
        self.assertIn(("DEBUG", f"envelope: {len(head)} bytes skipped, 2 R recipients found"),
                      msgs)
        self.assertEqual(msgs[-1], ("INFO", "done: 2 recipients processed (2 ok, 0 fail)"))

    def test_command_line_recipients_win_over_the_r_lines(self):
        head = envelope(["ann@example.com", "bob@example.net"])
        self.box.run(["-f", self.write("q.msg", head + MESSAGE), "-r", "<cat@example.org>"])
        copies = self.copies()
        self.assertEqual([self.envelope_to(c) for c in copies], ["cat@example.org"])
        self.assert_copy_of(copies[0], MESSAGE, "cat@example.org")
        msgs = self.box.log_messages()
        self.assertIn(("DEBUG", f"envelope: {len(head)} bytes skipped, 2 R recipients found"),
                      msgs)
        self.assertEqual(msgs[-1], ("INFO", "done: 1 recipients processed (1 ok, 0 fail)"))

    def test_an_envelope_on_standard_input_with_lf_lines(self):
        message = MESSAGE.replace(b"\r\n", b"\n")
        r = self.box.run([], stdin=envelope(["ann@example.com"], eol=b"\n") + message)
        self.assertEqual(r.returncode, 0)
        copies = self.copies()
        self.assertEqual(len(copies), 1)
        self.assertNotIn(b"S SMTP", copies[0])
        # The header's own LF line ends, in the lines the program writes too.
        self.assertTrue(copies[0].startswith(
            b"Return-Path: <news-report@example.org>\nEnvelope-To: ann@example.com\n"
            b"X-Quill-Injected: 1\nFrom: Author <author@example.org>\n"))
        self.assertNotIn(b"\r", copies[0])
        self.assertIn(b"\nTo: ann@example.com", copies[0])
        self.assertEqual(self.box.log_messages()[-1],
                         ("INFO", "done: 1 recipients processed (1 ok, 0 fail)"))

    def test_file_alone_with_two_thousand_r_recipients(self):
        # More subscribers than a Windows command line could name.
        rcpts = [f"member{i:04d}@example.com" for i in range(2000)]
        head = envelope(rcpts[:1000] + ["bad\rx@example.com"] + rcpts[1000:])
        head = head.replace(b"\r\n\r\n", b"\r\nR W 0 <>\r\nR W 0 none\r\n\r\n")
        queue = self.write("big.msg", head + MESSAGE)
        r = self.box.run(["-f", queue])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

        copies = self.copies()
        self.assertEqual(sorted(self.envelope_to(c) for c in copies), rcpts)
        self.assert_copy_of(copies[0], MESSAGE, self.envelope_to(copies[0]))
        msgs = self.box.log_messages()
        self.assertIn(("DEBUG", f"envelope: {len(head)} bytes skipped, 2001 R recipients found"),
                      msgs)
        errors = [m for lvl, m in msgs if lvl == "ERROR"]
        self.assertEqual(errors,
                         ['["bad\\rx@example.com"] recipient refused: address holds a line break'])
        self.assertEqual(msgs[-1], ("INFO", "done: 2001 recipients processed (2000 ok, 1 fail)"))


class NoCopies(FitTest):
    def run_expecting_none(self, args, stdin=b""):
        r = self.box.run(args, stdin=stdin)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(self.box.subs(), [])
        return [(lvl, m) for lvl, m in self.box.log_messages() if lvl != "DEBUG"]

    def test_a_missing_queue_file_and_an_empty_standard_input(self):
        missing = native(os.path.join(self.box.root, "gone.msg"))
        msgs = self.run_expecting_none(["-f", missing, "-r", "ann@example.com", "bob@x.net"])
        self.assertEqual(len(msgs), 3)
        self.assertRegex(msgs[0][1], r"^read queue file .* falling back to stdin$")
        # The hint names the queue file that could not be read, not the rule.
        self.assertEqual(msgs[1:], [("ERROR", empty_from(missing, read=False)),
                                    ("INFO", "done: 2 recipients processed (0 ok, 2 fail)")])

    def test_messages_without_a_header_field(self):
        with open(os.path.join(MESSAGES, "empty.eml"), "rb") as f:
            empty_fixture = f.read()
        for name, content in [
            ("empty fixture", empty_fixture),
            ("blank line first", b"\r\nSubject: in the body\r\n"),
            ("lines without a colon", b"hello\r\nworld\r\n\r\nSubject: later\r\n"),
            ("continuation lines only", b" Subject: x\r\n\r\nbody\r\n"),
            ("an envelope without its empty line", b"P <o@example.org>\r\nR <a@example.org>\r\n"),
        ]:
            with self.subTest(name):
                for path in [self.box.log_path] + self.box.subs():
                    if os.path.exists(path):
                        os.remove(path)
                queue = self.write("q.msg", content)
                msgs = self.run_expecting_none(["-f", queue, "-r", "a@x.org"])
                self.assertEqual(msgs, [("ERROR", empty_from(queue)),
                                        ("INFO", "done: 1 recipients processed (0 ok, 1 fail)")])

    def test_r_recipients_of_an_envelope_alone_are_counted(self):
        msgs = self.run_expecting_none([], stdin=b"P <o@example.org>\nR <a@example.org>\n"
                                                 b"R <b@example.org>\n")
        self.assertEqual(msgs, [("ERROR", EMPTY),
                                ("INFO", "done: 2 recipients processed (0 ok, 2 fail)")])

    @unittest.skipIf(sys.platform == "win32", "a folder cannot be standard input")
    def test_a_standard_input_that_cannot_be_read(self):
        fd = os.open(self.box.root, os.O_RDONLY)
        try:
            r = subprocess.run(EMULATOR + [self.box.exe, "-r", "a@x.org", "b@x.org"], stdin=fd,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        finally:
            os.close(fd)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(self.box.subs(), [])
        msgs = [(lvl, m) for lvl, m in self.box.log_messages() if lvl != "DEBUG"]
        self.assertEqual(len(msgs), 3)
        self.assertRegex(msgs[0][1], r"^stdin read failed: .+ \(os error \d+\)$")
        self.assertEqual(msgs[1:], [("ERROR", EMPTY),
                                    ("INFO", "done: 2 recipients processed (0 ok, 2 fail)")])

    def test_two_markers_are_a_mail_loop(self):
        looped = (b"X-Quill-Injected: 1\r\n" + MESSAGE).replace(
            b"\r\n\r\n", b"\r\nx-quill-injected: \xff\r\n\r\n", 1)
        # The refusal of a bad recipient would be a per-recipient line: the
        # run-level outcome comes before any of them.
        msgs = self.run_expecting_none(["-r", "a@x.org", "bad\nx@x.org", "c@x.org"], stdin=looped)
        self.assertEqual(msgs, [("ERROR", LOOP),
                                ("INFO", "done: 3 recipients processed (0 ok, 3 fail)")])

    def test_no_recipients_comes_first(self):
        msgs = self.run_expecting_none([], stdin=b"")
        self.assertEqual(msgs, [("ERROR", NO_RECIPIENTS)])


class ByHandAtATerminal(SandboxTest):
    def run_at_terminal(self, args):
        import pty  # POSIX only
        leader, follower = pty.openpty()
        try:
            # A program that waited on the terminal would meet the timeout.
            # Wine makes a terminal the program's console.
            return subprocess.run(EMULATOR + [self.box.exe, *args], stdin=follower,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  cwd=self.box.root, timeout=120)
        finally:
            os.close(follower)
            os.close(leader)

    @unittest.skipIf(sys.platform == "win32", "no pseudo-terminal on a Windows host")
    def test_without_a_queue_file_one_line_points_to_the_help(self):
        self.box.standard_config(level=4)
        for args in [[], ["-v"], ["/?"], ["-r", "a@x.org"]]:
            with self.subTest(args=args):
                r = self.run_at_terminal(args)
                self.assertEqual((r.returncode, r.stdout), (0, b""))
                self.assertEqual(r.stderr.count(b"\n"), 1)
                self.assertTrue(r.stderr.endswith(b"\n"))
                self.assertIn(b"quire-stamp help", r.stderr)
        self.assertIsNone(self.box.log_bytes(), "no run started, so no log")
        self.assertEqual(self.box.subs(), [])

    def test_the_null_device_is_no_terminal(self):
        # Windows calls the null device a character device too; a server may
        # start the program with it, and the run must go ahead.
        self.box.standard_config(level=4)
        r = subprocess.run(EMULATOR + [self.box.exe, "-r", "a@x.org"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.box.root,
                           timeout=120)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(self.box.log_messages()[-2:],
                         [("ERROR", EMPTY), ("INFO", "done: 1 recipients processed (0 ok, 1 fail)")])

    @unittest.skipIf(sys.platform == "win32", "no pseudo-terminal on a Windows host")
    def test_a_queue_file_is_read_whatever_standard_input_is(self):
        self.box.standard_config(level=4)
        queue = os.path.join(self.box.root, "q.msg")
        with open(queue, "wb") as f:
            f.write(MESSAGE)
        r = self.run_at_terminal(["-f", native(queue), "-r", "a@x.org"])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        self.assertEqual(len(self.box.subs()), 1)


if __name__ == "__main__":
    unittest.main()
