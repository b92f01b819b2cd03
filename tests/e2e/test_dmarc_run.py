"""The From rewrite of whole runs: the program run as the server runs it,
inside private mount and network namespaces whose /etc/resolv.conf names a
stub DNS server (dns_namespace.py), every copy read back with Python's email
package. The .exe runs under Wine, whose resolver reads the same
resolv.conf. Needs what test_dmarc_dns needs; skipped without it."""

import email
import email.policy
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from qs import EMULATOR, HERE, Sandbox, native
from test_dmarc_dns import SYSTEM_PYTHON, namespace_ready, write_stub_files

LIST = "news@lists.example.org"
RECIPIENTS = ["ann@subscriber.example", "bob@subscriber.example"]


def message(author_domain, extra=b""):
    return (b"From: Ann Example <ann@" + author_domain.encode() + b">\r\n"
            b"To: " + LIST.encode() + b"\r\n"
            b"Subject: hello\r\n"
            b"Message-ID: <m1@" + author_domain.encode() + b">\r\n"
            b"Precedence: list\r\n"
            b"List-ID: Our News <news.lists.example.org>\r\n" + extra +
            b"MIME-Version: 1.0\r\n"
            b"Content-Type: text/plain; charset=utf-8\r\n"
            b"\r\n"
            b"Hello list.\r\n")


