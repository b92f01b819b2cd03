"""The DMARC policy lookup against a stub DNS server, through the system's
own resolver, and the From rewrite read back by Python's email package.

The lookups run dmarc_probe (QS_DMARC_PROBE) inside private mount and
network namespaces (dns_namespace.py) whose /etc/resolv.conf names the
stub on 127.0.0.1; that needs root, unshare and Debian's dnspython for
/usr/bin/python3, and the tests are skipped without them. The .exe runs
under Wine, whose resolver reads the same resolv.conf.
"""

import email
import email.header
import email.policy
import email.utils
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from qs import EMULATOR, HERE, WINDOWS, native

PROBE = os.environ.get("QS_DMARC_PROBE", "")
SYSTEM_PYTHON = "/usr/bin/python3"

LIST_DOMAIN = "lists.example.org"
ZONE = {
    "_dmarc.reject.test": ["v=DMARC1; p=reject; rua=mailto:r@reject.test"],
    "_dmarc.quarantine.test": ["v=DMARC1; p=quarantine"],
    "_dmarc.none.test": ["v=DMARC1; p=none"],
    "_dmarc.sp.test": ["v=DMARC1; p=none; sp=quarantine"],
    "_dmarc.p.test": ["v=DMARC1; p=reject"],
    "_dmarc.np.test": ["v=DMARC1; p=none; sp=none; np=reject"],
    "exists.np.test": "NODATA",
    "_dmarc.two.test": ["v=DMARC1; p=reject", "v=DMARC1; p=none"],
    "_dmarc.nov.test": ["p=reject; v=DMARC1", "v=spf1 -all"],
    "_dmarc.long.test": [["v=DMARC1; ", "p=reject; rua=mailto:" + "x" * 300 + "@long.test"]],
    "_dmarc.slow.test": "NEVER",
    "_dmarc.broken.test": "SERVFAIL",
    "_dmarc.example.org": ["v=DMARC1; p=reject"],
}


def namespace_ready():
    if not PROBE or not hasattr(os, "geteuid") or os.geteuid() != 0:
        return "needs root and QS_DMARC_PROBE"
    if not shutil.which("unshare") or not shutil.which("ip"):
        return "needs unshare and ip"
    if subprocess.run([SYSTEM_PYTHON, "-c", "import dns.message"],
                      capture_output=True).returncode != 0:
        return "needs python3-dnspython for /usr/bin/python3"
    return None


def write_stub_files(folder):
    """The stub's zone table and a resolv.conf naming it, in `folder`; their paths."""
    table = os.path.join(folder, "zone.json")
    with open(table, "w", encoding="utf-8") as f:
        json.dump(ZONE, f)
    resolv = os.path.join(folder, "resolv.conf")
    with open(resolv, "w", encoding="ascii") as f:
        f.write("nameserver 127.0.0.1\n")
    return table, resolv


@unittest.skipIf(namespace_ready(), namespace_ready() or "")
class PolicyLookup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qs-dns-")
        cls.table, cls.resolv = write_stub_files(cls.dir)
        cls.probe = os.path.join(cls.dir, os.path.basename(PROBE))
        shutil.copy2(PROBE, cls.probe)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def decide(self, setting, author, *listed):
        cmd = ["unshare", "-m", "-n", SYSTEM_PYTHON, os.path.join(HERE, "dns_namespace.py"),
               self.table, self.resolv, "--"] + EMULATOR + [
                   self.probe, "decide", setting, author, LIST_DOMAIN] + list(listed)
        started = time.monotonic()
        done = subprocess.run(cmd, capture_output=True, timeout=120)
        elapsed = time.monotonic() - started
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        lines = done.stdout.decode("utf-8").splitlines()
        return {
            "decision": lines[0].split(": ", 1)[1],
            "note": lines[1].split(": ", 1)[1] if ": " in lines[1] else "",
            "debug": [l for l in lines if l.startswith("DMARC query ")],
            "elapsed_ms": int(lines[-1].split(": ")[1]),
            "wall": elapsed,
        }

    def test_policies(self):
        cases = [
            # (setting, author domain, listed, decision, note)
            ("yes", "reject.test", [], "rewrite reject", ", from rewritten (reject.test: reject)"),
            ("yes", "quarantine.test", [], "rewrite quarantine",
             ", from rewritten (quarantine.test: quarantine)"),
            ("yes", "none.test", [], "keep none", ""),
            ("yes", "norecord.test", [], "keep no policy", ""),
            ("yes", "a.sp.test", [], "rewrite quarantine",
             ", from rewritten (a.sp.test: quarantine)"),
            ("yes", "a.p.test", [], "rewrite reject", ", from rewritten (a.p.test: reject)"),
            ("yes", "gone.np.test", [], "rewrite reject", ", from rewritten (gone.np.test: reject)"),
            ("yes", "exists.np.test", [], "keep none", ""),
            ("yes", "two.test", [], "keep no policy", ""),
            ("yes", "nov.test", [], "keep no policy", ""),
            ("yes", "long.test", [], "rewrite reject", ", from rewritten (long.test: reject)"),
            ("yes", "broken.test", [], "rewrite lookup failed",
             ", from rewritten (broken.test: lookup failed)"),
            ("yes", "gmail.test", ["gmail.test"], "rewrite listed",
             ", from rewritten (gmail.test: listed)"),
            ("yes", "team.example.org", [], "keep aligned", ""),
            ("always", "none.test", [], "rewrite always", ", from rewritten (none.test: always)"),
            ("no", "reject.test", [], "keep ", ""),
        ]
        for setting, author, listed, decision, note in cases:
            if WINDOWS and author == "exists.np.test":
                # Wine's DnsQuery_W reports a name without TXT records as
                # one that does not exist (DNS_ERROR_RCODE_NAME_ERROR, where
                # Windows says DNS_INFO_NO_RECORDS); the unit tests cover the
                # case through the resolver seam.
                continue
            with self.subTest(author=author, setting=setting):
                got = self.decide(setting, author, *listed)
                self.assertEqual(got["decision"], decision)
                self.assertEqual(got["note"], note)

    def test_debug_lines_name_each_query(self):
        got = self.decide("yes", "a.p.test")
        self.assertEqual(got["debug"], [
            "DMARC query _dmarc.a.p.test: no such name",
            'DMARC query _dmarc.p.test: "v=DMARC1; p=reject"',
        ])

    def test_timeout_gives_lookup_failed_within_the_budget(self):
        got = self.decide("yes", "slow.test")
        self.assertEqual(got["decision"], "rewrite lookup failed")
        self.assertEqual(got["note"], ", from rewritten (slow.test: lookup failed)")
        # Two seconds for the whole walk, and some slack for a loaded machine.
        self.assertLess(got["elapsed_ms"], 2600)
        self.assertLess(got["wall"], 30)


