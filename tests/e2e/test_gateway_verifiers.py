"""The reference gateway verifiers in examples/gateway, run as programs.

Both verifiers (verify.py under this Python, verify.mjs under node) must say
"valid" and exit 0 for every genuine link, and "invalid" and exit 1 for every
altered or malformed one. Genuine links are made here independently, with
Python's hmac, by the program's rule; when QS_PROGRAM names the built program
(run through QS_EMULATOR, e.g. wine, when that is set) the link that
`selftest` prints is checked as well.

To check links taken from copies the program wrote, call
check_genuine_links(secret, urls) from a test method of VerifierCases: it runs
the verifier over each link and over a set of alterations of it.
footer_links() gives the links of such copies to other tests as well.
"""

from __future__ import annotations

import concurrent.futures
import functools
import hashlib
import hmac
import html
import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

GATEWAY = Path(__file__).resolve().parents[2] / "examples" / "gateway"
NODE = shutil.which("node")

# A verifier is a short-lived process; a generous bound only keeps a hung one
# from stalling the whole run.
RUN_LIMIT_SECONDS = 120
PROGRAM_LIMIT_SECONDS = 300

UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
FOLD = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")
BASE = "https://lists.example.org/unsub"


def as_bytes(value: str | bytes) -> bytes:
    return value if isinstance(value, bytes) else value.encode("utf-8")


def percent_encode(value: str | bytes) -> str:
    return "".join(chr(b) if b in UNRESERVED else "%%%02X" % b for b in as_bytes(value))


def sign(secret: str | bytes, list_id: str | bytes, email: str | bytes) -> str:
    message = as_bytes(list_id).translate(FOLD) + b"|" + as_bytes(email).translate(FOLD)
    return hmac.new(as_bytes(secret), message, hashlib.sha256).digest()[:16].hex()


def make_link(secret: str | bytes, list_id: str | bytes, email: str | bytes, base: str = BASE) -> str:
    return "%s?list=%s&email=%s&sig=%s" % (
        base.rstrip("/"),
        percent_encode(list_id),
        percent_encode(email),
        sign(secret, list_id, email),
    )


def split_link(url: str) -> tuple[str, str, str, str]:
    """Base and the encoded list, email and sig of a link in the program's layout."""
    match = re.fullmatch(r"([^?]*)\?list=([^&]*)&email=([^&]*)&sig=([0-9a-f]{32})", url)
    if match is None:
        raise AssertionError("not a link in the program's layout: %r" % url)
    return match.group(1), match.group(2), match.group(3), match.group(4)


def other_hex_digit(digit: str) -> str:
    return "0" if digit != "0" else "1"


def equivalent_links(url: str) -> list[tuple[str, str]]:
    """Other spellings of a genuine link that carry the same signed values."""
    base, lst, email, sig = split_link(url)
    variants = [
        ("values in ASCII capitals", "%s?list=%s&email=%s&sig=%s" % (base, lst.upper(), email.upper(), sig)),
        ("values in small letters", "%s?list=%s&email=%s&sig=%s" % (base, lst.lower(), email.lower(), sig)),
        ("parameters reordered", "%s?sig=%s&email=%s&list=%s" % (base, sig, email, lst)),
        ("another base (the base is not signed)", "https://other.example.net/x/y?list=%s&email=%s&sig=%s" % (lst, email, sig)),
        ("query alone", "?list=%s&email=%s&sig=%s" % (lst, email, sig)),
    ]
    if "%40" in lst + email:
        variants.append(("at sign not escaped", url.replace("%40", "@")))
    return variants


