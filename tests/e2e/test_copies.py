"""The copies a helper run writes into the Submitted folder, read back the way
a mail client and the unsubscribe gateway would: Python's own email parser
and binascii decoders for the MIME structure and the transfer encodings, and
hmac for the link signatures. Nothing here uses the program's code.

Every fixture under messages/ but empty.eml (which gets no copies at all,
see test_server_fit) is run once with three recipients, one of them named
twice, and the standard configuration (a fixture's own recipe is
test_golden's), and everything is checked from that one run (a program start
costs half a second under Wine). test_golden pins the copies byte for byte.
"""

import binascii
import email
import email.policy
import hashlib
import hmac
import html
import os
import re
import shutil
import unittest
import urllib.parse

from qs import MESSAGES, PROGRAM, Sandbox, SandboxTest, native

SECRET = b"s3cret-for-tests"
GATEWAY = "https://lists.example.net/unsub"

# As the server rule passes them, and as the program cleans them.
RECIPIENT_ARGS = ["Ann@Example.com", "<bob@example.net>", "Ann@Example.com"]
RECIPIENTS = ["Ann@Example.com", "bob@example.net", "Ann@Example.com"]

NEWS = "news@example.org"
# fixture: ("footer", list identity) when every copy gets footers,
#          ("reason", text logged) when every copy is passed through.
CASES = {
    "plain-7bit.eml": ("footer", NEWS),
    "plain-qp.eml": ("footer", NEWS),
    "plain-base64.eml": ("footer", "Announce@Lists.Example.COM"),  # List-Post only
    "html-7bit.eml": ("footer", NEWS),  # </BODY> in capitals after a quoted </body>
    "alternative.eml": ("footer", NEWS),
    "mixed.eml": ("footer", NEWS),
    "mixed-signed.eml": ("footer", NEWS),  # a signed part inside stays as it is
    "lf-only.eml": ("footer", NEWS),
    "lf-crlf-in-body.eml": ("footer", NEWS),  # the header ends at the first LF LF
    "reply-cc.eml": ("footer", NEWS),  # folded To:, Cc: and an Envelope-To of its own
    "one-click.eml": ("footer", NEWS),
    "queue-envelope.eml": ("footer", NEWS),
    "template.eml": ("footer", "verein@example.org"),  # a Latin-1 and a UTF-8 view
    "no-precedence.eml": ("reason", "not a list-distributed message"),
    "already-marked.eml": ("reason", "already injected \u2014 pass through"),
    "latin1-subject.eml": ("reason", "headers not UTF-8"),
    "pdf.eml": ("reason", "unsupported top-level MIME: application/pdf"),
    "no-boundary.eml": ("reason", "multipart without boundary"),
    "signed.eml": ("reason", "no text part took a footer"),
    "attachment-top.eml": ("reason", "no text part took a footer"),  # an attached .csv
}

SUB_NAME = re.compile(r"^quill-(\d+)-(\d+)\.sub$")
LINK = re.compile(r"^(?P<base>[^?]*)\?list=(?P<list>[^&]*)&email=(?P<email>[^&]*)"
                  r"&sig=(?P<sig>[0-9a-f]{32})$")
PERCENT_ENCODED = re.compile(r"^(?:[A-Za-z0-9._~-]|%[0-9A-F]{2})*$")
QP_LINE = re.compile(rb"^(?:[\t\x20-\x3c\x3e-\x7e]|=[0-9A-F]{2})*=?$")
B64_LINE = re.compile(rb"^[A-Za-z0-9+/]*={0,2}$")


def fixture(name):
    with open(os.path.join(MESSAGES, name), "rb") as f:
        return f.read()


# --- raw message layout ---------------------------------------------------

def split_raw(data):
    """Header block and body, at the first blank line (CR LF CR LF or LF LF)."""
    found = [(i, n) for i, n in ((data.find(b"\r\n\r\n"), 4), (data.find(b"\n\n"), 2)) if i >= 0]
    if not found:
        return data, b""
    i, n = min(found)
    return data[:i], data[i + n:]


