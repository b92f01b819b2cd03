"""Signed copies checked by an independent verifier: the test-only
dkim_sign_tool (QS_DKIM_SIGN_TOOL, the .exe under Wine) signs a message as a
run signs a copy, and Python's dkim package (dkim_verify.py, through
/usr/bin/python3) verifies it against the key's own DNS record. Copies that
were changed after signing must fail; a header refolded within the relaxed
rules must still verify."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from qs import EMULATOR, MESSAGES, WINDOWS, native
import dkim_verify

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = os.path.join(HERE, "..", "dkim", "keys")
TOOL = os.environ.get("QS_DKIM_SIGN_TOOL", "")

ONE_CLICK = (
    b"Return-Path: <list-bounces@lists.example.org>\r\n"
    b"Envelope-To: sub@example.net\r\n"
    b"X-Quill-Injected: 1\r\n"
    b"List-Unsubscribe: <https://lists.example.org/u/abc>\r\n"
    b"List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
    b"From: Alice Example <alice@example.org>\r\n"
    b"To: sub@example.net\r\n"
    b"Subject: Spring  meeting,\r\n\tsecond line of the subject\r\n"
    b"Date: Fri, 01 Jan 2027 10:00:00 +0000\r\n"
    b"Message-ID: <m1@example.org>\r\n"
    b"MIME-Version: 1.0\r\n"
    b"Content-Type: text/plain; charset=utf-8\r\n"
    b"List-ID: <news.lists.example.org>\r\n"
    b"\r\n"
    b"Hello all,  \r\n\r\nthe meeting is on\tMonday. \r\n\r\n-- \r\n"
    b"Unsubscribe: https://lists.example.org/u/abc\r\n\r\n\r\n")

RSA_KEYS = ["rsa2048-pkcs8.pem", "rsa2048-pkcs1.pem", "rsa4096-pkcs8.pem"]


def signature_tags(message):
    """The tags of the first DKIM-Signature field, unfolded."""
    m = re.match(rb"DKIM-Signature:(.*?)\r?\n(?![ \t])", message, re.S)
    value = re.sub(rb"\r?\n[ \t]", b" ", m.group(1)).decode()
    return {k.strip(): v.strip() for k, v in (t.split("=", 1) for t in value.split(";"))}


@unittest.skipUnless(TOOL, "QS_DKIM_SIGN_TOOL is not set")
class DkimSigning(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qs-dkim-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.count = 0

    def sign(self, key, message, shared=None):
        """Signs `message` with the key file; returns the signed bytes and
        the key's record text."""
        self.count += 1
        src = os.path.join(self.dir, "in%d.eml" % self.count)
        out = os.path.join(self.dir, "out%d.eml" % self.count)
        with open(src, "wb") as f:
            f.write(message)
        args = [native(os.path.join(KEYS, key)), "lists.example.org", "s2026", native(src),
                native(out)] + ([str(shared)] if shared is not None else [])
        r = subprocess.run(EMULATOR + [TOOL] + args, capture_output=True, timeout=120)
        if WINDOWS and r.returncode != 0 and not r.stderr:
            # The tool names every failure of its own; a silent status 1 has
            # been seen from Wine alone, under the load of the whole test run.
            r = subprocess.run(EMULATOR + [TOOL] + args, capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            return f.read(), r.stdout.decode().strip()

    def verifies(self, message, record):
        self.count += 1
        path = os.path.join(self.dir, "check%d.eml" % self.count)
        with open(path, "wb") as f:
            f.write(message)
        ok, said = dkim_verify.verify(path, record)
        return ok

    def keys(self):
        return RSA_KEYS + ([] if WINDOWS else ["ed25519.pem"])

    def test_signed_copies_verify_and_cover_the_one_click_pair(self):
        messages = {"one-click": ONE_CLICK}
        for name in ("alternative.eml", "mixed.eml", "plain-qp.eml", "lf-only.eml"):
            path = os.path.join(MESSAGES, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    messages[name] = f.read()
        for key in self.keys():
            for name, message in messages.items():
                if name != "one-click" and key not in ("rsa2048-pkcs8.pem", "ed25519.pem"):
                    continue
                # The shared part ends anywhere: at the start, inside, at the end.
                for shared in (0, 7, None, len(message)):
                    with self.subTest(key=key, message=name, shared=shared):
                        signed, record = self.sign(key, message, shared)
                        if b"\r\n" not in message:  # sent with CR LF, as the server does
                            signed = signed.replace(b"\n", b"\r\n")
                        self.assertTrue(self.verifies(signed, record))
                        tags = signature_tags(signed)
                        self.assertEqual(tags["a"], "ed25519-sha256" if "ed25519" in key
                                         else "rsa-sha256")
                        self.assertEqual(tags["c"], "relaxed/relaxed")
                        self.assertNotIn("l", tags)
                        self.assertNotIn("x", tags)
                        h = [n.strip() for n in tags["h"].split(":")]
                        for never in ("return-path", "envelope-to", "x-quill-injected"):
                            self.assertNotIn(never, h)
                        if name == "one-click":
                            self.assertEqual(h.count("list-unsubscribe"), 2)
                            self.assertEqual(h.count("list-unsubscribe-post"), 2)
                            self.assertEqual(h.count("subject"), 2)
                        for line in signed.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
                            if line.startswith((b"DKIM-Signature:", b" ")):
                                self.assertLessEqual(len(line), 78)

    def test_changes_after_signing_fail(self):
        for key in self.keys():
            signed, record = self.sign(key, ONE_CLICK)
            changed = {
                "one body byte": signed.replace(b"Monday", b"Tuesday"),
                "a second List-Unsubscribe": signed.replace(
                    b"From: Alice", b"List-Unsubscribe: <https://evil.example/u>\r\nFrom: Alice"),
                "To changed": signed.replace(b"To: sub@example.net", b"To: other@example.net"),
                "a signed field's value": signed.replace(b"List-ID: <news", b"List-ID: <olds"),
            }
            for what, message in changed.items():
                with self.subTest(key=key, change=what):
                    self.assertNotEqual(message, signed)
                    self.assertFalse(self.verifies(message, record))

    def test_relaxed_changes_still_verify(self):
        for key in self.keys():
            signed, record = self.sign(key, ONE_CLICK)
            relaxed = {
                "subject refolded": signed.replace(
                    b"Subject: Spring  meeting,\r\n\tsecond line",
                    b"SUBJECT:Spring\r\n meeting,\r\n  second\r\n line"),
                "whitespace at line ends": signed.replace(b"Hello all,  ", b"Hello all,\t \t"),
                "empty lines at the end": signed + b"\r\n\r\n",
                "unsigned field added": signed.replace(b"From: Alice",
                                                       b"Received: by mx\r\nFrom: Alice"),
            }
            for what, message in relaxed.items():
                with self.subTest(key=key, change=what):
                    self.assertNotEqual(message, signed)
                    self.assertTrue(self.verifies(message, record))

    def test_an_lf_only_copy_verifies_once_its_line_ends_are_crlf(self):
        lf_only = ONE_CLICK.replace(b"\r\n", b"\n")
        for key in self.keys():
            with self.subTest(key=key):
                signed, record = self.sign(key, lf_only)
                self.assertNotIn(b"\r", signed)
                self.assertTrue(self.verifies(signed.replace(b"\n", b"\r\n"), record))

    @unittest.skipUnless(WINDOWS, "CNG alone lacks Ed25519")
    def test_windows_names_an_ed25519_key_unsupported(self):
        src = os.path.join(self.dir, "in.eml")
        with open(src, "wb") as f:
            f.write(ONE_CLICK)
        r = subprocess.run(EMULATOR + [TOOL, native(os.path.join(KEYS, "ed25519.pem")), "d", "s",
                                       native(src), native(src + ".out")],
                           capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"an Ed25519 key, which this system's crypto cannot sign with", r.stderr)


if __name__ == "__main__":
    unittest.main()