def altered_links(secret: str, url: str) -> list[tuple[str, str, str]]:
    """(what changed, secret, link) for alterations that must be refused."""
    base, lst, email, sig = split_link(url)

    def link(list_value=lst, email_value=email, sig_value=sig, tail=""):
        return "%s?list=%s&email=%s&sig=%s%s" % (base, list_value, email_value, sig_value, tail)

    cases = [
        ("sig, first digit changed", link(sig_value=other_hex_digit(sig[0]) + sig[1:])),
        ("sig, last digit changed", link(sig_value=sig[:-1] + other_hex_digit(sig[-1]))),
        ("sig truncated", link(sig_value=sig[:-1])),
        ("sig one digit longer", link(sig_value=sig + "0")),
        ("sig of full length (64 digits)", link(sig_value=sig + sig)),
        ("sig with a non-hex character", link(sig_value=sig[:-1] + "g")),
        ("sig empty", link(sig_value="")),
        ("list changed", link(list_value=lst + "x")),
        ("list replaced", link(list_value="other%40example.org")),
        ("email changed", link(email_value=email + "x")),
        ("email replaced", link(email_value="mallory%40example.org")),
        ("list and email swapped", link(list_value=email, email_value=lst)),
        ("list missing", "%s?email=%s&sig=%s" % (base, email, sig)),
        ("email missing", "%s?list=%s&sig=%s" % (base, lst, sig)),
        ("sig missing", "%s?list=%s&email=%s" % (base, lst, email)),
        ("list repeated", link(tail="&list=" + lst)),
        ("email repeated", link(tail="&email=" + email)),
        ("sig repeated", link(tail="&sig=" + sig)),
        ("forged email before the genuine one", "%s?list=%s&email=mallory%%40example.org&email=%s&sig=%s" % (base, lst, email, sig)),
        ("forged email after the genuine one", link(tail="&email=mallory%40example.org")),
        ("extra parameter", link(tail="&utm_source=mail")),
        ("empty parameter at the end", link(tail="&")),
        ("parameter without =", link(tail="&sig")),
        ("key in capitals", "%s?LIST=%s&email=%s&sig=%s" % (base, lst, email, sig)),
        ("key percent-encoded", "%s?%%6Cist=%s&email=%s&sig=%s" % (base, lst, email, sig)),
        ("fragment appended", link(tail="#top")),
        ("no query", url.replace("?", "/", 1)),
        ("percent sign without digits", link(email_value=email + "%")),
        ("percent sign with one digit", link(email_value=email + "%4")),
        ("percent sign with non-hex digits", link(email_value=email + "%zz")),
        ("HTML-escaped ampersands", url.replace("&", "&amp;")),
    ]
    if sig.upper() != sig:
        cases.append(("sig in capitals", link(sig_value=sig.upper())))
    altered = [(name, secret, changed) for name, changed in cases]
    wrong_secrets = [("secret with one more character", secret + "x"), ("secret with a trailing space", secret + " ")]
    if len(secret) > 1:
        wrong_secrets.append(("secret one character short", secret[:-1]))
    if secret.upper() != secret:
        wrong_secrets.append(("secret in capitals", secret.upper()))
    altered += [(name, wrong, url) for name, wrong in wrong_secrets]
    return altered


@functools.lru_cache(maxsize=None)
def selftest_output() -> tuple[str | None, str]:
    """(the selftest line, or None) and why there is none."""
    program = os.environ.get("QS_PROGRAM", "")
    if not program:
        return None, "QS_PROGRAM is not set"
    command = shlex.split(os.environ.get("QS_EMULATOR", "")) + [program, "selftest"]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=PROGRAM_LIMIT_SECONDS)
    text = done.stdout.decode("utf-8", "replace")
    if not text.startswith("selftest OK"):
        return None, "the program does not answer selftest with a line starting \"selftest OK\" (got %r)" % text[:80]
    return text, ""


COPY_SECRET = "s3cret-for-tests"


COPY_RECIPIENTS = ("Ann.Other@Example.COM", "bob+lists@example.net", "<carol@bücher.example>")
HTML_FOOTER_LINK = re.compile(r'<a href="([^"]*)"[^>]*>Unsubscribe from this list</a>')


@functools.lru_cache(maxsize=None)
def footer_links() -> tuple[tuple[str, ...], tuple[str, ...], str]:
    """The unsubscribe links in copies the built program wrote for
    COPY_RECIPIENTS, signed with COPY_SECRET: those of the plain-text footers,
    those of the HTML footers (with the HTML escaping undone, as a mail client
    does), and why there are none."""
    import email
    from email import policy

    import qs

    if not qs.PROGRAM:
        return (), (), "QS_PROGRAM is not set"
    box = qs.Sandbox()
    try:
        box.standard_config(secret=COPY_SECRET)
        plain, marked_up = [], []
        for name in ["alternative.eml", "mixed.eml", "plain-base64.eml"]:
            path = qs.native(os.path.join(qs.MESSAGES, name))
            box.run(["-r", *COPY_RECIPIENTS, "-f", path])
        for sub in box.subs():
            with open(sub, "rb") as f:
                copy = email.message_from_bytes(f.read(), policy=policy.default)
            for part in copy.walk():
                if part.get_content_type() == "text/plain":
                    plain += re.findall(r"To unsubscribe: (\S+)", part.get_content())
                elif part.get_content_type() == "text/html":
                    marked_up += [html.unescape(h) for h in HTML_FOOTER_LINK.findall(part.get_content())]
        return tuple(plain), tuple(marked_up), "" if plain else "the program wrote no links"
    finally:
        box.close()


def links_from_copies() -> tuple[tuple[str, ...], str]:
    """The links of the plain-text footers of footer_links(), or why none."""
    plain, _, why = footer_links()
    return plain, why