def raw_lines(block):
    """Lines cut after each LF, each keeping its own line end."""
    out, start = [], 0
    while start < len(block):
        end = block.find(b"\n", start)
        end = len(block) if end < 0 else end + 1
        out.append(block[start:end])
        start = end
    return out


def field_name(line):
    if b":" not in line:
        return None
    return line.split(b":", 1)[0].strip(b" \t\r\n\x0b\x0c").lower()


def bare_crs_as_spaces(line):
    return re.sub(rb"\r(?!\n)", b" ", line)


def expected_header_block(source, rcpt):
    """The copy's header as split_raw cuts it: Envelope-To and the marker
    first, then the input's header lines with the first To: field replaced by
    the recipient, later To: fields and every Envelope-To field left out
    (continuation lines included; a continuation line is never a field), bare
    CRs as spaces, the last line ended. The lines the program writes end in LF
    when every line break of the input's header is a bare LF, else CR LF."""
    block, _ = split_raw(source)
    crlf_end = source[len(block):].startswith(b"\r\n\r\n")
    if not crlf_end and block.endswith(b"\r"):  # CR LF, then a bare LF blank line
        block, crlf_end = block[:-1], True
    breaks = [block[i - 1:i] == b"\r" for i in range(len(block)) if block[i:i + 1] == b"\n"]
    if len(block) < len(source):
        breaks.append(crlf_end)
    eol = b"\n" if breaks and not any(breaks) else b"\r\n"
    r = rcpt.encode()
    out, dropping, seen_to = [], False, False
    for line in raw_lines(block):
        if line[:1] in (b" ", b"\t"):
            if not dropping:
                out.append(bare_crs_as_spaces(line))
            continue
        name = field_name(line)
        dropping = name in (b"to", b"envelope-to")
        if name == b"to" and not seen_to:
            seen_to = True
            out.append(b"To: " + r + eol)
        elif not dropping:
            out.append(bare_crs_as_spaces(line))
    text = b"Envelope-To: " + r + eol + b"X-Quill-Injected: 1" + eol + b"".join(out)
    if not text.endswith(b"\n"):
        text += eol
    return text[:-len(eol)]


def line_end_at(data, pos):
    if data.startswith(b"\r\n", pos):
        return b"\r\n"
    return b"\n" if data.startswith(b"\n", pos) else b""


# --- transfer encodings ---------------------------------------------------

def qp_decode(raw):
    """Quoted-printable as a receiver reads it: trailing white space of each
    line is padding and goes, line breaks come out as CR LF."""
    lines = [line.rstrip(b" \t\r") for line in raw.split(b"\n")]
    return binascii.a2b_qp(b"\r\n".join(lines))


def decode(raw, cte):
    if cte == "base64":
        return binascii.a2b_base64(raw)
    if cte == "quoted-printable":
        return qp_decode(raw)
    return raw


def check_encoded_layout(test, raw, cte):
    if cte == "quoted-printable":
        test.assertTrue(raw.endswith(b"\r\n"), raw[-20:])
        for line in raw[:-2].split(b"\r\n"):
            test.assertLessEqual(len(line), 76, line)
            test.assertRegex(line, QP_LINE)
            test.assertFalse(line.endswith((b" ", b"\t")), line)
    elif cte == "base64":
        test.assertTrue(raw.endswith(b"\r\n"), raw[-20:])
        lines = raw[:-2].split(b"\r\n")
        for line in lines[:-1]:
            test.assertEqual(len(line), 76, line)
        test.assertTrue(0 < len(lines[-1]) <= 76 and len(lines[-1]) % 4 == 0, lines[-1])
        for line in lines:
            test.assertRegex(line, B64_LINE)


# --- footers and links ----------------------------------------------------

def ascii_fold(text):
    return text.encode().translate(bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                   b"abcdefghijklmnopqrstuvwxyz"))


def signature(list_id, address):
    mac = hmac.new(SECRET, ascii_fold(list_id) + b"|" + ascii_fold(address), hashlib.sha256)
    return mac.digest()[:16].hex()


