"""Copies signed by the run with the list domain's DKIM key, checked by an
independent verifier: Python's dkim package (dkim_verify.py, through
/usr/bin/python3), its DNS lookup answered with the key's own public record.
Every signed copy verifies;
one changed after signing(a body byte, a second List - Unsubscribe, its To:) does not ;
an LF - only copy verifies once its line ends become CR LF, as the server sends it;
a header refolded within the
relaxed rules still verifies. `check` lists the keys with their records and
`preview` prints the signed copy."""

import base64
import os
import re
import resource
import shutil
import subprocess
import unittest

import dkim_verify
from qs import MESSAGES, WINDOWS, SandboxTest, native
from test_hardening import sanitized_build
from test_reliability import list_message

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = os.path.join(HERE, "..", "dkim", "keys")
RECIPIENTS = ["ann@example.com", "bob@example.net"]
# The fixtures of lists at example.org that get footers, and one without a
# footer (a multipart message without its boundary passes through).
# latin1-subject is left out: a header that is not UTF-8 names no list
# identity, so its copies are not signed.
CASES = ["plain-7bit", "plain-qp", "html-7bit", "alternative", "mixed", "mixed-signed",
         "reply-cc", "lf-only", "lf-crlf-in-body", "no-boundary", "one-click"]


def record_of(key):
    with open(os.path.join(KEYS, key[:-len(".pem")] + ".p")) as f:
        p = f.read().strip()
    kind = "ed25519" if key.startswith("ed25519") else "rsa"
    return f"v=DKIM1; k={kind}; p={p}"


def crlf(data):
    return re.sub(rb"\r?\n", b"\r\n", data)


def signature_tags(message):
    """The tags of the first DKIM-Signature field, unfolded."""
    m = re.search(rb"^DKIM-Signature:(.*?)\r?\n(?![ \t])", message, re.S | re.M)
    if m is None:
        return None
    value = re.sub(rb"\r?\n[ \t]", b" ", m.group(1)).decode()
    return {k.strip(): v.strip() for k, v in (t.split("=", 1) for t in value.split(";") if t)
}

def field_names(message):
    header = re.split(rb"\r?\n\r?\n", message, 1)[0]
    return [line.split(b":", 1)[0] for line in re.split(rb"\r?\n", header)
            if line and line[:1] not in (b" ", b"\t")]


