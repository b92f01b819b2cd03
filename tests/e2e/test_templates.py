"""The list owner's own footers: templates for the whole server and per list,
in German and Russian, written into parts in UTF-8, ISO-8859-1, windows-1251,
KOI8-R, Shift_JIS and UTF-16, as plain text and HTML, unencoded, in
quoted-printable and in base64. Each copy is read back with Python's email
package, each part decoded in the charset it declares, and compared with the
text a reader must see: the letters the charset has, "?" for those it lacks
(plain text), numeric character references (HTML outside UTF-8), and no
footer at all in UTF-16.

Also: a per-list template wins over the server-wide one, form by form; an
identity that could name another path is not looked up; a template that is
missing or not UTF-8 gives the built-in footer and one ERROR line per run.
"""

import binascii
import email
import email.policy
import html
import os
import re
import shutil
import unittest

from qs import WINDOWS, native
from test_hostile import GATEWAY, SECRET, HostileTest, base64_lines, html_footer, text_footer
from test_reliability import unsub_link

RECIPIENTS = ["ann@example.com", "o'neil&co@example.net"]
NEWS = "news@example.org"

# The template files as an administrator saves them: the German ones from
# Windows Notepad (a UTF-8 signature, CR LF), the Russian ones with LF.
GERMAN_TEXT = ("\ufeff-- \r\nSie erhalten diese Nachricht, weil {recipient} die Liste {list} "
               "abonniert hat.\r\nAbbestellen: {link}\r\nGr\u00fc\u00dfe aus K\u00f6ln \u2013 "
               "{unbekannt}\r\n\r\n")
GERMAN_HTML = ('<p style="color:#666">Sie erhalten diese E-Mail, weil <b>{recipient}</b> die '
               'Liste {list} abonniert hat. <a href="{link}">Abbestellen</a> \u2013 '
               "Gr\u00fc\u00dfe</p>\r\n")
RUSSIAN_TEXT = ("-- \n\u0412\u044b \u043f\u043e\u043b\u0443\u0447\u0438\u043b\u0438 \u044d\u0442"
                "\u043e \u043f\u0438\u0441\u044c\u043c\u043e, \u043f\u043e\u0442\u043e\u043c\u0443 "
                "\u0447\u0442\u043e {recipient} \u043f\u043e\u0434\u043f\u0438\u0441\u0430\u043d "
                "\u043d\u0430 {list}.\n\u041e\u0442\u043f\u0438\u0441\u0430\u0442\u044c\u0441\u044f:"
                " {link}\n\u0401\u0436 \u2116 5")
RUSSIAN_HTML = ("<p>\u0412\u044b \u043f\u043e\u0434\u043f\u0438\u0441\u0430\u043d\u044b \u043d\u0430"
                " <b>{list}</b> ({recipient}). <a href=\"{link}\">\u041e\u0442\u043f\u0438\u0441"
                "\u0430\u0442\u044c\u0441\u044f</a></p>\n")

# The parts of the test message: a text in each charset that the charset
# itself can hold, and the transfer encodings each is written in.
CHARSETS = [
    ("utf-8", "Gr\u00fc\u00dfe, \u041f\u0440\u0438\u0432\u0435\u0442, \u3053\u3093\u306b\u3061\u306f"),
    ("ISO-8859-1", "Gr\u00fc\u00dfe aus K\u00f6ln"),
    ("windows-1251", "\u041f\u0440\u0438\u0432\u0435\u0442 \u2013 \u043c\u0438\u0440"),
    ("koi8-r", "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"),
    ("Shift_JIS", "\u3053\u3093\u306b\u3061\u306f"),
    ("utf-16", "\u041f\u0440\u0438\u0432\u0435\u0442"),
]
ENCODINGS = ["8bit", "quoted-printable", "base64"]
# The charsets plain footers are transcoded into ("?" only for what each lacks).
TRANSCODED = {"iso-8859-1", "windows-1251", "koi8-r", "shift_jis"}


def normalized(template):
    """A template file's text as the program reads it: no signature, LF line
    ends, exactly one LF at the end."""
    return template.lstrip("\ufeff").replace("\r\n", "\n").rstrip("\n") + "\n"


def rendered(template, kind, recipient, identity):
    link = unsub_link(GATEWAY, SECRET, identity, recipient)
    values = {"{recipient}": recipient, "{list}": identity, "{link}": link}
    out = normalized(template)
    for name, value in values.items():
        out = out.replace(name, html.escape(value, quote=True).replace("&#x27;", "&#39;")
                          if kind == "html" else value)
    return out