def expected_link(list_id, rcpt):
    q = lambda v: urllib.parse.quote(v, safe="")
    return f"{GATEWAY}?list={q(list_id)}&email={q(rcpt)}&sig={signature(list_id, rcpt)}"


def escape(text):
    return html.escape(text, quote=False).replace('"', "&quot;").replace("'", "&#39;")


def with_footer(text, kind, rcpt, list_id):
    """The text a footered part must decode to (before the encoder turns the
    final LF of a quoted-printable text into its closing line break). The
    lines added follow the (decoded) text's own last line break, CR LF if
    none."""
    last = text.rfind(b"\n")
    eol = b"\n" if last >= 0 and text[last - 1:last] != b"\r" else b"\r\n"
    link = expected_link(list_id, rcpt)
    if kind == "plain":
        lines = ["-- ",
                 f"You're receiving this message because {rcpt} is subscribed to {list_id}.",
                 f"To unsubscribe: {link}"]
        footer = b"".join(line.encode() + eol for line in lines)
        if not text.endswith(b"\n"):
            text += eol
        return text + eol + footer
    lines = ['<hr style="border:0;border-top:1px solid #ccc;margin:24px 0">',
             '<p style="color:#666;font-size:12px;font-family:sans-serif;line-height:1.5;margin:0">',
             f"You're receiving this email because <strong>{escape(rcpt)}</strong> is subscribed"
             f" to <strong>{escape(list_id)}</strong>.<br>",
             f'<a href="{escape(link)}" style="color:#666;text-decoration:underline">'
             "Unsubscribe from this list</a>",
             "</p>"]
    footer = b"".join(line.encode() + eol for line in lines)
    at = text.lower().rfind(b"</body>")
    text = text[:at] + footer + text[at:] if at >= 0 else text + footer
    if not text.endswith(b"\n"):
        text += eol
    return text


def links_in(text, kind):
    if kind == "plain":
        return [m.decode() for m in re.findall(rb"^To unsubscribe: (\S+)\r?$", text, re.M)]
    return [html.unescape(m.decode()) for m in re.findall(rb'<a href="([^"]*)"', text)]


def check_link(test, link, list_id, rcpt):
    """What the gateway does: take the link apart and recompute its signature
    from its own values."""
    m = LINK.match(link)
    test.assertIsNotNone(m, link)
    test.assertEqual(m["base"], GATEWAY)
    for key in ("list", "email"):
        test.assertRegex(m[key], PERCENT_ENCODED)
    got_list, got_email = urllib.parse.unquote(m["list"]), urllib.parse.unquote(m["email"])
    test.assertEqual((got_list, got_email), (list_id, rcpt))
    want = hmac.new(SECRET, ascii_fold(got_list) + b"|" + ascii_fold(got_email),
                    hashlib.sha256).hexdigest()[:32]
    test.assertTrue(hmac.compare_digest(m["sig"], want), link)


# --- MIME walk --------------------------------------------------------------

def parse(data):
    return email.message_from_bytes(data, policy=email.policy.compat32)


def is_file(part):
    """Attached, or named by a filename or name parameter (RFC 2231 forms too)."""
    disposition = part.get("Content-Disposition") or ""
    if disposition.split(";")[0].strip().lower() == "attachment":
        return True
    named = re.compile(r";\s*(?:filename|name)(?:\*[0-9]*\*?)?\s*=", re.I)
    return bool(named.search(disposition) or
                re.search(r";\s*name(?:\*[0-9]*\*?)?\s*=", part.get("Content-Type") or "", re.I))


def leaves(msg, top=True, signed=False):
    """(part, footer kind or None) for every non-multipart part, in order: in
    a multipart/alternative each view that can takes a footer, in any other
    multipart only the last part that can."""
    if msg.is_multipart():
        signed = signed or msg.get_content_type() == "multipart/signed"
        walked = [list(leaves(part, False, signed)) for part in msg.get_payload()]
        takers = [k for k, found in enumerate(walked) if any(kind for _, kind in found)]
        views = msg.get_content_type() == "multipart/alternative"
        for k, found in enumerate(walked):
            keeps = views or (takers and k == takers[-1])
            for part, kind in found:
                yield part, (kind if keeps else None)
        return
    ctype = msg.get_content_type() if (top or msg.get("Content-Type")) else None
    kind = {"text/plain": "plain", "text/html": "html"}.get(ctype)
    yield msg, (None if signed or is_file(msg) else kind)


