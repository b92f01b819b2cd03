"""The program runs as the mail server's account on input from anyone who
can post to a list. Seen from outside: a recipient is one mail address or
gets no copy; the log file is private; a configuration file that cannot be
used is named; only regular files are read as the message; running out of
memory is logged; and no value from the message or the command line can
start a log line of its own.
"""

import os
import re
import resource
import stat
import subprocess
import unittest

from qs import EMULATOR, WINDOWS, SandboxTest, native
from test_hostile import RECIPIENTS, expected_copy, text_footer
from test_reliability import check_copy_shape, copy_recipient, list_message, read_folder

BUILD_DIR = os.environ.get("QS_BUILD_DIR", "")
REFUSED = "recipient refused: not a single mail address"
FORGED = "2026-01-01 00:00:00 ERROR [1] forged"
FALLBACK = " \u2014 falling back to stdin"


def sanitized_build():
    """Whether the program was built with the address sanitizer, which
    reserves more address space than any limit leaves and reports running
    out of memory itself instead of throwing."""
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            return "QS_SANITIZE:BOOL=ON" in f.read()
    except OSError:
        return False


class HardeningTest(SandboxTest):
    def setUp(self):
        super().setUp()
        self.box.standard_config(level=4)
        self.message = list_message(b"Hello.\r\n")
        self.queue = os.path.join(self.box.root, "queue.msg")
        with open(self.queue, "wb") as f:
            f.write(self.message)

    def copies(self):
        return {copy_recipient(d): d for d in read_folder(self.box.spool).values()}

    def box_read(self, name):
        with open(os.path.join(self.box.spool, name), "rb") as f:
            return f.read()

    def want_copy(self, recipient, message=None):
        message = message or self.message
        header = message[:message.index(b"\r\n\r\n") + 2]
        body = message[len(header) + 2:]
        if not recipient.isascii():  # a footer with 8-bit bytes makes the 7bit text 8bit
            header += b"Content-Transfer-Encoding: 8bit\r\n"
        return expected_copy(header, body + b"\r\n" + text_footer(recipient), recipient)

    def assert_quiet(self, r):
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))


class OneMailboxPerRecipient(HardeningTest):
    def test_only_single_mailboxes_get_a_copy(self):
        good = ["first@x.org", '"john smith"@x.org', '"a,victim@x.org,"@attacker.org',
                "a@[192.0.2.1]", "a@[IPv6:2001:db8::1]", "caf\u00e9@\u00fcber.example",
                "last@x.org"]
        bad = ["bob@y.org, evil@attacker.example", "a@x.org,b@y.org", "Bob <bob@y.org>",
               "a@b@x.org", "a\u2028b@x.org"]
        args = good[:3] + bad + good[3:]
        r = self.box.run(["-f", native(self.queue), "-r", *args])
        self.assert_quiet(r)
        copies = self.copies()
        self.assertEqual(sorted(copies), sorted(good))
        for rcpt in good:
            check_copy_shape(self, copies[rcpt], rcpt)
            self.assertEqual(copies[rcpt], self.want_copy(rcpt))
        for copy in copies.values():
            self.assertNotIn(b"evil", copy)
        log = self.box.log_messages()
        errors = [m for lvl, m in log if lvl == "ERROR"]
        self.assertEqual(errors, [
            '["bob@y.org, evil@attacker.example"] ' + REFUSED,
            '["a@x.org,b@y.org"] ' + REFUSED,
            '["Bob <bob@y.org"] ' + REFUSED,  # the closing ">" is cleaned off
            '["a@b@x.org"] ' + REFUSED,
            '["a\\u{2028}b@x.org"] ' + REFUSED,
        ])
        self.assertEqual(log[-1], ("INFO", f"done: {len(args)} recipients processed "
                                           f"({len(good)} ok, {len(bad)} fail)"))

    def test_quotes_that_the_windows_command_line_removes(self):
        # On Windows the server's command line goes through the C runtime's
        # quote rules: "a,victim@x.org,"@attacker.org becomes the argument
        # a,victim@x.org,@attacker.org, three addresses' worth of text.
        # Under Wine a batch file hands the line over as it is written.
        split = "a,victim@x.org,@attacker.org"
        if WINDOWS:
            bat = os.path.join(self.box.root, "rule.bat")
            with open(bat, "wb") as f:
                f.write(f'@"{native(self.box.exe)}" -f "{native(self.queue)}" -r first@x.org '
                        f'"a,victim@x.org,"@attacker.org last@x.org\r\n'.encode())
            r = subprocess.run(EMULATOR + ["cmd", "/c", native(bat)], stdin=subprocess.DEVNULL,
                               capture_output=True, cwd=self.box.root, timeout=600)
            self.assertEqual(r.returncode, 0)
        else:
            self.assert_quiet(self.box.run(["-f", native(self.queue), "-r", "first@x.org", split,
                                            "last@x.org"]))
        log = self.box.log_messages()
        argv = [m for lvl, m in log if m.startswith("argv[")]
        self.assertTrue(argv[0].endswith(f', "first@x.org", "{split}", "last@x.org"]'), argv)
        self.assertEqual(sorted(self.copies()), ["first@x.org", "last@x.org"])
        self.assertIn(("ERROR", f'["{split}"] ' + REFUSED), log)
        self.assertEqual(log[-1], ("INFO", "done: 3 recipients processed (2 ok, 1 fail)"))