class DkimRun(SandboxTest):
    def setUp(self):
        super().setUp()
        self.keys = os.path.join(self.box.root, "keys")
        os.makedirs(self.keys, mode=0o700)
        self.add_key("rsa2048-pkcs8.pem", "s2026._domainkey.example.org.pem")
        self.record = record_of("rsa2048-pkcs8.pem")
        self.count = 0

    def add_key(self, key, name):
        path = os.path.join(self.keys, name)
        shutil.copyfile(os.path.join(KEYS, key), path)
        os.chmod(path, 0o600)
        return path

    def configure(self, extra="", level=4):
        self.box.standard_config(level=level,
                                 extra=f"dkim_key_folder = {native(self.keys)}\n" + extra)

    def copies(self, case):
        for p in self.box.subs():
            os.remove(p)
        proc = self.box.run(["-r", *RECIPIENTS, "-f", native(os.path.join(MESSAGES, case + ".eml"))])
        self.assertEqual(proc.returncode, 0)
        out = []
        for p in self.box.subs():
            with open(p, "rb") as f:
                out.append(f.read())
        self.assertEqual(len(out), len(RECIPIENTS), case)
        return out

    def verifies(self, message, record=None):
        self.count += 1
        path = os.path.join(self.box.root, f"check{self.count}.eml")
        with open(path, "wb") as f:
            f.write(message)
        return dkim_verify.verify(path, record or self.record)

    def test_every_copy_verifies_and_changed_copies_do_not(self):
        self.configure("one_click_unsubscribe = yes\n")
        for case in CASES:
            for copy in self.copies(case):
                with self.subTest(case=case):
                    tags = signature_tags(copy)
                    self.assertIsNotNone(tags)
                    self.assertEqual((tags["d"], tags["s"], tags["a"], tags["c"]),
                                     ("example.org", "s2026", "rsa-sha256", "relaxed/relaxed"))
                    self.assertNotIn("l", tags)
                    self.assertNotIn("x", tags)
                    names = field_names(copy)
                    # Right after our own first lines.
                    at = names.index(b"DKIM-Signature")
                    self.assertTrue(all(n in (b"Return-Path", b"Envelope-To", b"X-Quill-Injected",
                                              b"List-Unsubscribe", b"List-Unsubscribe-Post")
                                        for n in names[:at]), names)
                    # The server sends CR LF: an LF-only copy is checked so.
                    sent = crlf(copy)
                    ok, said = self.verifies(sent)
                    self.assertTrue(ok, said)
                    if b"List-Unsubscribe-Post" in names:
                        h = [n.strip() for n in tags["h"].lower().split(":")]
                        self.assertEqual(h.count("list-unsubscribe"), 2)
                        self.assertEqual(h.count("list-unsubscribe-post"), 2)
                    header, body = re.split(rb"\r\n\r\n", sent, 1)
                    i = body.find(b"e")
                    changed = {
                        "a body byte": header + b"\r\n\r\n" + body[:i] + b"E" + body[i + 1:],
                        "a second List-Unsubscribe": re.sub(
                            rb"\r\nFrom:", b"\r\nList-Unsubscribe: <https://evil.example/>"
                            b"\r\nFrom:", sent, 1),
                        "To: changed": re.sub(rb"\r\nTo: [^\r]*", b"\r\nTo: eve@example.com",
                                              sent, 1),
                    }
                    for what, message in changed.items():
                        self.assertNotEqual(message, sent, what)
                        ok, said = self.verifies(message)
                        self.assertFalse(ok, f"{what}: {said}")

    def test_a_header_refolded_within_relaxed_rules_still_verifies(self):
        self.configure()
        copy = crlf(self.copies("plain-7bit")[0])
        refolded = re.sub(rb"\r\nSubject: ([^\r]*)", lambda m: b"\r\nSubject:   " +
                          m.group(1).replace(b" ", b"\r\n\t  ", 1), copy, 1)
        self.assertNotEqual(refolded, copy)
        ok, said = self.verifies(refolded)
        self.assertTrue(ok, said)

    def test_ed25519_copies_verify(self):
        if WINDOWS:
            self.skipTest("CNG signs no Ed25519")
        os.remove(os.path.join(self.keys, "s2026._domainkey.example.org.pem"))
        self.add_key("ed25519.pem", "ed._domainkey.example.org.pem")
        self.configure()
        for copy in self.copies("alternative"):
            self.assertEqual(signature_tags(copy)["a"], "ed25519-sha256")
            ok, said = self.verifies(crlf(copy), record_of("ed25519.pem"))
            self.assertTrue(ok, said)

    def test_other_domains_and_broken_keys_leave_copies_unsigned(self):
        os.remove(os.path.join(self.keys, "s2026._domainkey.example.org.pem"))
        self.add_key("rsa2048-pkcs8.pem", "s2026._domainkey.example.net.pem")
        self.add_key("rsa1024.pem", "old._domainkey.example.org.pem")
        self.configure()
        for copy in self.copies("plain-7bit"):
            self.assertNotIn(b"\nDKIM-Signature:", copy)
        errors = [m for level, m in self.box.log_messages() if level == "ERROR"]
        self.assertEqual(len([m for m in errors if m.startswith("dkim key ")]), 1, errors)
        self.assertIn("old._domainkey.example.org.pem not used: ", errors[0])

    def test_check_lists_keys_and_records_and_preview_signs(self):
        self.add_key("rsa4096-pkcs8.pem", "s2025._domainkey.example.org.pem")
        # A key the system cannot sign with (Windows: Ed25519), or one that
        # others may read (POSIX), is a problem.
        if WINDOWS:
            refused = self.add_key("ed25519.pem", "ed._domainkey.example.net.pem")
            why = "an Ed25519 key, which this system's crypto cannot sign with"
        else:
            refused = self.add_key("rsa2048-pkcs1.pem", "open._domainkey.example.net.pem")
            os.chmod(refused, 0o644)
            why = "readable by group or others (mode 0644): chmod 600 it"
        self.configure("one_click_unsubscribe = yes\nlist_domains = example.org, other.test\n")
        proc = self.box.run(["check"])
        out = proc.stdout.decode()
        folder = native(self.keys)
        sep = "\\" if WINDOWS else "/"
        self.assertIn(f"dkim key {folder}{sep}s2026._domainkey.example.org.pem: domain example.org, "
                      "selector s2026, RSA 2048 bits, signs copies of example.org", out)
        self.assertIn(f"dkim key {folder}{sep}s2025._domainkey.example.org.pem: domain example.org, "
                      "selector s2025, RSA 4096 bits, not used: s2026 signs", out)
        self.assertIn(f"problem: dkim key {folder}{sep}{os.path.basename(refused)} not used: {why}",
                      out)
        record_lines = [line for line in out.splitlines() if "._domainkey." in line and
                        " IN TXT " in line]
        self.assertEqual(len(record_lines), 2, out)
        for line in record_lines:
            for s in re.findall(r'"([^"]*)"', line):
                self.assertLessEqual(len(s), 255)
        joined = "".join(re.findall(r'"([^"]*)"', [x for x in record_lines if "s2026." in x][0]))
        self.assertEqual(joined, self.record)
        self.assertIn("sample copy signed with s2026._domainkey.example.org verifies", out)
        self.assertIn("Gmail and Yahoo ignore one-click fields that no DKIM signature covers: "
                      "add a key for other.test, or make sure the server signs these copies", out)
        self.assertNotIn("PRIVATE KEY", out)
        with open(os.path.join(KEYS, "rsa2048-pkcs8.pem")) as f:
            secret_line = f.read().splitlines()[2]
        self.assertNotIn(secret_line, out)

        proc = self.box.run(["preview", "-r", "ann@example.com", "-f",
                             native(os.path.join(MESSAGES, "one-click.eml"))])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        ok, said = self.verifies(crlf(proc.stdout))
        self.assertTrue(ok, said)

    @unittest.skipIf(WINDOWS, "the address-space limit is Linux's (RLIMIT_AS)")
    @unittest.skipIf(sanitized_build(), "the address sanitizer cannot run under an address-space "
                                        "limit; the release build runs this test")
    def test_running_out_of_memory_while_signing_leaves_only_signed_whole_copies(self):
        # A base64 HTML message of 8 MB under address-space limits from too
        # small to plenty: wherever the run stops, it says so in one line,
        # and every copy it wrote is signed and verifies.
        html = b"<html><body><p>Hi</p></body><p>" + b"z" * (6 << 20) + b"</p></html>\r\n"
        message = list_message(base64.encodebytes(html).replace(b"\n", b"\r\n"), b"text/html",
                               b"Content-Transfer-Encoding: base64\r\n")
        path = os.path.join(self.box.root, "big.eml")
        with open(path, "wb") as f:
            f.write(message)
        self.configure(level=3)
        recipients = ["a@x.org", "b@x.org", "c@x.org"]
        outcomes = []
        for factor in (0.25, 0.5, 1, 1.5, 2, 3, 4, 8):
            limit = int(len(message) * factor) + (4 << 20)
            with self.subTest(limit_kb=limit >> 10):
                for p in self.box.subs():
                    os.remove(p)
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                r = subprocess.run(
                    [self.box.exe, "-r", *recipients, "-f", path], stdin=subprocess.DEVNULL,
                    capture_output=True, cwd=self.box.root, timeout=600,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
                written = [p for p in self.box.subs() if p.endswith(".sub")]
                for p in written:
                    with open(p, "rb") as f:
                        ok, said = self.verifies(f.read())
                    self.assertTrue(ok, said)
                log = [m for m in self.box.log_messages() if not m[1].startswith("message ")]
                done = bool(log) and log[-1][1].startswith("done: ")
                if not done:
                    self.assertEqual(log, [("ERROR", f"out of memory \u2014 run stopped after "
                                                     f"{len(written)} of 3 recipients")])
                outcomes.append(done)
        self.assertIn(True, outcomes)
        self.assertIn(False, outcomes)

if __name__ == "__main__":
    unittest.main()