class VerifierCases:
    """Every test here runs against one verifier program: see the subclasses."""

    command: list[str] = []

    def run_verifier(self, secret: str | list[str], url: str) -> tuple[str, int]:
        """secret: one secret, or a list of them (one --secret each)."""
        secrets = [secret] if isinstance(secret, str) else secret
        done = subprocess.run(
            self.command + [arg for one in secrets for arg in ("--secret", one)] + [url],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=RUN_LIMIT_SECONDS,
        )
        return done.stdout.decode("utf-8", "replace"), done.returncode

    def check_verdicts(self, cases: list[tuple[str, str, str, bool]]) -> None:
        """cases: (label, secret or secrets, url, genuine). Runs them in parallel, checks each."""
        workers = min(8, os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            results = list(pool.map(lambda c: self.run_verifier(c[1], c[2]), cases))
        for (label, secret, url, genuine), got in zip(cases, results):
            with self.subTest(label, secret=secret, url=url):
                self.assertEqual(got, ("valid\n", 0) if genuine else ("invalid\n", 1))

    def check_genuine_links(self, secret: str, urls: list[str]) -> None:
        """Each url verifies, so do its equivalent spellings; no alteration does."""
        cases = []
        for url in urls:
            cases.append(("genuine", secret, url, True))
            cases += [("equivalent: " + name, secret, same, True) for name, same in equivalent_links(url)]
            cases += [("altered: " + name, wrong_secret, changed, False) for name, wrong_secret, changed in altered_links(secret, url)]
        self.check_verdicts(cases)

    def test_genuine_links_verify_and_alterations_are_refused(self):
        pairs = [
            # (secret, list identity, address)
            ("change-me-example-secret", "announce@example.org", "bob@example.com"),
            ("change-me-example-secret", "Announce@Example.ORG", "Bob.Smith@Example.COM"),
            ("change-me-example-secret", "Bücher@Bibliothek.example", "Jürgen.MÜLLER@example.de"),
            ("change-me-example-secret", "dev@example.org", "alice+lists@example.net"),
            ("change-me-example-secret", "team/dev@example.org", "a/b@example.com"),
            # A List-Post address keeps whatever followed it inside the brackets.
            ("change-me-example-secret", "dev@example.org?subject=unsubscribe&x=%", "carol@example.com"),
            ("change-me-example-secret", "a|b@example.org", "c|d@example.org"),
            # Spaces just inside angle brackets stay in a recipient.
            ("change-me-example-secret", "news@example.org", " dave@example.com "),
            ("x" * 100, "news@example.org", "eve@example.com"),
            ("cGxhY2Vob2xkZXI=", "news@example.org", "eve@example.com"),
            ('"quoted placeholder"', "news@example.org", "eve@example.com"),
            ("sëcret-ключ-placeholder", "news@example.org", "eve@example.com"),
        ]
        for secret, list_id, email in pairs:
            with self.subTest(secret=secret, list=list_id, email=email):
                self.check_genuine_links(secret, [make_link(secret, list_id, email)])

    def test_trailing_slashes_of_the_base_do_not_matter(self):
        secret = "change-me-example-secret"
        link = make_link(secret, "news@example.org", "bob@example.com", base="https://lists.example.org/unsub///")
        self.assertTrue(link.startswith("https://lists.example.org/unsub?list="))
        self.check_verdicts([("base without its slashes", secret, link, True)])

    def test_letter_case_and_plus_signs(self):
        secret = "change-me-example-secret"
        accented = make_link(secret, "news@example.org", "ÉLODIE@exemple.fr")  # É is %C3%89
        plus = make_link(secret, "news@example.org", "alice+lists@example.net")
        space = make_link(secret, "news@example.org", "alice lists@example.net")
        self.assertIn("%C3%89", accented)
        self.assertIn("%2B", plus)
        self.assertIn("%20", space)
        self.check_verdicts([
            # Only ASCII capitals fold: É and é are different letters to the signature.
            ("non-ASCII capital made small", secret, accented.replace("%C3%89", "%C3%A9"), False),
            ("ASCII capitals made small beside a non-ASCII capital", secret, accented.replace("LODIE", "lodie"), True),
            # "+" in a query is a plus sign: the same value as %2B, never a space.
            ("plus sign written unescaped", secret, plus.replace("%2B", "+"), True),
            ("space written as a plus sign", secret, space.replace("%20", "+"), False),
            ("lower-case escape digits", secret, accented.replace("%C3%89", "%c3%89"), True),
        ])

    def test_refused_whatever_the_signature_says(self):
        # Each link carries the correct signature of what it holds, and is
        # still refused.
        empty_key_link = make_link("", "news@example.org", "bob@example.com")
        not_utf8 = make_link("change-me-example-secret", "news@example.org", b"bob\xff@example.com")
        self.check_verdicts([
            ("empty secret (anybody can sign with it)", "", empty_key_link, False),
            ("address that is not UTF-8", "change-me-example-secret", not_utf8, False),
        ])

    def test_malformed_links(self):
        secret = "change-me-example-secret"
        cases = [
            ("empty text", ""),
            ("no link at all", "unsubscribe me"),
            ("base alone", BASE),
            ("base and question mark", BASE + "?"),
            ("empty values", BASE + "?list=&email=&sig="),
            ("query of the base kept before the link", BASE + "?a=b?list=news%40example.org&email=bob%40example.com&sig=" + sign(secret, "news@example.org", "bob@example.com")),
        ]
        self.check_verdicts([(name, secret, url, False) for name, url in cases])

    def test_several_secrets_accept_a_link_any_of_them_signed(self):
        old, new = "old-placeholder-secret", "new-placeholder-secret"
        link = make_link(old, "News@Example.org", "Bob.Smith@Example.com")
        _, _, email, sig = split_link(link)
        altered = link.replace("sig=" + sig, "sig=" + other_hex_digit(sig[0]) + sig[1:])
        borrowed = make_link(old, "news@example.org", "mallory@example.org").replace(
            "mallory%40example.org", email)
        self.check_verdicts([
            ("the signing secret first", [old, new], link, True),
            ("the signing secret last", [new, "third-placeholder-secret", old], link, True),
            ("the signing secret given twice", [old, old], link, True),
            ("the signing secret among empty ones", ["", old, ""], link, True),
            ("neither secret signed it", [new, "third-placeholder-secret"], link, False),
            ("empty secrets only, link signed with the empty key", ["", ""], make_link("", "n@example.org", "b@example.com"), False),
            ("signature altered", [new, old], altered, False),
            ("address replaced under a genuine signature", [new, old], borrowed, False),
        ])

    def test_selftest_link(self):
        line, why = selftest_output()
        if line is None:
            self.skipTest(why)
        match = re.fullmatch("selftest OK \u2014 sig=([0-9a-f]{32}) url=(\\S+)\n", line)
        self.assertIsNotNone(match, "selftest line: %r" % line)
        sig, link = match.group(1), match.group(2)
        self.assertEqual(split_link(link)[3], sig)
        self.check_genuine_links("demo-keyval", [link])


    def test_links_in_copies_the_program_wrote(self):
        links, why = links_from_copies()
        if not links:
            self.skipTest(why)
        self.assertGreaterEqual(len(links), 9)
        self.check_genuine_links(COPY_SECRET, list(links))


class PythonVerifierTest(VerifierCases, unittest.TestCase):
    command = [sys.executable, str(GATEWAY / "verify.py")]


class NodeVerifierTest(VerifierCases, unittest.TestCase):
    command = [NODE or "node", str(GATEWAY / "verify.mjs")]

    @classmethod
    def setUpClass(cls):
        if NODE is None:
            raise unittest.SkipTest("node is not installed: the JavaScript verifier (verify.mjs) is not tested")


class CommandLineTest(unittest.TestCase):
    """Both wrappers take exactly "--secret SECRET [--secret SECRET]... URL"."""

    def test_wrong_arguments_print_usage(self):
        commands = [("python", [sys.executable, str(GATEWAY / "verify.py")])]
        if NODE is not None:
            commands.append(("node", [NODE, str(GATEWAY / "verify.mjs")]))
        link = make_link("change-me-example-secret", "news@example.org", "bob@example.com")
        wrong = [
            ("no arguments", []),
            ("link alone", [link]),
            ("secret without link", ["--secret", "change-me-example-secret"]),
            ("arguments in another order", [link, "--secret", "change-me-example-secret"]),
            ("one argument too many", ["--secret", "change-me-example-secret", link, link]),
            ("link between two secrets", ["--secret", "change-me-example-secret", link, "--secret", "x"]),
            ("second --secret without its value", ["--secret", "change-me-example-secret", "--secret", link]),
            ("another option in place of the second --secret", ["--secret", "change-me-example-secret", "--key", "x", link]),
        ]
        for name, command in commands:
            for label, args in wrong:
                with self.subTest(name, case=label):
                    done = subprocess.run(command + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_LIMIT_SECONDS)
                    self.assertEqual(done.returncode, 2)
                    self.assertEqual(done.stdout, b"")
                    self.assertIn(b"usage:", done.stderr)


if __name__ == "__main__":
    unittest.main()
