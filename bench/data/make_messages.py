#!/usr/bin/env python3
"""Writes the messages the benchmarks rewrite, the same bytes on every run.

    make_messages.py OUT_DIR [NAME ...]

With no NAME all three are written. newsletter-2k.eml and
alternative-60k.eml are small and kept beside this script; attachment-5m.eml
is made at build time into the build folder.

  newsletter-2k.eml    text/plain, 8bit, about 2 KB
  alternative-60k.eml  multipart/alternative: a quoted-printable plain part
                       and a base64 HTML part, about 60 KB
  attachment-5m.eml    multipart/mixed: a short plain part and a base64 PDF
                       of about 3.7 MB raw, about 5 MB in all
"""

import base64
import binascii
import os
import random
import sys

WORDS = ("list members news update week meeting report budget plans team project "
         "release notes schedule agenda minutes Grüße Änderung Übersicht straße "
         "café naïve résumé thanks everyone please reply question answer").split()

HEADER = (
    "Return-Path: <news-bounces@example.org>\r\n"
    "Received: from list.example.org (list.example.org [192.0.2.10])\r\n"
    "\tby mx.example.net with ESMTPS id 4F2A91; Tue, 04 Jun 2024 09:15:02 +0200\r\n"
    "From: Example News <news@example.org>\r\n"
    "To: Example News <news@example.org>\r\n"
    "Subject: {subject}\r\n"
    "Date: Tue, 04 Jun 2024 09:15:00 +0200\r\n"
    "Message-ID: <{name}@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Precedence: list\r\n"
    "List-ID: Example News <news.example.org>\r\n"
    "List-Unsubscribe: <mailto:news-leave@example.org>\r\n"
    "List-Post: <mailto:news@example.org>\r\n")


def paragraphs(rng, size):
    """Plain text of about `size` bytes: paragraphs of wrapped lines, CR LF."""
    out = []
    total = 0
    while total < size:
        line = []
        for _ in range(rng.randint(40, 120)):
            line.append(rng.choice(WORDS))
        words = " ".join(line).capitalize() + "."
        wrapped = []
        cur = ""
        for w in words.split(" "):
            if len(cur) + len(w) + 1 > 72:
                wrapped.append(cur)
                cur = w
            else:
                cur = f"{cur} {w}" if cur else w
        wrapped.append(cur)
        text = "\r\n".join(wrapped) + "\r\n\r\n"
        out.append(text)
        total += len(text.encode("utf-8"))
    return "".join(out)


def wrap76(data):
    b64 = base64.b64encode(data).decode("ascii")
    return "".join(b64[i:i + 76] + "\r\n" for i in range(0, len(b64), 76))


def newsletter():
    rng = random.Random(2)
    body = paragraphs(rng, 1200)
    return (HEADER.format(subject="Weekly news", name="news-2k") +
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n" + body).encode("utf-8")


def alternative():
    rng = random.Random(60)
    plain = paragraphs(rng, 17000).encode("utf-8")
    qp = binascii.b2a_qp(plain, istext=True).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    html_body = "".join(
        f"<p style=\"margin:0 0 12px\">{p}</p>\r\n"
        for p in paragraphs(rng, 27000).split("\r\n\r\n") if p)
    html = ("<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head>\r\n"
            "<body style=\"font-family:sans-serif\">\r\n" + html_body +
            "</body>\r\n</html>\r\n").encode("utf-8")
    return ((HEADER.format(subject="Newsletter June", name="alt-60k") +
             "Content-Type: multipart/alternative; boundary=\"=_alt_7f3a\"\r\n\r\n"
             "This is a multi-part message in MIME format.\r\n\r\n"
             "--=_alt_7f3a\r\n"
             "Content-Type: text/plain; charset=utf-8\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\n").encode("ascii") + qp +
            b"\r\n--=_alt_7f3a\r\n"
            b"Content-Type: text/html; charset=utf-8\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n" + wrap76(html).encode("ascii") +
            b"\r\n--=_alt_7f3a--\r\n")


def attachment():
    rng = random.Random(5)
    pdf = b"%PDF-1.5\n" + rng.randbytes(3_700_000)
    return ((HEADER.format(subject="Minutes and report", name="att-5m") +
             "Content-Type: multipart/mixed; boundary=\"=_mix_19c2\"\r\n\r\n"
             "--=_mix_19c2\r\n"
             "Content-Type: text/plain; charset=utf-8\r\n"
             "Content-Transfer-Encoding: 7bit\r\n\r\n"
             "Hello all,\r\n\r\nthe minutes of last week's meeting and the report are "
             "attached.\r\n\r\nRegards,\r\nThe news team\r\n\r\n"
             "--=_mix_19c2\r\n"
             "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
             "Content-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\n").encode("ascii") +
            wrap76(pdf).encode("ascii") + b"\r\n--=_mix_19c2--\r\n")


MAKERS = {
    "newsletter-2k.eml": newsletter,
    "alternative-60k.eml": alternative,
    "attachment-5m.eml": attachment,
}


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    out_dir = argv[1]
    names = argv[2:] or list(MAKERS)
    os.makedirs(out_dir, exist_ok=True)
    for name in names:
        data = MAKERS[name]()
        path = os.path.join(out_dir, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)


if __name__ == "__main__":
    main(sys.argv)
