"""Where the footers go, seen as a reader sees the copy: one footer per view
of the message and none in a file, and in HTML where the document ends. Each
copy is read back with Python's email package; every part is found by the
marker in its text ("[A]", "[B]", ...) and must be either its old self or
its old self with the footer at the place the rules name.

Shapes of real mail: Apple Mail's alternative[plain, mixed[html, image,
html]], a list digest, related HTML with its image, a text attachment named
by filename or name (also in RFC 2231 form), a last part that does not
decode, and HTML with a trailing comment, a quoted original or text after
the closing html tag.
"""

import email
import email.policy
import re
import unittest

from test_hostile import HostileTest, base64_lines, html_footer, text_footer, warn

RECIPIENT = "ann@example.com"
MARKER = re.compile(rb"\[([A-Z])\]")
IMAGE = (b"Content-Type: image/jpeg\r\nContent-Disposition: inline\r\n"
         b"Content-Transfer-Encoding: base64\r\n\r\n/9j/4AAQSkZJRg==\r\n")


def list_message(part):
    """A list message whose own content is `part`: its header fields and body."""
    return (b"From: News <news@example.org>\r\nTo: news@example.org\r\nSubject: views\r\n"
            b"Precedence: list\r\nList-ID: <news.example.org>\r\nMIME-Version: 1.0\r\n" + part)


def text(ctype, marker, extra=b""):
    """A 7bit text part: its header, a blank line and one line of text."""
    if ctype == b"text/html":
        line = b"<p>[" + marker + b"]</p>"
    else:
        line = b"[" + marker + b"]"
    return b"Content-Type: " + ctype + b"\r\n" + extra + b"\r\n" + line + b"\r\n"


def multipart(subtype, boundary, parts):
    """A multipart part of `subtype` whose parts are `parts`."""
    body = b"".join(b"--" + boundary + b"\r\n" + p for p in parts) + b"--" + boundary + b"--\r\n"
    return (b"Content-Type: multipart/" + subtype + b"; boundary=\"" + boundary + b"\"\r\n\r\n" +
            body)


def leaves(data):
    """{marker: decoded payload} of every part that is not a multipart."""
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    out = {}
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        found = MARKER.search(payload)
        if found:
            out[found[1].decode()] = payload
    return out


def with_footer(payload, kind):
    """The payload Python reads of a 7bit part given its footer: a plain part
    after an empty line, an HTML part without closing tags at its end (the
    line break before the next delimiter is not the part's)."""
    if kind == "plain":
        return payload + b"\r\n\r\n" + text_footer(RECIPIENT)[:-2]
    return payload + b"\r\n" + html_footer(RECIPIENT, eol=b"\r\n")[:-2]


