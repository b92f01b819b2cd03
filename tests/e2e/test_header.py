"""The copy's header as the server and the subscriber's mail client read it:
our lines first, one To:, folded fields kept whole, bare CRs neutralised,
the return path, and the one-click unsubscribe pair."""

import email
import email.policy
import os
import re

from qs import SandboxTest, native
from test_reliability import unsub_link

SECRET = "s3cret-for-tests"
GATEWAY = "https://lists.example.net/unsub"

BODY = b"Content-Type: text/plain; charset=utf-8\r\n\r\nHello.\r\n"


def list_message(fields):
    return (b"From: News <news@example.org>\r\n" + fields +
            b"Precedence: list\r\nList-ID: <news.example.org>\r\n" + BODY)


class HeaderTest(SandboxTest):
    def setUp(self):
        super().setUp()
        self.box.standard_config(secret=SECRET, gateway=GATEWAY, level=4)

    def copy_of(self, message, args=("-r", "ann@example.com")):
        queue = os.path.join(self.box.root, "q.msg")
        with open(queue, "wb") as f:
            f.write(message)
        r = self.box.run(["-f", native(queue), *args])
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
        subs = self.box.subs()
        self.assertEqual(len(subs), 1)
        with open(subs[0], "rb") as f:
            return f.read()

    def header_of(self, copy):
        end = copy.find(b"\r\n\r\n")
        end = copy.find(b"\n\n") if end < 0 else end
        return copy[:end]


class CopyHeader(HeaderTest):
    def test_our_lines_come_first(self):
        copy = self.copy_of(list_message(b"To: News <news@example.org>\r\nCc: me@example.net\r\n"))
        self.assertTrue(copy.startswith(b"Envelope-To: ann@example.com\r\nX-Quill-Injected: 1\r\n"
                                        b"From: News <news@example.org>\r\nTo: ann@example.com\r\n"
                                        b"Cc: me@example.net\r\n"), copy[:300])

    def test_folded_fields_that_read_like_fields_stay_whole(self):
        # A DKIM h= list folded onto " to:to:cc:..." and "\tcontent-type:...",
        # and a Subject folded onto " to: everyone".
        dkim = (b"DKIM-Signature: v=1; a=rsa-sha256; d=example.org; s=s1;\r\n"
                b" h=from:subject:\r\n\t content-type:list-id:\r\n to:to:cc:date;\r\n"
                b" bh=abc=; b=def=\r\n")
        subject = b"Subject: News for\r\n to: everyone\r\n"
        copy = self.copy_of(list_message(dkim + subject + b"To: news@example.org\r\n"))
        msg = email.message_from_bytes(copy, policy=email.policy.compat32)
        self.assertEqual(msg.get_all("To"), ["ann@example.com"])
        self.assertIn(dkim + subject + b"To: ann@example.com\r\n", copy)
        self.assertIn(b"You're receiving this message because ann@example.com", copy)

    def test_one_to_line_for_several(self):
        copy = self.copy_of(list_message(b"To: a@example.org\r\nTo: b@example.org,\r\n"
                                         b" c@example.org\r\nSubject: s\r\n"))
        header = self.header_of(copy)
        self.assertEqual(re.findall(rb"(?im)^to:.*$", header), [b"To: ann@example.com\r"])
        self.assertIn(b"To: ann@example.com\r\nSubject: s\r\n", header + b"\r\n")

    def test_a_bare_cr_cannot_start_a_field(self):
        copy = self.copy_of(list_message(b"Subject: x\rEnvelope-To: evil@attacker.example\r\n"))
        self.assertNotIn(b"\r" + b"Envelope-To", copy)
        msg = email.message_from_bytes(copy, policy=email.policy.compat32)
        self.assertEqual(msg.get_all("Envelope-To"), ["ann@example.com"])
        self.assertIn(b"Subject: x Envelope-To: evil@attacker.example\r\n", copy)

    def test_an_lf_only_message_gets_an_lf_only_header(self):
        copy = self.copy_of(list_message(b"To: news@example.org\r\n").replace(b"\r\n", b"\n"))
        self.assertNotIn(b"\r", copy)
        self.assertTrue(copy.startswith(b"Envelope-To: ann@example.com\nX-Quill-Injected: 1\n"))

    def test_the_return_path_is_the_lists(self):
        message = list_message(b"Return-Path: <author@example.org>\r\nTo: news@example.org\r\n")
        copy = self.copy_of(message, ("-p", "<news-report@example.org>", "-r", "ann@example.com"))
        self.assertTrue(copy.startswith(b"Return-Path: <news-report@example.org>\r\n"
                                        b"Envelope-To: ann@example.com\r\n"))
        self.assertNotIn(b"author@example.org>", copy)
        # Without one the message's own field stays where it is.
        for path in self.box.subs():
            os.remove(path)
        copy = self.copy_of(message)
        self.assertIn(b"X-Quill-Injected: 1\r\nFrom: News <news@example.org>\r\n"
                      b"Return-Path: <author@example.org>\r\n", copy)


class OneClick(HeaderTest):
    def setUp(self):
        super().setUp()
        self.box.standard_config(secret=SECRET, gateway=GATEWAY, level=4,
                                 extra="one_click_unsubscribe = YES\n")

    def test_the_pair_carries_the_footers_link_and_the_lists_own_mailto_uris(self):
        own = (b"List-Unsubscribe: <mailto:news-off@example.org>,\r\n"
               b" <https://example.org/leave?l=news>\r\n"
               b"List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n")
        for rcpt in ("ann@example.com", "Bob.Smith+news@Example.NET"):
            with self.subTest(rcpt):
                for path in self.box.subs():
                    os.remove(path)
                copy = self.copy_of(list_message(own + b"To: news@example.org\r\n"), ("-r", rcpt))
                msg = email.message_from_bytes(copy, policy=email.policy.compat32)
                link = unsub_link(GATEWAY, SECRET, "news@example.org", rcpt)
                self.assertIn(link.encode(), copy)  # the footer's link
                values = msg.get_all("List-Unsubscribe")
                self.assertEqual(len(values), 1)
                uris = re.findall(r"<([^>]*)>", re.sub(r"\s+", "", values[0]))
                self.assertEqual(uris, [link, "mailto:news-off@example.org"])
                self.assertEqual(msg.get_all("List-Unsubscribe-Post"),
                                 ["List-Unsubscribe=One-Click"])
                header = self.header_of(copy)
                self.assertTrue(all(len(line) <= 998 for line in header.split(b"\r\n")))
                self.assertEqual(msg.items()[2][0], "List-Unsubscribe")

    def test_no_pair_without_a_footer(self):
        message = list_message(b"List-Unsubscribe: <mailto:news-off@example.org>\r\n")
        copy = self.copy_of(message.replace(b"Precedence: list\r\n", b""))
        msg = email.message_from_bytes(copy, policy=email.policy.compat32)
        self.assertEqual(msg.get_all("List-Unsubscribe"), ["<mailto:news-off@example.org>"])
        self.assertIsNone(msg.get_all("List-Unsubscribe-Post"))