@unittest.skipIf(WINDOWS, "on Windows a new file takes its folder's ACL")
class PrivateLog(HardeningTest):
    def test_the_log_is_created_for_its_owner_alone_whatever_the_umask(self):
        for umask in (0o000, 0o022, 0o277):
            with self.subTest(umask=oct(umask)):
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                r = subprocess.run([self.box.exe], preexec_fn=lambda: os.umask(umask),
                                   stdin=subprocess.DEVNULL, capture_output=True,
                                   cwd=self.box.root, timeout=600)
                self.assert_quiet(r)
                self.assertEqual(stat.S_IMODE(os.stat(self.box.log_path).st_mode), 0o600)
                self.assertTrue(self.box.log_messages())

    def test_an_existing_log_keeps_its_mode(self):
        with open(self.box.log_path, "wb") as f:
            f.write(b"old line\n")
        os.chmod(self.box.log_path, 0o640)
        self.assert_quiet(self.box.run([]))
        self.assertEqual(stat.S_IMODE(os.stat(self.box.log_path).st_mode), 0o640)
        self.assertTrue(self.box.log_bytes().startswith(b"old line\n"))


@unittest.skipIf(WINDOWS or os.geteuid() != 0, "links, owners and modes: POSIX, set up as root")
class PlantedLog(HardeningTest):
    """Someone who may write in the log folder cannot make the run append
    to another file."""

    def test_a_log_that_could_point_elsewhere_is_not_written(self):
        target = os.path.join(self.box.root, "root-script.sh")
        nobody = 65534

        def symlink():
            os.symlink(target, self.box.log_path)

        def hard_link():
            os.link(target, self.box.log_path)

        def owned_by_nobody():
            with open(self.box.log_path, "wb") as f:
                f.write(b"#!/bin/sh\n")
            os.chown(self.box.log_path, nobody, nobody)
            return self.box.log_path

        def fifo():
            os.mkfifo(self.box.log_path, 0o666)

        for label, plant in [("a symbolic link", symlink), ("a second name", hard_link),
                             ("a file of another user", owned_by_nobody), ("a FIFO", fifo)]:
            with self.subTest(label):
                with open(target, "wb") as f:
                    f.write(b"#!/bin/sh\n")
                if os.path.lexists(self.box.log_path):
                    os.remove(self.box.log_path)
                watched = plant() or target
                for name in os.listdir(self.box.spool) if os.path.isdir(self.box.spool) else []:
                    os.remove(os.path.join(self.box.spool, name))
                r = self.box.run(["-f", native(self.queue), "-r", "ann@x.org"], timeout=60)
                self.assert_quiet(r)
                with open(watched, "rb") as f:
                    self.assertEqual(f.read(), b"#!/bin/sh\n")
                # The copies do not depend on the log.
                self.assertEqual(list(self.copies()), ["ann@x.org"])