class Views(HostileTest):
    def test_one_footer_per_view_and_none_in_files(self):
        plain, html = b"text/plain", b"text/html"
        cases = [
            # (label, message, {marker: footer kind} of the parts that take one)
            ("alternative: each view",
             multipart(b"alternative", b"a", [text(plain, b"A"), text(html, b"B")]),
             {"A": "plain", "B": "html"}),
            ("Apple Mail's fragments",
             multipart(b"alternative", b"a", [
                 text(plain, b"A"),
                 multipart(b"mixed", b"m", [text(html, b"B"), IMAGE, text(html, b"C")])]),
             {"A": "plain", "C": "html"}),
            ("mixed with a text attachment named by filename",
             multipart(b"mixed", b"m", [
                 text(plain, b"A"),
                 text(plain, b"B", b"Content-Disposition: attachment; filename=\"minutes.txt\"\r\n")]),
             {"A": "plain"}),
            ("a text part with a name",
             multipart(b"mixed", b"m", [text(plain, b"A"), text(b"text/plain; name=figures.csv", b"B")]),
             {"A": "plain"}),
            ("an inline part with a filename",
             multipart(b"mixed", b"m", [
                 text(plain, b"A"),
                 text(plain, b"B", b"Content-Disposition: inline; filename=fix.patch\r\n")]),
             {"A": "plain"}),
            ("file names in RFC 2231 form, and empty",
             multipart(b"alternative", b"a", [
                 text(plain, b"A"),
                 text(b"text/plain; name*0*=UTF-8''r%C3%A9sum%C3%A9; name*1=.txt", b"B"),
                 text(html, b"C", b"Content-Disposition: inline; filename*=UTF-8''a.html\r\n"),
                 text(b"text/html; name=\"\"", b"D")]),
             {"A": "plain"}),
            ("digest: only its last part",
             multipart(b"digest", b"d", [text(plain, b"A"), text(plain, b"B"), text(plain, b"C")]),
             {"C": "plain"}),
            ("a list digest: the list's closing part",
             multipart(b"mixed", b"m", [
                 text(plain, b"A"),
                 multipart(b"digest", b"d", [
                     b"\r\nFrom: x@example.org\r\nSubject: one\r\n\r\n[B]\r\n",
                     b"\r\nFrom: y@example.org\r\nSubject: two\r\n\r\n[C]\r\n"]),
                 text(plain, b"D")]),
             {"D": "plain"}),
            ("related: the HTML, not its image",
             multipart(b"related", b"r", [text(html, b"A"), IMAGE]),
             {"A": "html"}),
            ("nested alternative inside mixed, a PDF after it",
             multipart(b"mixed", b"m", [
                 multipart(b"alternative", b"a", [text(plain, b"A"), text(html, b"B")]),
                 b"Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                 b"filename=a.pdf\r\n\r\n%PDF-1.4\r\n"]),
             {"A": "plain", "B": "html"}),
            ("nested alternative inside mixed, a text part after it",
             multipart(b"mixed", b"m", [
                 multipart(b"alternative", b"a", [text(plain, b"A"), text(html, b"B")]),
                 text(plain, b"C")]),
             {"C": "plain"}),
            ("an undecodable last part hands the footer on",
             multipart(b"mixed", b"m", [
                 text(plain, b"A"),
                 b"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                 b"W0JdIG5vdCBiYXNlNjQ*\r\n"]),
             {"A": "plain"}),
        ]
        for label, part, want in cases:
            with self.subTest(label):
                message = list_message(part)
                copy = self.run_message(message, recipients=[RECIPIENT])[RECIPIENT]
                self.assert_footered({RECIPIENT: copy})
                before, after = leaves(message), leaves(copy)
                self.assertEqual(sorted(after), sorted(before))
                for marker, payload in before.items():
                    kind = want.get(marker)
                    expected = with_footer(payload, kind) if kind else payload
                    self.assertEqual(after[marker], expected, marker)
                footers = copy.count(b"To unsubscribe: ") + copy.count(b"Unsubscribe from this list")
                self.assertEqual(footers, len(want), "one footer per view")

    def test_a_top_level_text_that_is_a_file_is_not_altered(self):
        for label, part in [
            ("a name", b"Content-Type: text/plain; name=\"data.csv\"\r\n\r\n1,2\r\n"),
            ("an inline filename", b"Content-Type: text/plain\r\n"
                                   b"Content-Disposition: inline; filename=notes.txt\r\n\r\n1,2\r\n"),
        ]:
            with self.subTest(label):
                copy = self.run_message(list_message(part), recipients=[RECIPIENT])[RECIPIENT]
                self.assertEqual(copy.split(b"\r\n\r\n", 1)[1], b"1,2\r\n")
                self.assertEqual(self.per_recipient(),
                                 [warn(RECIPIENT, "no text part took a footer")])

    def test_the_html_footer_goes_where_the_document_ends(self):
        # {F} marks where the footer must go; the decoded text is compared
        # with its line ends as LF, which is how quoted-printable reads back.
        cases = [
            ("a trailing comment holding a body tag", "quoted-printable",
             b"<html><body><p>News</p>\n{F}</body></html>\n<!-- old footer </body> -->\n"),
            ("a reply fragment quoting a whole document", "base64",
             b"<p>Agreed.</p>\n<blockquote><html><body><p>Original</p></body></html></blockquote>"
             b"\n{F}"),
            ("text after the closing html tag: at the end", "7bit",
             b"<html><body><p>News</p></body></html>\nSent from my phone\n{F}"),
            ("content after the body tag: before the html tag", "7bit",
             b"<html><body><p>News</p></body>\n<img src=\"cid:x\">{F}</html>\n"),
            ("a body tag in capitals with white space", "7bit",
             b"<HTML><BODY>x\n{F}</BODY \n>\n<!-- c -->\n</HTML>"),
        ]
        for label, cte, layout in cases:
            with self.subTest(label):
                source = layout.replace(b"{F}", b"")
                encoded = {"base64": base64_lines(source),
                           "quoted-printable": source.replace(b"=", b"=3D")}.get(cte, source)
                message = list_message(b"Content-Type: text/html; charset=utf-8\r\n"
                                       b"Content-Transfer-Encoding: " + cte.encode() +
                                       b"\r\n\r\n" + encoded)
                copy = self.run_message(message, recipients=[RECIPIENT])[RECIPIENT]
                self.assert_footered({RECIPIENT: copy})
                got = email.message_from_bytes(copy, policy=email.policy.compat32)
                got = got.get_payload(decode=True).replace(b"\r\n", b"\n")
                want = layout.replace(b"{F}", html_footer(RECIPIENT, eol=b"\n"))
                if not want.endswith(b"\n"):
                    want += b"\n"  # a text whose footer goes before a tag ends with a line break
                self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
