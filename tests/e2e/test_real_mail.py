"""Real mail shapes read back as a mail client reads them: every copy is
parsed with Python's email package and each text part decoded in the charset
it declares, so a footer a reader would show garbled fails here.

Shapes: nested boundaries that begin with the outer one, all-ASCII text
labelled us-ascii or with no charset and a subscriber address or template
that is not ASCII, parts without a Content-Type, encoded parts in CR LF and
LF-only mail, parameters with comments, quoted semicolons and RFC 2231
forms, and a vendor newsletter that brings its own one-click pair.
"""

import base64
import email
import email.policy
import re
import unittest
from html import unescape as html_unescape

from qs import native
from test_hostile import GATEWAY, SECRET, HostileTest, html_footer, text_footer
from test_reliability import unsub_link

ANN = "ann@example.com"
EAI = "j\u00fcrgen@beispiel.de"


def list_message(content, eol=b"\r\n", extra=b""):
    """A list message whose own content (MIME fields, blank line, body) is
    `content`."""
    head = [b"From: News <news@example.org>", b"To: news@example.org", b"Subject: real mail",
            b"Precedence: list", b"List-ID: <news.example.org>"]
    return b"".join(line + eol for line in head) + extra + content


def texts(copy, undeclared="us-ascii"):
    """[(content type, decoded text)] of every text part of a copy, each
    decoded in the charset it declares (`undeclared` when it declares none,
    as a reader that guesses it from the text would)."""
    msg = email.message_from_bytes(copy, policy=email.policy.default)
    out = []
    for part in msg.walk():
        if part.get_content_maintype() != "text":
            continue
        charset = part.get_content_charset() or undeclared
        out.append((part.get_content_type(),
                    part.get_payload(decode=True).decode(charset)))
    return out


def lines(text):
    """The text with CR LF read as LF and without the line break a
    delimiter takes."""
    return text.replace("\r\n", "\n").removesuffix("\n")