def in_charset(footer, kind, charset):
    """What a reader sees of the footer in a part of `charset`, decoded."""
    charset = charset.lower()
    if charset == "utf-8" or footer.isascii():
        return footer
    if kind == "html":
        return "".join(c if ord(c) < 128 else "&#x%X;" % ord(c) for c in footer)
    if charset in TRANSCODED:
        return footer.encode(charset, "replace").decode(charset)
    return "".join(c if ord(c) < 128 else "?" for c in footer)


def part_text(kind, charset):
    words = dict(CHARSETS)[charset]
    if kind == "html":
        return f"<html><body>\r\n<p>{words}</p>\r\n</body></html>\r\n"
    return f"{words}\r\n"


def encoded_part(kind, charset, cte):
    data = part_text(kind, charset).encode(charset)
    if cte == "base64":
        body = base64_lines(data)
    elif cte == "quoted-printable":
        body = binascii.b2a_qp(data, istext=False).replace(b"\n", b"\r\n") + b"\r\n"
    else:
        body = data
    return (b"Content-Type: text/" + kind.encode() + b"; charset=\"" + charset.encode() + b"\"\r\n"
            b"Content-Transfer-Encoding: " + cte.encode() + b"\r\n\r\n" + body)


def every_part():
    """(kind, charset, transfer encoding) of each part of the message."""
    out = []
    for charset, _ in CHARSETS:
        for cte in ENCODINGS:
            if charset == "utf-16" and cte == "8bit":
                continue  # UTF-16 text holds NUL bytes and bare CRs: it travels encoded
            for kind in ["plain", "html"]:
                out.append((kind, charset, cte))
    return out


def list_message(body, ctype, list_fields=b"List-ID: <news.example.org>\r\n"):
    return (b"From: News <news@example.org>\r\nTo: news@example.org\r\nSubject: Neues\r\n"
            b"Precedence: list\r\n" + list_fields + b"MIME-Version: 1.0\r\n"
            b"Content-Type: " + ctype + b"\r\n\r\n" + body)


def alternatives(parts):
    """A multipart/alternative message: every part is a view that takes a footer."""
    body = b"".join(b"--alt\r\n" + p for p in parts) + b"--alt--\r\n"
    return body, b"multipart/alternative; boundary=alt"


def squeezed(text):
    """The text with LF line ends, each run of empty lines as one and none at
    the end: the layout of the lines around a footer is pinned elsewhere,
    here the characters count."""
    text = re.sub(r"\n{3,}", "\n\n", text.replace("\r\n", "\n"))
    return text.rstrip("\n")


def leaves(data):
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    return [p for p in msg.walk() if not p.is_multipart()]


class TemplateTest(HostileTest):
    def write(self, name, text):
        path = os.path.join(self.box.prog_dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)

    def configure(self, **settings):
        extra = "".join(f"{key} = {value}\n" for key, value in settings.items())
        self.box.standard_config(level=4, extra=extra)

    def assert_ends_with(self, text, footer):
        self.assertTrue(squeezed(text).endswith("\n\n" + squeezed(footer)), text)

    def errors(self):
        return [m for lvl, m in self.log() if lvl == "ERROR"]

    def check_parts(self, message, copies, text_template, html_template, identity=NEWS):
        """Each part of each copy, decoded in its declared charset, is its old
        text with the template's footer as that charset can show it; a UTF-16
        part is its old self."""
        for recipient, copy in copies.items():
            for (kind, charset, cte), old, new in zip(every_part(), leaves(message), leaves(copy)):
                with self.subTest(recipient=recipient, kind=kind, charset=charset, cte=cte):
                    self.assertEqual(new.get_content_charset(), charset.lower())
                    old_bytes, new_bytes = old.get_payload(decode=True), new.get_payload(decode=True)
                    if charset == "utf-16":
                        self.assertEqual(new.get_payload(), old.get_payload(), "no footer")
                        continue
                    got = new_bytes.decode(charset)
                    text = old_bytes.decode(charset)
                    template = text_template if kind == "plain" else html_template
                    footer = rendered(template, kind, recipient, identity)
                    seen = in_charset(footer, kind, charset)
                    if kind == "plain":
                        want = text + "\n\n" + seen
                    else:
                        want = text.replace("</body>", seen + "</body>")
                        self.assertEqual(html.unescape(seen), html.unescape(footer))
                    self.assertEqual(squeezed(got), squeezed(want))
                    link = unsub_link(GATEWAY, SECRET, identity, recipient)
                    self.assertIn(link if kind == "plain" else html.escape(link), got)

    def two_views(self, list_fields=b"List-ID: <news.example.org>\r\n"):
        """A message with a plain and an HTML view in UTF-8, from the list
        that `list_fields` name."""
        body, ctype = alternatives([encoded_part("plain", "utf-8", "8bit"),
                                    encoded_part("html", "utf-8", "8bit")])
        return list_message(body, ctype, list_fields)

    def footers_of(self, copy):
        """The decoded plain and HTML texts of a two-view copy."""
        plain, page = leaves(copy)
        return (plain.get_payload(decode=True).decode("utf-8"),
                page.get_payload(decode=True).decode("utf-8"))


