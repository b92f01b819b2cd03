"""Footers in the charsets of real mail beyond the single-byte ones: a
Japanese template in an ISO-2022-JP part (and Shift_JIS, EUC-JP), Chinese in
GB18030, GBK and Big5, Korean in EUC-KR, Hebrew in ISO-8859-8-I, and a z/OS
report in IBM037 that must take no footer at all. Each copy is read back
with Python's email package, the part decoded in the charset it declares,
and its footer compared with what Python's own codec makes of the template:
the same characters, "?" only for those the charset lacks. Each template
also carries a spread of characters the charset holds, so that the tables
behind the program are read through the built program itself.
"""

import email
import email.policy
import unicodedata
import unittest

from test_hostile import HostileTest, warn
from test_templates import rendered, squeezed

RECIPIENTS = ["ann@example.com", "\u5c71\u7530@example.jp"]
NEWS = "news@example.org"

# Registered names Python's codec set does not know, and the codec that
# reads the same bytes.
PYTHON_NAMES = {"iso-8859-8-i": "iso8859_8"}

JAPANESE = ("\u914d\u4fe1\u505c\u6b62\u306f\u3053\u3061\u3089\uff1a{link}\n"
            "{recipient} \u69d8\u3001{list} \u3092\u3054\u5229\u7528\u3044\u305f\u3060\u304d"
            "\u3042\u308a\u304c\u3068\u3046\u3054\u3056\u3044\u307e\u3059\u3002\u00a5100 \u2460")
CHINESE = ("\u9000\u8ba2\u90ae\u4ef6\u5217\u8868\uff1a{link}\n"
           "{recipient} \u8ba2\u9605\u4e86 {list}\u3002Stra\u00dfe \u20ac \U0001F600")
TRADITIONAL = ("\u9000\u8a02\u90f5\u4ef6\u5217\u8868\uff1a{link}\n"
               "{recipient} \u8a02\u95b1\u4e86 {list}\u3002\u20ac")
KOREAN = ("\uc218\uc2e0 \uac70\ubd80: {link}\n"
          "{recipient} \ub2d8\uc740 {list} \uc5d0 \uac00\uc785\ud588\uc2b5\ub2c8\ub2e4. "
          "\ub620 \u2665")
HEBREW = ("\u05dc\u05d4\u05e1\u05e8\u05ea \u05d4\u05de\u05e0\u05d5\u05d9: {link}\n"
          "{recipient} \u05e8\u05e9\u05d5\u05dd \u05dc-{list}. \u20aa")

# (charset as the part declares it, Python's codec, template, body text,
# transfer encoding).
CASES = [
    ("ISO-2022-JP", "iso2022_jp", JAPANESE, "\u304a\u77e5\u3089\u305b", "7bit"),
    ("Shift_JIS", "shift_jis", JAPANESE, "\u304a\u77e5\u3089\u305b", "8bit"),
    ("EUC-JP", "euc_jp", JAPANESE, "\u304a\u77e5\u3089\u305b", "8bit"),
    ("GB18030", "gb18030", CHINESE, "\u901a\u77e5", "8bit"),
    ("GBK", "gbk", CHINESE, "\u901a\u77e5", "8bit"),
    ("Big5", "big5", TRADITIONAL, "\u901a\u77e5", "8bit"),
    ("EUC-KR", "euc_kr", KOREAN, "\uc54c\ub9bc", "8bit"),
    ("ISO-8859-8-I", "iso8859_8", HEBREW, "\u05e9\u05dc\u05d5\u05dd", "8bit"),
]


def spread(codec, count=400):
    """About `count` letters, digits, punctuation marks and symbols outside
    ASCII, spaced evenly over those the codec can write, and a few it
    cannot."""
    held = []
    for cp in range(0x80, 0x10000):
        ch = chr(cp)
        if unicodedata.category(ch)[0] not in "LNPS" or cp == 0xFEFF:
            continue
        try:
            ch.encode(codec)
        except UnicodeEncodeError:
            continue
        held.append(ch)
    step = max(1, len(held) // count)
    return "".join(held[::step]) + " \u0e01\u1e9e\U0001D11E"


def message(charset, body, cte):
    """A list message whose one part is `body` (bytes) in `charset`."""
    return (b"From: News <news@example.org>\r\nTo: news@example.org\r\nSubject: notice\r\n"
            b"Precedence: list\r\nList-ID: <news.example.org>\r\nMIME-Version: 1.0\r\n"
            b"Content-Type: text/plain; charset=" + charset.encode() + b"\r\n"
            b"Content-Transfer-Encoding: " + cte.encode() + b"\r\n\r\n" + body)


def part(copy):
    msg = email.message_from_bytes(copy, policy=email.policy.compat32)
    return msg.get_content_charset(), msg.get_payload(decode=True)


class Charsets(HostileTest):
    def configure(self, template):
        path = f"{self.box.prog_dir}/footer.txt"
        with open(path, "wb") as f:
            f.write(template.encode("utf-8"))
        self.box.standard_config(level=4, extra="footer_text_file = footer.txt\n")

    def test_the_footer_in_each_charset_as_its_codec_writes_it(self):
        for charset, codec, words, text, cte in CASES:
            with self.subTest(charset=charset):
                template = "-- \n" + words + "\n" + spread(codec) + "\n"
                self.configure(template)
                body = (text + "\r\n").encode(codec)
                copies = self.run_message(message(charset, body, cte), recipients=RECIPIENTS)
                self.assert_footered(copies)
                for recipient, copy in copies.items():
                    declared, payload = part(copy)
                    self.assertEqual(declared, charset.lower())
                    got = payload.decode(PYTHON_NAMES.get(declared, declared))
                    footer = rendered(template, "plain", recipient, NEWS)
                    seen = footer.encode(codec, "replace").decode(codec)
                    self.assertEqual(squeezed(got), squeezed(text + "\n\n" + seen))
                    self.assertLess(seen.count("?"), 10, "only what the charset lacks")
                    if charset == "ISO-2022-JP":
                        # Every line ends in ASCII (RFC 1468), the footer's too.
                        for line in payload.split(b"\n"):
                            escapes = [line.rfind(e) for e in (b"\x1b(B", b"\x1b(J", b"\x1b$B")]
                            self.assertEqual(max(escapes), escapes[0], line)
                        self.assertTrue(payload.isascii())

    def test_ebcdic_takes_no_footer_for_the_reason_utf16_does(self):
        reasons = {}
        # Python has no IBM1047 codec; its letters and digits are IBM037's.
        for charset, codec in [("utf-16", "utf-16"), ("IBM037", "cp037"), ("ibm-1047", "cp037"),
                               ("ebcdic-cp-us", "cp037"), ("IBM01141", "cp273")]:
            with self.subTest(charset=charset):
                self.configure("-- \n{link}\n")
                report = "JOB 4711 ENDED RC=0000\r\n".encode(codec)
                copies = self.run_message(message(charset, report, "8bit"),
                                          recipients=RECIPIENTS[:1])
                copy = copies[RECIPIENTS[0]]
                self.assertEqual(copy.split(b"\r\n\r\n", 1)[1], report)
                reasons[charset] = self.per_recipient()
        self.assertEqual(reasons["utf-16"], [warn(RECIPIENTS[0], "no text part took a footer")])
        for charset, lines in reasons.items():
            self.assertEqual(lines, reasons["utf-16"], charset)


if __name__ == "__main__":
    unittest.main()
