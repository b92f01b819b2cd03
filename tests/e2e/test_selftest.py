"""The selftest command, run as an operator would: one fixed line on standard
output, nothing else written, and a link whose signature a gateway holding the
sample secret accepts when it recomputes it from the link's own values."""

import hashlib
import hmac
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse

PINNED_LINE = (
    "selftest OK \u2014 sig=2430a1ddc24f66ac713b92218d4c1c0e "
    "url=https://gateway.example.net/unsub?list=updates%40example.org&email=ann%40x.test"
    "&sig=2430a1ddc24f66ac713b92218d4c1c0e\n"
)
SAMPLE_SECRET = b"demo-keyval"

LINE_LAYOUT = re.compile(
    r"selftest OK \u2014 sig=(?P<sig>[0-9a-f]{32}) "
    r"url=(?P<url>https://[^\s?]+/unsub\?[^\s]*)\n"
)

# 'A'..'Z' to small letters and nothing else: a Unicode lower() would also
# fold letters the program leaves alone.
ASCII_FOLD = bytes.maketrans(
    b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz"
)


def program_command():
    command = shlex.split(os.environ.get("QS_EMULATOR", ""))
    command.append(os.environ["QS_PROGRAM"])
    return command


def run_in(folder, *args, program=None):
    command = program_command()
    if program is not None:
        command[-1] = program
    return subprocess.run(
        command + list(args), cwd=folder, capture_output=True, check=False
    )


def gateway_signature(secret, list_value, email_value):
    message = (
        list_value.encode().translate(ASCII_FOLD)
        + b"|"
        + email_value.encode().translate(ASCII_FOLD)
    )
    return hmac.new(secret, message, hashlib.sha256).hexdigest()[:32]


class SelftestTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qs-selftest-")
        self.addCleanup(shutil.rmtree, self.folder)

    def run_selftest(self, *extra):
        result = run_in(self.folder, "selftest", *extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        # Under an emulator its own chatter lands on standard error.
        if not os.environ.get("QS_EMULATOR"):
            self.assertEqual(result.stderr, b"")
        self.assertEqual(os.listdir(self.folder), [], "selftest created files")
        return result.stdout.decode("utf-8")

    def test_prints_the_pinned_line_and_nothing_else(self):
        self.assertEqual(self.run_selftest(), PINNED_LINE)

    def test_layout_and_samples(self):
        line = self.run_selftest()
        self.assertEqual(line.count("\n"), 1)
        self.assertNotIn("\r", line)
        match = LINE_LAYOUT.fullmatch(line)
        self.assertIsNotNone(match, line)
        url = urllib.parse.urlsplit(match["url"])
        self.assertEqual(url.scheme, "https")
        self.assertRegex(url.hostname, r"(^|\.)example\.(com|org|net)$")
        self.assertEqual(url.path, "/unsub")
        fields = urllib.parse.parse_qsl(
            url.query, keep_blank_values=True, strict_parsing=True
        )
        self.assertEqual([key for key, _ in fields], ["list", "email", "sig"])
        values = dict(fields)
        self.assertEqual(len(values["list"]), 19)
        self.assertEqual(len(values["email"]), 10)
        self.assertEqual(values["list"], values["list"].lower())
        self.assertEqual(values["email"], values["email"].lower())
        self.assertEqual(values["sig"], match["sig"])

    def test_gateway_recomputes_the_signature(self):
        match = LINE_LAYOUT.fullmatch(self.run_selftest())
        self.assertIsNotNone(match)
        query = urllib.parse.urlsplit(match["url"]).query
        values = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
        want = gateway_signature(SAMPLE_SECRET, values["list"], values["email"])
        self.assertEqual(values["sig"], want)
        self.assertEqual(match["sig"], want)
        # A gateway that folds the way the program does accepts any casing.
        self.assertEqual(
            gateway_signature(
                SAMPLE_SECRET, values["list"].upper(), values["email"].upper()
            ),
            want,
        )

    def test_extra_arguments_change_nothing(self):
        for extra in (["extra"], ["-r", "someone@example.com"], ["help"], ["selftest"]):
            with self.subTest(extra=extra):
                self.assertEqual(self.run_selftest(*extra), PINNED_LINE)

    def test_configuration_beside_the_program_is_not_read(self):
        # A copy of the program with a configuration of its own, which a
        # helper run would read and log into.
        home = tempfile.mkdtemp(prefix="qs-selftest-home-")
        self.addCleanup(shutil.rmtree, home)
        program = shutil.copy2(os.environ["QS_PROGRAM"], home)
        with open(os.path.join(home, "quire-stamp.cfg"), "w", encoding="utf-8") as cfg:
            cfg.write(
                "hmac_secret = another-secret\n"
                "gateway_url = https://elsewhere.example.com/other\n"
                f"log_dir = {home}\n"
                "log_level = 4\n"
            )
        before = sorted(os.listdir(home))
        result = run_in(self.folder, "selftest", program=program)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode("utf-8"), PINNED_LINE)
        self.assertEqual(os.listdir(self.folder), [])
        self.assertEqual(sorted(os.listdir(home)), before)


if __name__ == "__main__":
    unittest.main()