@unittest.skipUnless(PROBE, "needs QS_DMARC_PROBE")
class RewrittenHeader(unittest.TestCase):
    """The rewritten header as Python's email package reads it."""

    def rewrite(self, message):
        with tempfile.TemporaryDirectory(prefix="qs-rw-") as d:
            path = os.path.join(d, "m.eml")
            with open(path, "wb") as f:
                f.write(message)
            done = subprocess.run(EMULATOR + [PROBE, "rewrite", native(path),
                                              "news@lists.example.org"],
                                  capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_read_back(self):
        cases = [
            # (From field, Reply-To present, the display name readers see)
            (b"From: Ann Example <ann@a.example>", False, "Ann Example via News"),
            (b"From: ann@a.example", False, "ann at a.example via News"),
            (b"From: =?utf-8?q?J=C3=B6rg?= <j@a.example>", False, "J\u00f6rg via News"),
            (b'From: "A \\"q\\" a@b" <ann@a.example>', False, 'A "q" a at b via News'),
            (b"From: Ann <ann@a.example>, Bob <bob@b.example>", False, "Ann via News"),
            (b"From: Ann <ann@a.example>\r\nReply-To: other@a.example", True, "Ann via News"),
            (b"From: \"Ann\r\n Example\"\r\n <ann@a.example>", False, "Ann Example via News"),
            (b"From: " + "J\u00f6rg M\u00fcller-L\u00fcdenscheidt aus der Stra\u00dfe und "
             "noch viel mehr".encode() + b" <j@a.example>", False,
             "J\u00f6rg M\u00fcller-L\u00fcdenscheidt aus der Stra\u00dfe und noch viel mehr "
             "via News"),
        ]
        for line_end in (b"\r\n", b"\n"):
            for from_field, has_reply_to, name in cases:
                with self.subTest(from_field=from_field, line_end=line_end):
                    head = (b"Subject: hi\r\n" + from_field + b"\r\n"
                            b"X-Original-From: forged@evil.example\r\n"
                            b"List-ID: News <news.lists.example.org>\r\n")
                    message = (head + b"\r\nbody\r\n").replace(b"\r\n", line_end)
                    out = self.rewrite(message)
                    header = out.split(line_end + line_end, 1)[0]
                    new_from = header[header.index(line_end + b"From: ") + len(line_end):]
                    new_from = new_from.split(line_end + b"List-ID:")[0]
                    for line in new_from.split(line_end):
                        self.assertLessEqual(len(line), 78, line)
                    msg = email.message_from_bytes(out, policy=email.policy.default)
                    self.assertEqual(len(msg.get_all("From")), 1)
                    self.assertEqual(msg["From"].addresses[0].addr_spec, "news@lists.example.org")
                    # The display name as RFC 2047 reads it: email.header joins
                    # adjacent encoded words (the default policy's parser keeps
                    # the fold between them as a space).
                    shown = str(email.header.make_header(email.header.decode_header(
                        email.message_from_bytes(out)["From"])))
                    self.assertEqual(email.utils.parseaddr(shown)[0], name)
                    original = email.message_from_bytes(message, policy=email.policy.default)
                    # The original value kept as it was written, folds included.
                    raw = email.message_from_bytes(out)
                    self.assertEqual(raw.get_all("X-Original-From"),
                                     [email.message_from_bytes(message)["From"]])
                    if has_reply_to:
                        self.assertEqual(msg["Reply-To"], "other@a.example")
                    else:
                        self.assertEqual(msg["Reply-To"].addresses, original["From"].addresses)
                    self.assertEqual(msg.get_content().strip(), "body")


if __name__ == "__main__":
    unittest.main()