class RealMailTest(HostileTest):
    def footer_text(self, recipient):
        return text_footer(recipient, eol=b"\n").decode("utf-8")

    def test_nested_boundary_that_begins_with_the_outer_one(self):
        body = (b"--b\r\nContent-Type: multipart/alternative; boundary=\"b-1\"\r\n\r\n"
                b"--b-1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain view\r\n"
                b"--b-1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>HTML view</p>\r\n"
                b"--b-1--\r\n--b--\r\n")
        message = list_message(b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b"
                               b"\r\n\r\n" + body)
        copy = self.run_message(message, [ANN])[ANN]
        got = texts(copy)
        self.assertEqual([t for t, _ in got], ["text/plain", "text/html"])
        self.assertEqual(lines(got[0][1]), lines("Plain view\n\n" + self.footer_text(ANN)))
        self.assertIn("Unsubscribe from this list", got[1][1])

    def test_parameters_with_comments_quoted_semicolons_and_rfc2231_forms(self):
        cases = [
            ("boundary with a comment",
             b"Content-Type: multipart/mixed; boundary=\"b-1\" (comment)\r\n", b"b-1",
             b"Content-Type: text/plain; charset=utf-8\r\n"),
            ("quoted boundary holding ;", b"Content-Type: multipart/mixed; boundary=\"a;b\"\r\n",
             b"a;b", b"Content-Type: text/plain; charset=utf-8\r\n"),
            ("RFC 2231 boundary and charset",
             b"Content-Type: multipart/mixed;\r\n boundary*=\"ansi-x3.4-1968''EeQf%3D_\"\r\n",
             b"EeQf=_", b"Content-Type: text/plain; charset*=utf-8''ISO-8859-1\r\n"),
        ]
        for name, ctype, boundary, part in cases:
            with self.subTest(name):
                body = (b"--" + boundary + b"\r\n" + part + b"\r\nHello\r\n--" + boundary +
                        b"\r\nContent-Type: application/pdf; name=\"a;b.txt\"\r\n\r\n%PDF\r\n--" +
                        boundary + b"--\r\n")
                copy = self.run_message(list_message(b"MIME-Version: 1.0\r\n" + ctype + b"\r\n" +
                                                     body), [ANN])[ANN]
                got = texts(copy)
                self.assertEqual(len(got), 1)
                self.assertEqual(lines(got[0][1]), lines("Hello\n\n" + self.footer_text(ANN)))

    def test_one_click_carries_one_https_uri_ours(self):
        # A vendor newsletter that reached the list with its own one-click
        # pair, and a poster's junk URIs.
        own = (b"List-Unsubscribe: <https://vendor.example/u?id=7>,\r\n"
               b" <mailto:leave@vendor.example?subject=unsubscribe>\r\n"
               b"List-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n"
               b"List-Unsubscribe: <mailto:news-off@example.org>, <https://x/0,>, <\x00>,\r\n"
               b" <mailto:leave@vendor.example?subject=unsubscribe>\r\n")
        message = list_message(b"Content-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n",
                               extra=own)
        for gateway, https in ((GATEWAY, True), ("http://lists.example.net/unsub", False)):
            with self.subTest(gateway):
                self.box.standard_config(gateway=gateway, extra="one_click_unsubscribe = yes\n")
                copy = self.run_message(message, [ANN])[ANN]
                header = copy[:copy.index(b"\r\n\r\n") + 2]
                msg = email.message_from_bytes(copy, policy=email.policy.compat32)
                values = msg.get_all("List-Unsubscribe")
                if https:
                    self.assertNotIn(b"\x00", header)
                    self.assertEqual(len(values), 1)
                    uris = re.findall(r"<([^>]*)>", re.sub(r"\s+", "", values[0]))
                    self.assertEqual(uris, [unsub_link(gateway, SECRET, "news@example.org", ANN),
                                            "mailto:leave@vendor.example?subject=unsubscribe",
                                            "mailto:news-off@example.org"])
                    self.assertEqual(msg.get_all("List-Unsubscribe-Post"),
                                     ["List-Unsubscribe=One-Click"])
                else:
                    self.assertIn(own, header)  # the message's own fields, as they were
                    self.assertEqual(header.count(b"\nList-Unsubscribe:"), 2)
                    self.assertNotIn(gateway.encode(), header)

    def test_a_part_without_content_type_is_text(self):
        pdf = b"Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
        cases = [
            ("the only text is a part without Content-Type",
             b"--b\r\nContent-Disposition: inline\r\n\r\nHello\r\n--b\r\n" + pdf + b"--b--\r\n",
             ["Hello"]),
            ("an empty first line: empty header, the body after it",
             b"--b\r\n\r\nHello\r\n--b\r\n" + pdf + b"--b\r\n\r\n", ["Hello"]),
        ]
        for name, body, want in cases:
            with self.subTest(name):
                message = list_message(b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
                                       b"boundary=b\r\n\r\n" + body)
                copy = self.run_message(message, [ANN])[ANN]
                # A reader shows the tail of white space as an empty part.
                got = [t for t in texts(copy) if t[1].strip()]
                self.assertEqual([t for t, _ in got], ["text/plain"])
                self.assertEqual(lines(got[0][1]), lines(want[0] + "\n\n" + self.footer_text(ANN)))
        # In a digest such a part is a message and takes no footer.
        message = list_message(b"MIME-Version: 1.0\r\nContent-Type: multipart/digest; boundary=d"
                               b"\r\n\r\n--d\r\n\r\nFrom: a@example.org\r\nSubject: one\r\n\r\n"
                               b"Hello\r\n--d--\r\n")
        self.box.standard_config(level=4)
        with open(self.queue, "wb") as f:
            f.write(message)
        self.assertEqual(self.box.run(["-f", native(self.queue), "-r", ANN]).returncode, 0)
        self.assertIn(("WARN", f"[{ANN}] injection failed: no text part took a footer \u2014 "
                               "passing through unchanged"), self.log())

    def test_line_breaks_in_encoded_parts(self):
        qp = (b"Content-Type: text/plain; charset=utf-8\r\n"
              b"Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe, Ann\r\n")
        b64 = (b"Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n"
               b"\r\n" + base64.encodebytes(b"<html><body><p>Hi</p>\r\n</body></html>\r\n")
               .replace(b"\n", b"\r\n"))
        body = (b"--b\r\n" + qp + b"--b\r\n" + b64 + b"--b--\r\n")
        content = (b"MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n" +
                   body)
        for eol in (b"\r\n", b"\n"):
            with self.subTest(eol=eol):
                message = list_message(content.replace(b"\r\n", eol), eol=eol)
                copy = self.run_message(message, [ANN])[ANN]
                if eol == b"\n":
                    self.assertNotIn(b"\r", copy)  # every line of an LF-only copy, encoded too
                msg = email.message_from_bytes(copy, policy=email.policy.default)
                plain, html = [p.get_payload(decode=True) for p in msg.walk()
                               if p.get_content_maintype() == "text"]
                # The footer's lines are hard line breaks, as the text's own
                # (a reader takes them in the copy's line ends, and the last
                # one for the delimiter's).
                self.assertEqual(plain, ("Gr\u00fc\u00dfe, Ann" + eol.decode() * 2).encode() +
                                 text_footer(ANN, eol=eol)[:-len(eol)])
                self.assertEqual(html, b"<html><body><p>Hi</p>\r\n" + html_footer(ANN, eol=b"\r\n") +
                                 b"</body></html>\r\n")

    def test_us_ascii_and_charset_less_text_read_back_in_their_charset(self):
        apple = (b"MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=A\r\n\r\n"
                 b"--A\r\nContent-Transfer-Encoding: 7bit\r\n"
                 b"Content-Type: text/plain;\r\n\tcharset=\"us-ascii\"; format=flowed\r\n\r\nHi all\r\n"
                 b"--A\r\nContent-Transfer-Encoding: 7bit\r\nContent-Type: text/html;\r\n"
                 b"\tcharset=us-ascii\r\n\r\n<html><body>Hi all</body></html>\r\n--A--\r\n")
        mimetext = (b'Content-Type: text/plain; charset="us-ascii"\r\nMIME-Version: 1.0\r\n'
                    b"Content-Transfer-Encoding: 7bit\r\n\r\nHi all\r\n")
        bare = b"\r\nHi all\r\n"  # no MIME fields at all
        thunderbird = (b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8; format=flowed"
                       b"\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHi all\r\n")
        undeclared = b"MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nCaf\xe9\r\n"
        meta = (b"MIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<html><head><meta "
                b'charset="windows-1252"></head><body>Caf\xe9</body></html>\r\n')
        cases = [("Apple Mail", apple), ("MIMEText", mimetext), ("no MIME fields", bare),
                 ("Thunderbird", thunderbird), ("undeclared 8-bit", undeclared),
                 ("HTML with a meta charset", meta)]
        for name, content in cases:
            with self.subTest(name):
                copies = self.run_message(list_message(content), [ANN, EAI])
                # A pure-ASCII footer changes nothing but what it adds.
                if not content.startswith(b"\r\n"):
                    self.assertIn(content[:content.index(b"\r\n\r\n") + 4], copies[ANN])
                # The last two: text that is not UTF-8, as its writer meant it.
                undeclared_as = "windows-1252" if name in ("undeclared 8-bit", "HTML with a meta charset") \
                    else "us-ascii"
                for rcpt in (ANN, EAI):
                    # Decoding fails on any byte the charset lacks.
                    got = texts(copies[rcpt], undeclared_as)
                    plain = [t for kind, t in got if kind == "text/plain"]
                    html = [t for kind, t in got if kind == "text/html"]
                    if name == "undeclared 8-bit":  # its bytes are not UTF-8: "?", label kept
                        self.assertIn(b"Content-Type: text/plain\r\n\r\nCaf\xe9\r\n", copies[rcpt])
                        rcpt = rcpt.replace("\u00fc", "?")
                    for text in plain:
                        self.assertIn(f"because {rcpt} is subscribed", text)
                    for text in html:
                        self.assertIn(f"<strong>{rcpt}</strong>", html_unescape(text))
                        self.assertNotIn("\u00fc", text)  # a character reference
                if name == "Thunderbird":
                    self.assertIn(b"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n", copies[EAI])
                    self.assertIn(b"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n", copies[ANN])
                if name in ("MIMEText", "Apple Mail"):
                    self.assertIn(b"charset=utf-8", copies[EAI])
                    self.assertNotIn(b"charset=utf-8", copies[ANN])

    def test_a_french_template_in_us_ascii_parts(self):
        with open(f"{self.box.prog_dir}/footer.txt", "wb") as f:
            f.write("Vous \u00eates abonn\u00e9 \u00e0 la liste {list} : {link}\n".encode())
        self.box.standard_config(level=4, extra="footer_text_file = footer.txt\n")
        content = (b'MIME-Version: 1.0\r\nContent-Type: text/plain; charset="us-ascii"\r\n'
                   b"Content-Transfer-Encoding: 7bit\r\n\r\nBonjour\r\n")
        copy = self.run_message(list_message(content), [ANN])[ANN]
        self.assertIn(b"Content-Type: text/plain; charset=utf-8\r\n"
                      b"Content-Transfer-Encoding: 8bit\r\n\r\n", copy)
        (kind, text), = texts(copy)
        self.assertIn("Vous \u00eates abonn\u00e9 \u00e0 la liste news@example.org", text)


if __name__ == "__main__":
    unittest.main()