class ConfigurationSearch(HardeningTest):
    def test_a_candidate_that_cannot_be_used_is_named_once_the_log_is_open(self):
        cfg = os.path.join(self.box.prog_dir, "quire-stamp.cfg")
        with open(cfg, "wb") as f:  # saved in an ANSI code page
            f.write(b"log_level = 4\r\nhmac_secret = geheim\xe4\r\n")
        # No recipients: with the file skipped, copies would go to the
        # server's real Submitted folder.
        self.assert_quiet(self.box.run([]))
        self.assertEqual(self.box.log_messages(), [
            ("ERROR", f"configuration {native(cfg)} skipped: not UTF-8"),
            ("ERROR", "no recipients in the arguments or the queue file's envelope \u2014 nothing "
                      "to do (does the rule pass [RCPT], or [FILE] with R lines?)")])


@unittest.skipIf(WINDOWS or os.geteuid() != 0, "links, owners and modes: POSIX, set up as root")
class PlantedConfiguration(HardeningTest):
    def test_a_configuration_someone_else_could_change_is_skipped(self):
        cfg = os.path.join(self.box.prog_dir, "quire-stamp.cfg")
        real = os.path.join(self.box.root, "elsewhere.cfg")
        nobody = 65534

        def mode(m, owner=0):
            def make():
                self.box.standard_config(level=4)
                os.chmod(cfg, m)
                os.chown(cfg, owner, owner)
            return make

        def symlink():
            with open(real, "w") as f:
                f.write("log_level = 4\n")
            os.symlink(real, cfg)

        cases = [("writable by others", mode(0o666), "writable by others (mode 0666)"),
                 ("writable by group", mode(0o620), "writable by group (mode 0620)"),
                 ("owned by another user", mode(0o644, nobody),
                  f"owned by user {nobody}, neither root nor the program's user"),
                 ("a symbolic link", symlink, "a symbolic link")]
        for label, make, why in cases:
            with self.subTest(label):
                if os.path.lexists(self.box.log_path):
                    os.remove(self.box.log_path)
                make()
                self.assert_quiet(self.box.run([]))
                self.assertEqual(self.box.log_messages()[0],
                                 ("ERROR", f"configuration {cfg} skipped: {why}"))
                os.remove(cfg)


class SecretStaysHidden(HardeningTest):
    SECRET = "4ade90c1f2e3d4b5a6978877665544332211"

    def test_a_file_saved_with_cr_line_ends_is_read_line_by_line(self):
        # Old Mac editors end lines with CR alone; the file must not become
        # one line whose first value holds the secret.
        self.box.write_config(f"cgp_base_dir = {native(self.box.root)}\r"
                              f"submitted_dir = {native(self.box.spool)}\r"
                              f"hmac_secret = {self.SECRET}\rgateway_url = https://lists.example.net/"
                              f"unsub\rlog_level = 4\r")
        self.assert_quiet(self.box.run(["-f", "gone.msg", "-r", "ann@x.org"], stdin=self.message))
        self.assertNotIn(self.SECRET.encode(), self.box.log_bytes())
        errors = [m for lvl, m in self.box.log_messages() if lvl == "ERROR"]
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].startswith("read queue file " +
                                             native(os.path.join(self.box.root, "gone.msg"))),
                        errors[0])
        copies = self.copies()
        self.assertEqual(list(copies), ["ann@x.org"])
        self.assertIn(b"sig=", copies["ann@x.org"])

    def test_a_configured_value_holding_the_secret_is_hidden_in_the_log(self):
        self.box.standard_config(secret=self.SECRET,
                                 extra=f"cgp_base_dir = {native(self.box.root)}{self.SECRET}\n")
        self.assert_quiet(self.box.run(["-f", "gone.msg", "-r", "ann@x.org"], stdin=self.message))
        log = self.box.log_bytes()
        self.assertNotIn(self.SECRET.encode(), log)
        self.assertIn(b"read queue file " + native(self.box.root).encode() +
                      b"(hidden: holds the secret)", log)