class Templates(TemplateTest):
    def test_a_german_and_a_russian_template_in_each_charset(self):
        self.write("footer.txt", GERMAN_TEXT)
        self.write("footer.html", GERMAN_HTML)
        self.write(os.path.join("lists", "news@example.org.txt"), RUSSIAN_TEXT)
        self.write(os.path.join("lists", "news@example.org.html"), RUSSIAN_HTML)
        body, ctype = alternatives([encoded_part(*p) for p in every_part()])
        message = list_message(body, ctype)
        with self.subTest("server-wide templates, German"):
            self.configure(footer_text_file="footer.txt", footer_html_file="footer.html")
            copies = self.run_message(message, recipients=RECIPIENTS)
            self.assert_footered(copies)
            self.check_parts(message, copies, GERMAN_TEXT, GERMAN_HTML)
        with self.subTest("the list's own templates over the server-wide ones, Russian"):
            self.configure(footer_text_file="footer.txt", footer_html_file="footer.html",
                           footer_folder="lists")
            copies = self.run_message(message, recipients=RECIPIENTS)
            self.assert_footered(copies)
            self.check_parts(message, copies, RUSSIAN_TEXT, RUSSIAN_HTML)
        self.assertEqual(self.errors(), [])

    def test_each_form_is_chosen_on_its_own(self):
        # The team list has a plain template of its own and no HTML one.
        self.write("footer.txt", GERMAN_TEXT)
        self.write("footer.html", GERMAN_HTML)
        self.write(os.path.join("lists", "team@example.org.txt"), RUSSIAN_TEXT)
        self.configure(footer_text_file="footer.txt", footer_html_file="footer.html",
                       footer_folder=native(os.path.join(self.box.prog_dir, "lists")))
        copies = self.run_message(self.two_views(b"List-ID: <Team.Example.org>\r\n"),
                                  recipients=RECIPIENTS)
        self.assert_footered(copies)
        for recipient, copy in copies.items():
            plain, page = self.footers_of(copy)
            self.assert_ends_with(plain, rendered(RUSSIAN_TEXT, "plain", recipient,
                                                  "Team@Example.org"))
            self.assertIn(squeezed(rendered(GERMAN_HTML, "html", recipient, "Team@Example.org")),
                          squeezed(page))
        self.assertEqual(self.errors(), [])

    def test_an_identity_that_could_name_another_path_is_not_looked_up(self):
        # "../evil@example.org" joined to the folder would name a file beside it.
        self.write("footer.txt", GERMAN_TEXT)
        self.write("evil@example.org.txt", "EVIL {link}\n")
        self.write(os.path.join("lists", "placeholder.txt"), "unused\n")
        self.configure(footer_text_file="footer.txt", footer_folder="lists")
        identity = "../evil@example.org"
        message = self.two_views(b"List-Post: <mailto:" + identity.encode() + b">\r\n")
        copies = self.run_message(message, recipients=RECIPIENTS)
        self.assert_footered(copies)
        for recipient, copy in copies.items():
            plain, page = self.footers_of(copy)
            self.assertNotIn("EVIL", plain)
            self.assert_ends_with(plain, rendered(GERMAN_TEXT, "plain", recipient, identity))
            self.assertIn(squeezed(html_footer(recipient, identity, eol=b"\n").decode()),
                          squeezed(page))
        self.assertEqual(self.errors(), [])

    def test_a_template_that_cannot_be_used_gives_the_built_in_footer_and_one_error(self):
        self.write("latin1.txt", "Gr\u00fc\u00dfe {link}\n".encode("latin-1"))
        self.configure(footer_text_file="latin1.txt", footer_html_file="missing.html")
        copies = self.run_message(self.two_views(), recipients=RECIPIENTS)
        self.assert_footered(copies)
        for recipient, copy in copies.items():
            plain, page = self.footers_of(copy)
            self.assert_ends_with(plain, text_footer(recipient).decode())
            self.assertIn(squeezed(html_footer(recipient, eol=b"\n").decode()), squeezed(page))
        dash = " \u2014 using the built-in footer"
        prog = self.box.prog_dir
        self.assertEqual(self.errors(), [
            f"footer template {native(os.path.join(prog, 'latin1.txt'))} not used: not UTF-8{dash}",
            f"footer template {native(os.path.join(prog, 'missing.html'))} not used: "
            f"file not found{dash}",
        ])

    def test_a_template_larger_than_64_kb_is_not_used(self):
        self.write("big.txt", "x" * (64 * 1024) + "\n")
        self.write("fits.html", "<p>" + "y" * (64 * 1024 - 8) + "</p>")
        self.configure(footer_text_file="big.txt", footer_html_file="fits.html")
        copies = self.run_message(self.two_views(), recipients=RECIPIENTS)
        for copy in copies.values():
            plain, page = self.footers_of(copy)
            self.assertNotIn("xxxx", plain)
            self.assertIn("yyyy", page)
        self.assertEqual(self.errors(), [
            f"footer template {native(os.path.join(self.box.prog_dir, 'big.txt'))} not used: "
            "larger than 64 KB \u2014 using the built-in footer"])