@unittest.skipIf(namespace_ready(), namespace_ready() or "")
class RewriteRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qs-dmarc-run-")
        cls.table, cls.resolv = write_stub_files(cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.close)

    def in_namespace(self, args, stdin=b""):
        """The program's run against the stub; (result, seconds)."""
        cmd = ["unshare", "-m", "-n", SYSTEM_PYTHON, os.path.join(HERE, "dns_namespace.py"),
               self.table, self.resolv, "--"] + EMULATOR + [self.box.exe] + list(args)
        started = time.monotonic()
        done = subprocess.run(cmd, input=stdin, capture_output=True, timeout=300)
        return done, time.monotonic() - started

    def run_message(self, raw, setting, namespace=True, extra_config=""):
        """The copies of one run, as bytes, and the run's log and time."""
        for path in self.box.subs():
            os.remove(path)
        if os.path.exists(self.box.log_path):
            os.remove(self.box.log_path)
        os.makedirs(self.box.spool, exist_ok=True)
        self.box.standard_config(extra=f"dmarc_from_rewrite = {setting}\n"
                                 "dmarc_from_rewrite_domains = gmail.test\n" + extra_config)
        path = os.path.join(self.box.root, "m.eml")
        with open(path, "wb") as f:
            f.write(raw)
        args = ["-r", *RECIPIENTS, "-f", native(path)]
        if namespace:
            done, seconds = self.in_namespace(args)
        else:
            started = time.monotonic()
            done = self.box.run(args)
            seconds = time.monotonic() - started
        self.assertEqual((done.returncode, done.stdout), (0, b""), done.stderr)
        copies = []
        for sub in self.box.subs():
            with open(sub, "rb") as f:
                copies.append(f.read())
        self.assertEqual(len(copies), len(RECIPIENTS))
        return copies, self.box.log_messages(), seconds

    def message_line(self, log):
        lines = [m for level, m in log if level == "INFO" and m.startswith("message ")]
        self.assertEqual(len(lines), 1, log)
        return lines[0]

    def assert_rewritten(self, copies, author):
        for raw in copies:
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            self.assertEqual(len(msg.get_all("From")), 1)
            self.assertEqual(msg["From"].addresses[0].addr_spec, LIST)
            self.assertEqual(msg["From"].addresses[0].display_name, "Ann Example via Our News")
            self.assertEqual([a.addr_spec for a in msg["Reply-To"].addresses], [author])
            self.assertEqual(msg.get_all("X-Original-From"), [f"Ann Example <{author}>"])
            self.assertEqual(msg.get_content().splitlines()[0], "Hello list.")

    def test_policies(self):
        cases = [
            # (setting, author domain, the note of the message line; None: kept)
            ("yes", "reject.test", "reject.test: reject"),
            ("yes", "quarantine.test", "quarantine.test: quarantine"),
            ("yes", "none.test", None),
            ("yes", "norecord.test", None),
            ("yes", "a.sp.test", "a.sp.test: quarantine"),  # the parent's sp=
            ("yes", "a.p.test", "a.p.test: reject"),  # the parent's p=, no sp=
            ("yes", "gone.np.test", "gone.np.test: reject"),  # np=: the name does not exist
            ("yes", "two.test", None),  # two records count as none
            ("yes", "nov.test", None),  # no record starts with v=DMARC1
            ("yes", "broken.test", "broken.test: lookup failed"),
            ("yes", "gmail.test", "gmail.test: listed"),
            ("yes", "team.example.org", None),  # the list's own organisation
            ("always", "none.test", "none.test: always"),
        ]
        for setting, domain, note in cases:
            with self.subTest(setting=setting, author=domain):
                raw = message(domain)
                copies, log, _ = self.run_message(raw, setting)
                line = self.message_line(log)
                if note is None:
                    self.assertNotIn("from rewritten", line)
                    # Byte for byte the copies of a run with the rewrite off.
                    plain, _, _ = self.run_message(raw, "no", namespace=False)
                    self.assertEqual(copies, plain)
                else:
                    self.assertIn(f", footer, from rewritten ({note}), 2 recipients", line)
                    self.assert_rewritten(copies, f"ann@{domain}")

    def test_debug_lines_name_each_query_and_answer(self):
        _, log, _ = self.run_message(message("a.p.test"), "yes")  # log_level 4
        debug = [m for level, m in log if level == "DEBUG" and m.startswith("DMARC query ")]
        self.assertEqual(debug, ["DMARC query _dmarc.a.p.test: no such name",
                                 'DMARC query _dmarc.p.test: "v=DMARC1; p=reject"'])

    def test_a_resolver_that_never_answers(self):
        _, _, quick = self.run_message(message("none.test"), "yes")
        copies, log, slow = self.run_message(message("slow.test"), "yes")
        self.assertIn("from rewritten (slow.test: lookup failed)", self.message_line(log))
        self.assert_rewritten(copies, "ann@slow.test")
        # Two seconds for the whole lookup; the bound leaves room for a loaded machine.
        self.assertLess(slow - quick, 8)

    def test_a_message_with_reply_to_and_x_original_from_of_its_own(self):
        raw = message("reject.test", b"Reply-To: ann@home.example\r\n"
                                     b"X-Original-From: forged@evil.example\r\n")
        copies, _, _ = self.run_message(raw, "yes")
        for copy in copies:
            msg = email.message_from_bytes(copy, policy=email.policy.default)
            self.assertEqual(msg["From"].addresses[0].addr_spec, LIST)
            self.assertEqual(msg.get_all("Reply-To"), ["ann@home.example"])
            self.assertEqual(msg.get_all("X-Original-From"),
                             ["Ann Example <ann@reject.test>"])

    def test_a_list_not_hosted_here_keeps_its_from(self):
        raw = message("reject.test")
        copies, log, _ = self.run_message(raw, "always",
                                          extra_config="list_domains = other.example\n")
        self.assertNotIn("from rewritten", self.message_line(log))
        for copy in copies:
            self.assertIn(b"From: Ann Example <ann@reject.test>\r\n", copy)

    def test_preview_prints_the_rewritten_copy(self):
        self.box.standard_config(extra="dmarc_from_rewrite = yes\n")
        done, _ = self.in_namespace(["preview", "-r", RECIPIENTS[0]], stdin=message("reject.test"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_rewritten([done.stdout], "ann@reject.test")

    def test_check_looks_up_a_policy(self):
        cases = [
            # (list_domains, the line check prints)
            ("lists.example.org",
             "DMARC policy of lists.example.org: reject (the resolver answers)"),
            ("slow.test", "warning: the DMARC policy of slow.test cannot be looked up ("),
        ]
        os.makedirs(self.box.spool, exist_ok=True)
        os.makedirs(os.path.join(self.box.root, "Queue"), exist_ok=True)
        for domains, want in cases:
            with self.subTest(list_domains=domains):
                self.box.standard_config(extra=f"dmarc_from_rewrite = yes\n"
                                         f"list_domains = {domains}\n"
                                         f"cgp_base_dir = {native(self.box.root)}\n")
                done, _ = self.in_namespace(["check"])
                lines = done.stdout.decode("utf-8").splitlines()
                self.assertTrue(any(l.startswith(want) for l in lines), "\n".join(lines))
                self.assertEqual(done.returncode, 0, "\n".join(lines))  # a warning, not a stop


if __name__ == "__main__":
    unittest.main()
