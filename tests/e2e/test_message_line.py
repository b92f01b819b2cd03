"""The INFO line that names each run's message: written once per run that
reaches the recipients, before the first line about a recipient, with the
Message-ID as the message has it, the message's size, its list, the footer
or the reason, the number of recipients and the pid that also names the
run's .sub files."""

import os
import re
import unittest

from qs import MESSAGES, SandboxTest, native

DASH = "\u2014"
SUB_NAME = re.compile(r"^quill-(\d+)-\d+\.sub$")
RECIPIENTS = ["ann@example.com", "bob@example.net"]


def per_recipient(message):
    return message.startswith("[")


class MessageLine(SandboxTest):
    def run_file(self, name, recipients=RECIPIENTS, level=4):
        self.box.standard_config(level=level)
        if os.path.exists(self.box.log_path):
            os.remove(self.box.log_path)
        path = os.path.join(MESSAGES, name)
        r = self.box.run(["-r", *recipients, "-f", native(path)])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        return os.path.getsize(path), self.box.log_messages()

    def pids_of_copies(self):
        pids = {SUB_NAME.match(os.path.basename(p))[1] for p in self.box.subs()}
        self.assertEqual(len(pids), 1)
        return pids.pop()

    def test_one_line_before_the_first_recipient_line(self):
        cases = [  # (fixture, Message-ID, list, outcome)
            ("plain-7bit.eml", "<plain7@example.org>", "news@example.org", "footer"),
            ("plain-base64.eml", "<b64@lists.example.com>", "Announce@Lists.Example.COM",
             "footer"),
            ("no-precedence.eml", "<noprec@example.com>", "-", "not a list-distributed message"),
            ("attachment-top.eml", "<atttop@example.org>", "news@example.org",
             "no text part took a footer"),
            ("already-marked.eml", "<marked@example.org>", "-",
             f"already injected {DASH} pass through"),
        ]
        for name, message_id, list_id, outcome in cases:
            with self.subTest(fixture=name):
                if os.path.isdir(self.box.spool):
                    for p in self.box.subs():
                        os.remove(p)
                size, log = self.run_file(name)
                named = [(i, m) for i, (lvl, m) in enumerate(log) if m.startswith("message ")]
                self.assertEqual(len(named), 1, log)
                at, line = named[0]
                self.assertEqual(log[at][0], "INFO")
                self.assertEqual(line, f"message {message_id} {DASH} {size} bytes, list {list_id}, "
                                       f"{outcome}, 2 recipients, pid {self.pids_of_copies()}")
                first = next(i for i, (_, m) in enumerate(log) if per_recipient(m))
                self.assertLess(at, first)
                self.assertFalse(any(per_recipient(m) for _, m in log[:at]))
                self.assertEqual(log[-1][1], "done: 2 recipients processed (2 ok, 0 fail)")

    def test_at_level_3_it_stands_beside_the_summary(self):
        size, log = self.run_file("plain-7bit.eml", level=3)
        pid = self.pids_of_copies()
        self.assertEqual(log, [
            ("INFO", f"message <plain7@example.org> {DASH} {size} bytes, list news@example.org, "
                     f"footer, 2 recipients, pid {pid}"),
            ("INFO", "done: 2 recipients processed (2 ok, 0 fail)"),
        ])
        _, log = self.run_file("plain-7bit.eml", level=2)
        self.assertEqual(log, [])

    def test_refused_recipients_count_and_come_after_it(self):
        size, log = self.run_file("plain-7bit.eml", ["a@example.org\nb@example.org",
                                                      "ann@example.com"], level=3)
        self.assertEqual([lvl for lvl, _ in log], ["INFO", "ERROR", "INFO"])
        self.assertRegex(log[0][1], rf"^message <plain7@example.org> {DASH} {size} bytes, list "
                                    r"news@example.org, footer, 2 recipients, pid \d+$")

    def test_no_line_for_a_run_without_recipients(self):
        _, log = self.run_file("plain-7bit.eml", [])
        self.assertFalse(any(m.startswith("message ") for _, m in log))
        self.assertEqual(log[-1][0], "ERROR")

    def test_message_ids_as_messages_write_them(self):
        self.box.standard_config(level=3)
        rest = b"Precedence: list\r\nList-ID: <news.example.org>\r\n\r\nHello.\r\n"
        cases = [  # (label, the header lines before the rest, the line's Message-ID)
            ("none", b"Subject: hi\r\n", "(none)"),
            ("empty", b"Message-ID:\r\n", "(none)"),
            ("folded, in small letters", b"message-id:\r\n <folded@example.org>\r\n",
             "<folded@example.org>"),
            ("the first of two", b"Message-ID: <1@example.org>\r\nMessage-ID: <2@example.org>\r\n",
             "<1@example.org>"),
            ("a bare CR cannot start a line of its own",
             b"Message-ID: <a@b>\rINFO done: forged\r\n", '<a@b>\\rINFO done: forged'),
        ]
        for label, head, message_id in cases:
            with self.subTest(label):
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                for p in self.box.subs():
                    os.remove(p)
                message = head + rest
                r = self.box.run(["-r", "ann@example.com"], stdin=message)
                self.assertEqual(r.returncode, 0)
                log = self.box.log_messages()
                self.assertEqual(len(log), 2, log)
                self.assertEqual(log[0], ("INFO", f"message {message_id} {DASH} {len(message)} "
                                                  "bytes, list news@example.org, footer, 1 "
                                                  f"recipients, pid {self.pids_of_copies()}"))


if __name__ == "__main__":
    unittest.main()