@unittest.skipIf(WINDOWS or os.geteuid() != 0, "owners and modes: POSIX, set up as root")
class PlantedTemplates(TemplateTest):
    """A template is read only from a file and folder that nobody but root or
    the program's own user could have put there or changed."""

    def test_a_template_someone_else_could_plant_is_not_used(self):
        secret = os.path.join(self.box.root, "root-only")
        with open(secret, "w") as f:
            f.write("ROOT ONLY {link}\n")
        os.chmod(secret, 0o600)
        lists = os.path.join(self.box.prog_dir, "lists")
        stem = os.path.join(lists, NEWS + ".txt")
        nobody = 65534

        def link_in_folder():
            os.makedirs(lists)
            os.symlink(secret, stem)

        def mode(m):
            def make():
                self.write(os.path.join("lists", NEWS + ".txt"), "ROOT ONLY {link}\n")
                os.chmod(stem, m)
            return make

        def owned_by_nobody():
            mode(0o644)()
            os.chown(stem, nobody, nobody)

        def folder(m, owner=0):
            def make():
                mode(0o644)()
                os.chmod(lists, m)
                os.chown(lists, owner, owner)
            return make

        def linked_folder():
            real = os.path.join(self.box.root, "real-lists")
            os.makedirs(real)
            with open(os.path.join(real, NEWS + ".txt"), "w") as f:
                f.write("ROOT ONLY {link}\n")
            os.symlink(real, lists)

        cases = [
            ("a link to a root-only file", link_in_folder, "a symbolic link"),
            ("writable by others", mode(0o666), "writable by others (mode 0666)"),
            ("writable by group", mode(0o664), "writable by group (mode 0664)"),
            ("owned by another user", owned_by_nobody,
             f"owned by user {nobody}, neither root nor the program's user"),
            ("a folder anyone may write", folder(0o1777),
             f"folder {lists}: writable by others (mode 1777)"),
            ("a folder of another user", folder(0o755, nobody),
             f"folder {lists}: owned by user {nobody}, neither root nor the program's user"),
            ("a folder that is a link", linked_folder, f"folder {lists}: a symbolic link"),
        ]
        for label, make, why in cases:
            with self.subTest(label):
                shutil.rmtree(lists, ignore_errors=True)
                if os.path.islink(lists):
                    os.remove(lists)
                if os.path.exists(self.box.log_path):
                    os.remove(self.box.log_path)
                for name in os.listdir(self.box.spool) if os.path.isdir(self.box.spool) else []:
                    os.remove(os.path.join(self.box.spool, name))
                make()
                self.configure(footer_folder=lists)
                copies = self.run_message(self.two_views(), recipients=RECIPIENTS)
                self.assert_footered(copies)
                for copy in copies.values():
                    self.assertNotIn(b"ROOT ONLY", copy)
                self.assertEqual(self.errors(), [
                    f"footer template {stem} not used: {why} \u2014 using the built-in footer"])

    def test_a_template_of_root_or_the_program_user_without_write_for_others_is_used(self):
        self.write(os.path.join("lists", NEWS + ".txt"), "OURS {link}\n")
        os.chmod(os.path.join(self.box.prog_dir, "lists"), 0o755)
        os.chmod(os.path.join(self.box.prog_dir, "lists", NEWS + ".txt"), 0o644)
        self.configure(footer_folder=os.path.join(self.box.prog_dir, "lists"))
        copies = self.run_message(self.two_views(), recipients=RECIPIENTS)
        for copy in copies.values():
            self.assertIn("OURS", self.footers_of(copy)[0])
        self.assertEqual(self.errors(), [])


if __name__ == "__main__":
    unittest.main()