def raw_payload(part):
    # The parser holds the body as text with undecodable bytes escaped;
    # this gives back exactly the bytes of the message.
    return part._payload.encode("ascii", "surrogateescape")


def cte_of(part):
    return (part.get("Content-Transfer-Encoding") or "7bit").strip().lower()


# --- running ------------------------------------------------------------------

class Run:
    def __init__(self, proc, folder, log):
        self.returncode, self.stdout, self.stderr = proc.returncode, proc.stdout, proc.stderr
        names = os.listdir(folder) if os.path.isdir(folder) else []
        self.stray = [n for n in names if not SUB_NAME.match(n)]
        subs = sorted((int(SUB_NAME.match(n)[2]), n) for n in names if SUB_NAME.match(n))
        self.copies = []
        for _, n in subs:  # in the order written, which is the recipients' order
            with open(os.path.join(folder, n), "rb") as f:
                self.copies.append(f.read())
        self.log = log
        self.per_recipient = [(lvl, msg) for lvl, msg in log if msg.startswith("[")]


def run_fixture(box, name):
    if os.path.isdir(box.spool):
        shutil.rmtree(box.spool)
    if os.path.exists(box.log_path):
        os.remove(box.log_path)
    proc = box.run(["-r", *RECIPIENT_ARGS, "-f", native(os.path.join(MESSAGES, name))])
    return Run(proc, box.spool, box.log_messages())


def warn_line(rcpt, reason):
    return ("WARN", f"[{rcpt}] injection failed: {reason} \u2014 passing through unchanged")


