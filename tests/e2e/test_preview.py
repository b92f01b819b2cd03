"""The preview command against the helper run: for every fixture, what
preview prints for one recipient is byte for byte the .sub a real run writes
for that recipient, and its one line on standard error says whether the copy
got a footer or why not. preview writes no file and no log line."""

import os
import re
import shutil
import unittest

from qs import MESSAGES, PROGRAM, WINDOWS, Sandbox, SandboxTest, native
from test_copies import CASES

RECIPIENT = "Ann@Example.com"
USAGE = b"usage: quire-stamp preview -r ADDRESS [-f FILE] [-p RETURNPATH]\n"


def fixture_path(name):
    return os.path.join(MESSAGES, name)


def want_stderr(name):
    kind, value = CASES[name]
    if kind == "footer":
        return (f"footer added, list {value}; plain text: the built-in footer; "
                "HTML: the built-in footer\n").encode()
    return f"no footer: {value}\n".encode()


class AgainstTheRun(unittest.TestCase):
    """Each fixture once through a real run and once through preview."""

    @classmethod
    def setUpClass(cls):
        if not PROGRAM:
            raise unittest.SkipTest("QS_PROGRAM is not set")
        cls.box = Sandbox()
        cls.box.standard_config()
        cls.results = {}
        for name in sorted(CASES):
            if os.path.isdir(cls.box.spool):
                shutil.rmtree(cls.box.spool)
            run = cls.box.run(["-r", f"<{RECIPIENT}>", "-f", native(fixture_path(name))])
            subs = cls.box.subs()
            copy = None
            if len(subs) == 1:
                with open(subs[0], "rb") as f:
                    copy = f.read()
            shutil.rmtree(cls.box.spool)
            os.remove(cls.box.log_path)
            preview = cls.box.run(["preview", "-r", f"<{RECIPIENT}>", "-f",
                                   native(fixture_path(name))])
            cls.results[name] = (run, copy, preview, cls.box.log_bytes(), cls.box.subs())

    @classmethod
    def tearDownClass(cls):
        cls.box.close()

    def test_preview_is_the_copy_a_run_writes(self):
        for name, (run, copy, preview, _, _) in self.results.items():
            with self.subTest(fixture=name):
                self.assertEqual(run.returncode, 0)
                self.assertIsNotNone(copy, "the run wrote one copy")
                self.assertEqual(preview.returncode, 0)
                self.assertEqual(preview.stdout, copy)

    def test_one_line_says_footer_or_why_not(self):
        for name, (_, _, preview, _, _) in self.results.items():
            with self.subTest(fixture=name):
                self.assertEqual(preview.stderr, want_stderr(name))

    def test_no_file_and_no_log_line(self):
        for name, (_, _, _, log, subs) in self.results.items():
            with self.subTest(fixture=name):
                self.assertIsNone(log)
                self.assertEqual(subs, [])