class OnlyRegularFiles(HardeningTest):
    def run_queue(self, path, label):
        """Runs with `path` as the queue file and the message on standard
        input; checks the fall-back and returns the ERROR line."""
        r = self.box.run(["-f", path, "-r", *RECIPIENTS], stdin=self.message, timeout=60)
        self.assert_quiet(r)
        self.assertEqual(self.copies(), {rc: self.want_copy(rc) for rc in RECIPIENTS}, label)
        errors = [m for lvl, m in self.box.log_messages() if lvl == "ERROR"]
        self.assertEqual(len(errors), 1, errors)
        return errors[0]

    @unittest.skipIf(WINDOWS, "FIFOs and /dev/zero are POSIX")
    def test_a_fifo_or_a_device_is_not_read(self):
        fifo = os.path.join(self.box.root, "queue.fifo")
        os.mkfifo(fifo)
        # No writer ever opens the FIFO: opened for reading as a file, it
        # would wait for one forever. /dev/zero never ends.
        for label, path in [("a FIFO", fifo), ("a device", "/dev/zero")]:
            with self.subTest(label):
                for name in os.listdir(self.box.spool) if os.path.isdir(self.box.spool) else []:
                    os.remove(os.path.join(self.box.spool, name))
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                self.assertEqual(self.run_queue(path, label),
                                 f"read queue file {path} failed: not a regular file" + FALLBACK)

    @unittest.skipUnless(WINDOWS, "NUL is the Windows null device")
    def test_the_null_device_is_not_read(self):
        self.assertEqual(self.run_queue("\\\\.\\NUL", "NUL"),
                         "read queue file \\\\.\\NUL failed: not a regular file" + FALLBACK)


@unittest.skipIf(WINDOWS, "the address-space limit is Linux's (RLIMIT_AS)")
@unittest.skipIf(sanitized_build(), "the address sanitizer cannot run under an address-space "
                                    "limit; the release build runs this test")