class Copies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM:
            raise unittest.SkipTest("QS_PROGRAM is not set")
        cls.box = Sandbox()
        cls.box.standard_config()
        cls.runs = {name: run_fixture(cls.box, name) for name in CASES}

    @classmethod
    def tearDownClass(cls):
        cls.box.close()

    def cases(self, what=None):
        return [(name, value, self.runs[name]) for name, (kind, value) in CASES.items()
                if what in (None, kind)]

    def test_one_copy_per_recipient_and_its_log_lines(self):
        for name, value, run in self.cases():
            with self.subTest(fixture=name):
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                self.assertEqual(len(run.copies), 3)
                self.assertEqual(run.stray, [], "no temporary or other files stay behind")
                self.assertEqual(run.log[-1], ("INFO", "done: 3 recipients processed (3 ok, 0 fail)"))
                if CASES[name][0] == "footer":
                    want = [("DEBUG", f"[{r}] injected + resubmitted ({len(c)} bytes)")
                            for r, c in zip(RECIPIENTS, run.copies)]
                else:
                    want = [warn_line(r, value) for r in RECIPIENTS]
                self.assertEqual(run.per_recipient, want)

    def test_headers_are_the_input_s_but_for_the_recipient_lines(self):
        for name, _, run in self.cases():
            with self.subTest(fixture=name):
                for rcpt, copy in zip(RECIPIENTS, run.copies):
                    header, _ = split_raw(copy)
                    self.assertEqual(header, expected_header_block(fixture(name), rcpt))
                    msg = parse(copy)
                    self.assertEqual(msg.get_all("To"), [rcpt])
                    self.assertEqual(msg.get_all("Envelope-To"), [rcpt])
                    self.assertEqual(msg.items()[:2], [("Envelope-To", rcpt), ("X-Quill-Injected", "1")])
                    self.assertEqual(msg.get_all("Cc"), parse(fixture(name)).get_all("Cc"))

    def test_passed_through_copies_keep_the_body_byte_for_byte(self):
        for name, _, run in self.cases("reason"):
            with self.subTest(fixture=name):
                _, source_body = split_raw(fixture(name))
                for copy in run.copies:
                    self.assertEqual(split_raw(copy)[1], source_body)
        marked = self.runs["already-marked.eml"]
        self.assertEqual(parse(marked.copies[0]).get_all("X-Quill-Injected"), ["1", "1"])

    def test_every_view_gets_one_footer_and_nothing_else_changes(self):
        for name, list_id, run in self.cases("footer"):
            with self.subTest(fixture=name):
                for rcpt, copy in zip(RECIPIENTS, run.copies):
                    self.check_footered_copy(fixture(name), copy, rcpt, list_id)

    def check_footered_copy(self, source, copy, rcpt, list_id):
        """Walks the input's and the copy's parts side by side: every part that
        takes a footer must decode to its old text plus the footer, every other
        part must be unchanged, and putting the old texts back into the copy's
        body must give the input's body byte for byte."""
        source_msg, copy_msg = parse(source), parse(copy)
        (_, source_body), (_, body) = split_raw(source), split_raw(copy)
        source_leaves, copy_leaves = list(leaves(source_msg)), list(leaves(copy_msg))
        self.assertTrue(any(kind for _, kind in source_leaves))
        self.assertEqual([(p.get_content_type(), k) for p, k in copy_leaves],
                         [(p.get_content_type(), k) for p, k in source_leaves])
        nested = source_msg.is_multipart()
        rebuilt, src_at, out_at, links = b"", 0, 0, []
        for (src_part, kind), (out_part, _) in zip(source_leaves, copy_leaves):
            src_p, out_p = raw_payload(src_part), raw_payload(out_part)
            i, o = source_body.find(src_p, src_at), body.find(out_p, out_at)
            self.assertGreaterEqual(i, 0)
            self.assertGreaterEqual(o, 0)
            # Inside a multipart body a part's text runs up to the next
            # delimiter, the line break before it included.
            src_text = src_p + (line_end_at(source_body, i + len(src_p)) if nested else b"")
            out_text = out_p + (line_end_at(body, o + len(out_p)) if nested else b"")
            if kind is None:
                self.assertEqual(out_text, src_text)
            else:
                cte = cte_of(src_part)
                want = with_footer(decode(src_text, cte), kind, rcpt, list_id)
                if cte == "quoted-printable" and not want.endswith(b"\r\n"):
                    want = want[:-1] + b"\r\n"  # the closing line break of the encoding
                got = decode(out_text, cte)
                self.assertEqual(got, want)
                check_encoded_layout(self, out_text, cte)
                links += links_in(got, kind)
            rebuilt += body[out_at:o] + src_text
            src_at, out_at = i + len(src_text), o + len(out_text)
        rebuilt += body[out_at:]
        self.assertEqual(rebuilt, source_body, "bytes outside the text parts changed")
        self.assertEqual(len(links), sum(1 for _, k in source_leaves if k))
        for link in links:
            check_link(self, link, list_id, rcpt)


class WriteFailures(SandboxTest):
    def test_a_submitted_path_that_is_a_file_fails_every_recipient(self):
        self.box.standard_config()
        with open(self.box.spool, "wb") as f:
            f.write(b"in the way")
        os_error = r" failed: .+ \(os error \d+\)$"
        for name in ["plain-7bit.eml", "no-precedence.eml"]:
            with self.subTest(fixture=name):
                run = run_fixture(self.box, name)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
                kind, reason = CASES[name]
                want = []
                for rcpt in RECIPIENTS:
                    if kind == "reason":
                        want.append(("WARN", re.escape(warn_line(rcpt, reason)[1]) + "$"))
                        want.append(("ERROR", re.escape(f"[{rcpt}] write passthrough") + os_error))
                    else:
                        want.append(("ERROR", re.escape(f"[{rcpt}] write to Submitted/") + os_error))
                self.assertEqual([lvl for lvl, _ in run.per_recipient], [lvl for lvl, _ in want])
                for (_, msg), (_, pattern) in zip(run.per_recipient, want):
                    self.assertRegex(msg, "^" + pattern)
                self.assertEqual(run.log[-1], ("INFO", "done: 3 recipients processed (0 ok, 3 fail)"))
                self.assertTrue(os.path.isfile(self.box.spool))


if __name__ == "__main__":
    unittest.main()