class Inputs(SandboxTest):
    NAME = "mixed.eml"

    def run_copy(self, args, stdin):
        """The one copy a helper run with these arguments writes."""
        r = self.box.run(args, stdin=stdin)
        self.assertEqual(r.returncode, 0)
        subs = self.box.subs()
        self.assertEqual(len(subs), 1)
        with open(subs[0], "rb") as f:
            copy = f.read()
        shutil.rmtree(self.box.spool)
        os.remove(self.box.log_path)
        return copy

    def assert_preview(self, args, want, stdin=b"", status=0, stderr=None):
        r = self.box.run(["preview", *args], stdin=stdin)
        self.assertEqual(r.returncode, status)
        self.assertEqual(r.stdout, want)
        if stderr is not None:
            self.assertEqual(r.stderr, stderr)
        self.assertIsNone(self.box.log_bytes())
        self.assertEqual(self.box.subs(), [])
        return r

    def test_standard_input_relative_file_and_return_path(self):
        with open(fixture_path(self.NAME), "rb") as f:
            message = f.read()
        base = os.path.join(self.box.root, "base")
        os.makedirs(os.path.join(base, "Queue"))
        shutil.copy(fixture_path(self.NAME), os.path.join(base, "Queue", "m.msg"))
        self.box.standard_config(extra=f"cgp_base_dir = {native(base)}\n")
        relative = "Queue\\m.msg" if WINDOWS else "Queue/m.msg"
        cases = [  # (label, arguments as the rule passes them, standard input)
            ("standard input", ["-r", RECIPIENT], message),
            ("a relative queue file lies below cgp_base_dir", ["-r", RECIPIENT, "-f", relative],
             b"not this"),
            ("a return path", ["-p", "<owner@example.org>", "-r", RECIPIENT], message),
            ("options in any order", ["-f", relative, "-r", f" <{RECIPIENT}> "], b""),
        ]
        for label, args, stdin in cases:
            with self.subTest(label):
                copy = self.run_copy(args, stdin)
                self.assert_preview(args, copy, stdin=stdin, stderr=want_stderr(self.NAME))

    def test_what_gives_no_copy(self):
        self.box.standard_config()
        missing = native(os.path.join(self.box.root, "missing.msg"))
        with open(fixture_path(self.NAME), "rb") as f:
            message = f.read()
        cases = [  # (label, arguments, standard input, status, standard error or None)
            ("no recipient", [], message, 2, USAGE),
            ("two recipients", ["-r", "a@example.org", "b@example.org"], message, 2, USAGE),
            ("an empty recipient", ["-r", "<>"], message, 2, USAGE),
            ("a queue file that cannot be read", ["-r", RECIPIENT, "-f", missing], message, 1, None),
            ("a recipient the run refuses", ["-r", "a@example.org\r\nBcc: x@example.org"],
             message, 1, b"no copy: recipient refused: address holds a line break\n"),
        ]
        for label, args, stdin, status, stderr in cases:
            with self.subTest(label):
                r = self.assert_preview(args, b"", stdin=stdin, status=status, stderr=stderr)
                if stderr is None:
                    self.assertRegex(r.stderr.decode(), r"^cannot read " + missing.replace(
                        "\\", "\\\\") + r": .+ \(os error \d+\)\n$")

    def test_a_relative_file_is_read_below_the_base_folder_and_says_so(self):
        self.box.standard_config(extra=f"cgp_base_dir = {native(self.box.root)}\n")
        r = self.assert_preview(["-r", RECIPIENT, "-f", "test.eml"], b"", status=1)
        self.assertRegex(r.stderr.decode(), "^cannot read " + re.escape(
            native(os.path.join(self.box.root, "test.eml"))) + r": .+ \(os error \d+\) " +
            re.escape(f"(a relative -f is read below cgp_base_dir {native(self.box.root)}, as "
                      "for a run)") + "\n$")

    def test_the_line_names_the_templates_used_and_why_one_fell_back(self):
        folder = os.path.join(self.box.root, "lists")
        os.makedirs(folder)
        text = os.path.join(folder, "news@example.org.txt")
        html = os.path.join(folder, "news@example.org.html")
        with open(text, "wb") as f:
            f.write(b"-- \nLeave: {link}\n")
        with open(html, "wb") as f:
            f.write(b"<p>caf\xe9 {link}</p>\n")
        self.box.standard_config(extra=f"footer_folder = {native(folder)}\n")
        message = (b"From: a@example.org\r\nList-ID: <news.example.org>\r\nPrecedence: list\r\n"
                   b"Content-Type: text/plain\r\n\r\nHello.\r\n")
        r = self.box.run(["preview", "-r", RECIPIENT], stdin=message)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr.decode(), (
            f"footer added, list news@example.org; plain text: {native(text)}; HTML: the "
            f"built-in footer ({native(html)} not used: not UTF-8)\n"))


if __name__ == "__main__":
    unittest.main()
