"""Dispatch, help and version, the helper run's intake, the log and the
configuration, seen from outside the program."""

import os
import re
import unittest

from qs import SandboxTest, native, WINDOWS

VERSION = b"quire-stamp " + os.environ.get("QS_VERSION", "").encode() + b"\n"


def help_text(program):
    """The help of the program at `program`, which its rule lines name."""
    return (VERSION +
            b"CGP Rule Execute helper. Called ONCE per LIST-distributed queue file,\n"
            b"gets all subscribers as -r args, writes one .sub per recipient with a\n"
            b"per-recipient signed unsub URL injected.\n"
            b"\n"
            b"CGP wiring (Server-Wide Rule):\n"
            b"  IF (Header Field is 'Precedence: list')\n"
            b"     AND (Header Field is not 'X-Quill-Injected: 1')\n"
            b"  THEN Execute [FILE] [RETPATH] [RCPT] " + program + b"\n"
            b"       Discard\n"
            b"For a list too long for one command line, leave [RCPT] out: the\n"
            b"recipients then come from the queue file's envelope.\n"
            b"  THEN Execute [FILE] [RETPATH] " + program + b"\n"
            b"       Discard\n"
            b"\n"
            b"Config file: quire-stamp.cfg next to the binary\n"
            b"Commands:\n"
            b"  selftest  print a sample signature and link to compare with the gateway's\n"
            b"  version   print the version\n"
            b"  help      print this text\n"
            b"  check     report problems and warnings of the installation ([--list NAME])\n"
            b"  preview   print one recipient's copy as a run writes it (-r ADDRESS [-f FILE])\n"
            b"  (no args \xe2\x86\x92 run as Execute helper)\n")


NO_RECIPIENTS = ("no recipients in the arguments or the queue file's envelope \u2014 nothing to do "
                 "(does the rule pass [RCPT], or [FILE] with R lines?)")


class Commands(SandboxTest):
    def test_informational_commands_print_exactly_and_touch_nothing(self):
        self.box.standard_config()
        # The rule names the program where it runs from, not where the
        # packages would put it.
        HELP = help_text(native(self.box.exe).encode())
        for args, want in [(["version"], VERSION), (["-V"], VERSION), (["--version"], VERSION),
                           (["help"], HELP), (["-h"], HELP), (["--help"], HELP),
                           (["help", "-r", "a@x.org"], HELP)]:
            with self.subTest(args=args):
                r = self.box.run(args)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout, want)
                self.assertEqual(r.stderr, b"")
        self.assertIsNone(self.box.log_bytes())
        self.assertEqual(self.box.subs(), [])

    def test_words_in_another_case_start_the_helper_run(self):
        self.box.standard_config()
        for word in ["Selftest", "HELP", "-v", "VERSION"]:
            with self.subTest(word=word):
                r = self.box.run([word])
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        msgs = self.box.log_messages()
        self.assertEqual(msgs.count(("ERROR", NO_RECIPIENTS)), 4)


class HelperRun(SandboxTest):
    def test_no_arguments_reads_stdin_then_reports_no_recipients(self):
        self.box.standard_config()
        r = self.box.run([], stdin=b"Subject: hi\r\n\r\nbody\r\n")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        msgs = self.box.log_messages()
        self.assertEqual(msgs[0][0], "DEBUG")
        self.assertTrue(msgs[0][1].startswith('argv[1]: ["'))
        self.assertEqual(msgs[1:], [
            ("DEBUG", "parsed: 0 recipients, return_path=None, queue_file=None"),
            ("DEBUG", "read 21 bytes from stdin"),
            ("ERROR", NO_RECIPIENTS),
        ])
        self.assertEqual(self.box.subs(), [])

    def test_argument_and_parse_lines_show_the_quoted_form(self):
        self.box.standard_config()
        self.box.run(["-p", "<owner@x.org>", "-f", "q\"1.msg", "x\ty"])
        msgs = [m for _, m in self.box.log_messages()]
        self.assertTrue(msgs[0].endswith(', "-p", "<owner@x.org>", "-f", "q\\"1.msg", "x\\ty"]'))
        self.assertTrue(msgs[0].startswith("argv[6]: "))
        self.assertEqual(msgs[1], 'parsed: 0 recipients, return_path=Some("owner@x.org"), '
                                  'queue_file=Some("q\\"1.msg")')

    def test_relative_queue_file_lies_below_the_base_folder(self):
        base = os.path.join(self.box.root, "cgp")
        os.makedirs(os.path.join(base, "Queue"))
        with open(os.path.join(base, "Queue", "1.msg"), "wb") as f:
            f.write(b"Subject: x\n\nhello\n")
        self.box.standard_config(extra=f"cgp_base_dir = {native(base)}\n")
        rel = "Queue\\1.msg" if WINDOWS else "Queue/1.msg"
        self.box.run(["-f", rel])
        joined = native(base) + ("\\" if WINDOWS else "/") + rel
        self.assertIn(("DEBUG", f"read 18 bytes from queue file {joined}"),
                      self.box.log_messages())

    def test_missing_queue_file_falls_back_to_stdin(self):
        self.box.standard_config()
        missing = native(os.path.join(self.box.root, "nope.msg"))
        r = self.box.run(["-f", missing], stdin=b"from stdin")
        self.assertEqual(r.returncode, 0)
        msgs = self.box.log_messages()
        errors = [m for lvl, m in msgs if lvl == "ERROR"]
        self.assertEqual(len(errors), 2)
        self.assertRegex(errors[0], r"^read queue file " + re.escape(missing) +
                         r" failed: .+ \(os error \d+\) \u2014 falling back to stdin$")
        self.assertEqual(errors[1], NO_RECIPIENTS)
        self.assertFalse(any("bytes from stdin" in m for _, m in msgs))

    def test_queue_file_that_is_a_folder_falls_back(self):
        self.box.standard_config()
        r = self.box.run(["-f", native(self.box.root)])
        self.assertEqual(r.returncode, 0)
        self.assertTrue(any(m.startswith("read queue file ") for lvl, m in self.box.log_messages()
                            if lvl == "ERROR"))