class OutOfMemory(HardeningTest):
    def test_running_out_of_memory_is_logged_and_leaves_whole_copies(self):
        # A base64 HTML message of 24 MB: the run needs a few times that. The
        # limits go from below the message's size (the read runs out) to far
        # above what the run needs; wherever the run stops, it says so in one
        # line, and every copy it wrote is whole, its link included.
        import base64
        html = b"<html><body><p>Hi</p></body><p>" + b"z" * (18 << 20) + b"</p></html>\r\n"
        message = list_message(base64.encodebytes(html).replace(b"\n", b"\r\n"), b"text/html",
                               b"Content-Transfer-Encoding: base64\r\n")
        with open(self.queue, "wb") as f:
            f.write(message)
        recipients = ["a@x.org", "b" * 300 + "@x.org", "c@x.org"]
        args = ["-f", self.queue, "-r", *recipients]
        self.box.standard_config(level=3)
        self.assert_quiet(self.box.run(args))
        reference = self.copies()
        self.assertEqual(sorted(reference), sorted(recipients))

        def run_within(limit):
            """Runs with an address space of `limit` bytes; checks what it
            left and returns whether the run completed."""
            with self.subTest(limit_kb=limit >> 10):
                for name in os.listdir(self.box.spool):
                    os.remove(os.path.join(self.box.spool, name))
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                r = subprocess.run(
                    [self.box.exe, *args], stdin=subprocess.DEVNULL, capture_output=True,
                    cwd=self.box.root, timeout=600,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                self.assert_quiet(r)
                names = sorted(os.listdir(self.box.spool)) if os.path.isdir(self.box.spool) \
                    else []
                written = [n for n in names if n.endswith(".sub")]
                # The .sub files: a .tmp is a copy still in flight when the
                # run stopped, which the server never takes.
                copies = {k: v for k, v in self.copies().items()
                          if any(self.box_read(n) == v for n in written)}
                # Whole copies only, each the reference copy, in argument order.
                self.assertEqual(sorted(copies), sorted(recipients[:len(written)]))
                for rcpt, copy in copies.items():
                    self.assertEqual(copy, reference[rcpt])
                log = self.box.log_messages()
                n, m = len(written), len(recipients)
                if log and log[-1][1].startswith("done: "):
                    self.assertEqual(log[-1], ("INFO", f"done: {m} recipients processed "
                                                       f"({m} ok, 0 fail)"))
                    return True
                # The run's message line may come first.
                log = [line for line in log if not line[1].startswith("message ")]
                self.assertEqual(log, [("ERROR", f"out of memory \u2014 run stopped after "
                                                 f"{n} of {m} recipients")])
                return False

        outcomes = {}
        for factor in (0.5, 1, 2, 3, 4, 6, 8, 16):
            limit = int(len(message) * factor) + (16 << 20)
            outcomes[limit] = run_within(limit)
        stopped = [limit for limit, done in outcomes.items() if not done]
        completed = [limit for limit, done in outcomes.items() if done]
        self.assertTrue(stopped, "no limit was low enough")
        self.assertTrue(completed, "no limit was high enough")
        # Just below the least memory a whole run needs, the run stops late:
        # with the message planned, while links are signed and copies written.
        # Find that edge to within 1 MB and try the limits just under it.
        low, high = max(stopped), min(completed)
        while high - low > 1 << 20:
            middle = (low + high) // 2
            if run_within(middle):
                high = middle
            else:
                low = middle
        for step in range(1, 9):
            run_within(high - step * (256 << 10))


class UnforgeableLog(HardeningTest):
    def assert_lines_are_own(self):
        data = self.box.log_bytes()
        self.assertNotIn(b"\r", data)
        for line in data.split(b"\n")[:-1]:
            self.assertRegex(line, rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (ERROR|WARN|INFO|DEBUG) \[\d+\] ")
            self.assertFalse(line.startswith(FORGED.encode()))

    def test_a_line_break_in_a_media_type(self):
        message = list_message(b"Hello.\r\n", b"x/y\r" + FORGED.encode())
        with open(self.queue, "wb") as f:
            f.write(message)
        self.assert_quiet(self.box.run(["-f", native(self.queue), "-r", "ann@x.org"]))
        self.assert_lines_are_own()
        self.assertIn(("WARN", "[ann@x.org] injection failed: unsupported top-level MIME: "
                               "x/y\\r2026-01-01 00:00:00 error [1] forged \u2014 passing through "
                               "unchanged"), self.box.log_messages())

    def test_a_line_break_in_the_queue_file_path(self):
        missing = native(os.path.join(self.box.root, "gone")) + "\n" + FORGED
        cases = [("a missing file", missing, None)]
        if not WINDOWS:  # a Windows file name holds no line feed
            present = os.path.join(self.box.root, "q\n" + FORGED + ".msg")
            with open(present, "wb") as f:
                f.write(self.message)
            cases.append(("a file that is read", present, len(self.message)))
        for label, path, size in cases:
            with self.subTest(label):
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                self.assert_quiet(self.box.run(["-f", path, "-r", "ann@x.org"]))
                self.assert_lines_are_own()
                shown = path.replace("\n", "\\n")
                msgs = self.box.log_messages()
                if size is None:
                    # With nothing on standard input the run then stops as
                    # empty; only the first line names the path.
                    errors = [m for lvl, m in msgs if lvl == "ERROR" and "queue file" in m]
                    self.assertEqual(len(errors), 2)
                    self.assertTrue(errors[1].endswith(f"(the queue file {shown} could not be "
                                                       "read)"), errors[1])
                    self.assertRegex(errors[0], "^read queue file " + re.escape(shown) +
                                     r" failed: .+ \(os error \d+\)" + FALLBACK + "$")
                else:
                    self.assertIn(("DEBUG", f"read {size} bytes from queue file {shown}"), msgs)

    def test_an_address_cannot_hide_what_follows_it(self):
        # A right-to-left override is a valid UTF-8 character of a local
        # part; in the log it is shown, not obeyed.
        rcpt = "ann\u202egro.live@x.org"
        self.assert_quiet(self.box.run(["-f", native(self.queue), "-r", rcpt]))
        self.assertEqual(sorted(self.copies()), [rcpt])
        msgs = self.box.log_messages()
        self.assertIn(("DEBUG", "[ann\\u{202e}gro.live@x.org] injected + resubmitted ("
                       f"{len(self.copies()[rcpt])} bytes)"), msgs)


if __name__ == "__main__":
    unittest.main()