class Log(SandboxTest):
    def run_once(self, level):
        self.box.write_config(f"log_level = {level}\n")
        self.box.run([])

    def test_thresholds(self):
        for level, want in [("0", []), ("1", ["ERROR"]), ("3", ["ERROR"]),
                            ("4", ["DEBUG", "DEBUG", "DEBUG", "ERROR"]), ("4.0", ["ERROR"]),
                            ("-1", ["DEBUG", "DEBUG", "DEBUG", "ERROR"])]:
            with self.subTest(level=level):
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                self.run_once(level)
                self.assertIsNotNone(self.box.log_bytes(), "the log exists even at level 0")
                self.assertEqual([lvl for lvl, _ in self.box.log_messages()], want)

    def test_lines_append_and_have_the_exact_layout(self):
        with open(self.box.log_path, "wb") as f:
            f.write(b"old line\n")
        self.run_once("3")
        self.run_once("3")
        data = self.box.log_bytes()
        self.assertTrue(data.startswith(b"old line\n"))
        lines = data.split(b"\n")
        self.assertEqual(lines[-1], b"")
        for line in lines[1:-1]:
            self.assertRegex(line, rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ERROR \[\d+\] no recipients")
        self.assertNotIn(b"\r", data)
        self.assertEqual(len(lines), 4)
        # Each run's lines carry its own process id, so two runs are told apart.
        first, second = self.box.log_pids()
        self.assertNotEqual(first, second)

    def test_a_published_secret_still_signs_and_is_logged_once(self):
        published = ("hmac_secret is a published example \u2014 anyone can forge unsubscribe "
                     "links; set a secret of your own")
        message = (b"From: a@example.org\r\nList-ID: <news.example.org>\r\nPrecedence: list\r\n"
                   b"Content-Type: text/plain\r\n\r\nHello.\r\n")
        for secret, logged in [("demo-keyval", 1), ("REPLACE-ME-with-64-random-hex-digits", 1),
                               ("s3cret-for-tests-0123", 0)]:
            with self.subTest(secret):
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                self.box.standard_config(secret=secret, level=3)
                r = self.box.run(["-r", "ann@example.org", "-r", "bob@example.org"], stdin=message)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(self.box.log_messages().count(("ERROR", published)), logged)
                for sub in self.box.subs():
                    with open(sub, "rb") as f:
                        self.assertIn(b"sig=", f.read(), "the copies are still signed")
                    os.remove(sub)

    def test_every_line_of_one_run_carries_the_same_process_id(self):
        self.box.standard_config()
        r = self.box.run(["-r", "ann@example.org", "-r", "bob@example.org"],
                         stdin=b"Subject: hi\r\n\r\nHello.\r\n")
        self.assertEqual(r.returncode, 0)
        pids = self.box.log_pids()
        self.assertGreater(len(pids), 3)
        self.assertEqual(len(set(pids)), 1, pids)
        self.assertEqual(len(pids), len(self.box.log_bytes().split(b"\n")) - 1)

    def test_log_dir_is_created_and_relative_to_the_current_folder(self):
        self.box.write_config("log_dir = logs\\deep\n" if WINDOWS else "log_dir = logs/deep\n")
        cwd = os.path.join(self.box.root, "work")
        os.makedirs(cwd)
        self.box.run([], cwd=cwd)
        path = os.path.join(cwd, "logs", "deep", "quire-stamp.log")
        self.assertEqual([lvl for lvl, _ in self.box.log_messages(path)], ["ERROR"])
        self.assertIsNone(self.box.log_bytes())

    def test_log_folder_that_is_a_file_loses_lines_only(self):
        blocker = os.path.join(self.box.root, "blocker")
        with open(blocker, "wb") as f:
            f.write(b"x")
        self.box.write_config(f"log_dir = {native(blocker)}\n")
        r = self.box.run([])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))


class Configuration(SandboxTest):
    def test_program_folder_file_is_found_and_keys_fold(self):
        self.box.write_config("LOG_LEVEL = 4\n")
        self.box.run([])
        self.assertEqual(self.box.log_messages()[-1], ("ERROR", NO_RECIPIENTS))
        self.assertEqual(len(self.box.log_messages()), 4)

    def test_non_utf8_file_is_passed_over_and_named(self):
        cfg = self.box.write_config(b"log_level = 4\n\xff\n")
        self.box.run([])
        self.assertEqual(self.box.log_messages(), [
            ("ERROR", f"configuration {native(cfg)} skipped: not UTF-8"), ("ERROR", NO_RECIPIENTS)])

    def test_config_that_is_a_folder_is_passed_over_and_named(self):
        cfg = os.path.join(self.box.prog_dir, "quire-stamp.cfg")
        os.makedirs(cfg)
        r = self.box.run([])
        self.assertEqual(r.returncode, 0)
        msgs = self.box.log_messages()
        self.assertEqual([lvl for lvl, _ in msgs], ["ERROR", "ERROR"])
        self.assertRegex(msgs[0][1], "^configuration " + re.escape(native(cfg)) +
                         r" skipped: .+ \(os error \d+\)$")
        self.assertEqual(msgs[1][1], NO_RECIPIENTS)

if __name__ == "__main__":
    unittest.main()
