"""The check command, run as an administrator runs it: a table of
configurations as people save them, each with the exact lines check prints
and its exit status. check reads the configuration exactly as a helper run
does, and writes no copy, no log line and no file that stays behind."""

import hashlib
import hmac
import os
import re
import shutil
import tempfile
import unittest

from qs import SandboxTest, WINDOWS, native

SECRET = "s3cret-for-tests-0123"
GATEWAY = "https://lists.example.net/unsub"
SAMPLE_LIST = "list@example.org"
SAMPLE_SUBSCRIBER = "subscriber@example.org"
OS_ERROR = r".+ \(os error \d+\)"
# The From rewrite's keys, last in the table.
DMARC_DEFAULTS = ["dmarc_from_rewrite: no (default)",
                  "dmarc_from_rewrite_domains: empty (default)"]
HTTP_GATEWAY = "http://lists.example.net/unsub"
PLACEHOLDER = "REPLACE-ME-with-64-random-hex-digits"
PUBLISHED = ("hmac_secret is a published example \u2014 anyone can forge unsubscribe links; set a "
             "secret of your own")
HIDDEN = "(hidden: holds the secret)"
# A path as the other system writes it, and what check says of it.
OTHER_STYLE = "/srv/lists" if WINDOWS else "C:\\lists"
OTHER_STYLE_WORDS = (
    "a POSIX path, but on Windows it names a folder on the current drive; write it with a drive "
    "letter (C:\\...)" if WINDOWS else
    'a Windows path, but this system writes paths with "/", so it names another file or folder')


def sample_link(secret, gateway=GATEWAY):
    message = f"{SAMPLE_LIST}|{SAMPLE_SUBSCRIBER}".encode()
    sig = hmac.new(secret.encode(), message, hashlib.sha256).hexdigest()[:32]
    return (f"sample link for {SAMPLE_SUBSCRIBER} on list {SAMPLE_LIST}: {gateway}"
            f"?list=list%40example.org&email=subscriber%40example.org&sig={sig}")


def other_candidates():
    """The places looked at after the program's folder, as the program names them
    (on Windows the POSIX path would be a drive-relative one anybody may create)."""
    if WINDOWS:
        return ["C:\\CommuniGate Files\\Helpers\\quire-stamp\\quire-stamp.cfg"]
    return ["/var/CommuniGate/Helpers/quire-stamp/quire-stamp.cfg"]


def default_base():
    return "C:\\CommuniGate Files" if WINDOWS else "/var/CommuniGate"


def join(folder, name):
    return folder + ("\\" if WINDOWS else "/") + name


class Expected:
    """The report of a configuration, section by section, in the order check
    prints them; a case replaces the sections it changes. A line is a string
    compared exactly or a compiled pattern that must match it whole."""

    def __init__(self, box):
        prog, spool = native(box.prog_dir), native(box.spool)
        self.cfg = join(prog, "quire-stamp.cfg")
        self.spool = spool
        self.sections = {
            "head": [f"program folder: {prog}"],
            "candidates": [f"configuration {self.cfg}: used"] +
                          [f"configuration {c}: absent" for c in other_candidates()],
            "form": [],
            "cgp_base_dir": [f"cgp_base_dir: {native(box.root)} (file, line 5)",
                             f"Queue folder {join(native(box.root), 'Queue')}: exists and can be "
                             "read"],
            "submitted_dir": [f"submitted_dir: {spool} (file, line 1)",
                              f"Submitted folder {spool}: exists, is a folder, a probe file was "
                              "created and removed"],
            "hmac_secret": [f"hmac_secret: set ({len(SECRET)} characters) (file, line 2)"],
            "gateway_url": [f"gateway_url: {GATEWAY} (file, line 3)",
                            "gateway_url starts with https:// and holds no ? or #"],
            "log_dir": [f"log_dir: {prog} (default)",
                        f"log file {join(prog, 'quire-stamp.log')}: does not exist yet; a run "
                        f"creates it (a probe file was created and removed in {prog})"],
            "log_level": ["log_level: 4 (file, line 4)"],
            "later_keys": [f"{key}: empty (default)" for key in (
                "footer_text_file", "footer_html_file", "footer_folder", "list_domains")] + [
                "one_click_unsubscribe: no (default)", "dkim_key_folder: empty (default)", "write_threads: 8 (default)"] +
                          DMARC_DEFAULTS,
            "lines": [],
            "sample": [sample_link(SECRET)],
        }

    def lines(self, **changes):
        """The report with `changes`; its last line counts the problems and
        warnings of the others unless a change gives it."""
        out = []
        for name, lines in self.sections.items():
            if name != "summary":
                out += changes.get(name, lines)
        out += changes.get("summary", [summary_of(out)])
        return out


def summary_of(lines):
    """The last line of a report of `lines`."""
    def count(kind):
        return sum(1 for line in lines
                   if (line if isinstance(line, str) else
                    line.pattern.replace("\\ ", " ")).startswith(kind + ": "))
    problems, warnings = count("problem"), count("warning")
    text = "check: " + (f"{problems} problem{'s' if problems != 1 else ''}" if problems else "OK")
    if warnings:
        text += f", {warnings} warning{'s' if warnings != 1 else ''}"
    return text


def good_config(box, secret=SECRET, gateway=GATEWAY, extra=""):
    os.makedirs(os.path.join(box.root, "Queue"), exist_ok=True)
    return (f"submitted_dir = {native(box.spool)}\n"
            f"hmac_secret = {secret}\n"
            f"gateway_url = {gateway}\n"
            "log_level = 4\n"
            f"cgp_base_dir = {native(box.root)}\n" + extra)


def unwritable_folder(box):
    """A folder in which no file can be created, or None on a system without one."""
    if os.geteuid() != 0:
        folder = os.path.join(box.root, "read-only")
        os.makedirs(folder)
        os.chmod(folder, 0o555)
        return folder
    # root may write everywhere but in the kernel's own file systems.
    try:
        with tempfile.NamedTemporaryFile(dir="/sys"):
            return None
    except OSError:
        return "/sys" if os.path.isdir("/sys") else None


class CheckTable(SandboxTest):
    def check(self):
        r = self.box.run(["check"])
        self.assertEqual(r.stderr, b"")
        return r.returncode, r.stdout.decode("utf-8").split("\n")

    def assert_report(self, got, want):
        self.assertEqual(got[-1], "", "the report ends with a line end")
        got = got[:-1]
        self.assertEqual(len(got), len(want), "\n".join(got))
        for g, w in zip(got, want):
            if isinstance(w, str):
                self.assertEqual(g, w)
            else:
                self.assertRegex(g, w)
                self.assertIsNotNone(w.fullmatch(g), g)

    def assert_wrote_nothing(self):
        self.assertIsNone(self.box.log_bytes(), "check wrote a log")
        self.assertEqual(sorted(os.listdir(self.box.prog_dir)),
                         sorted([os.path.basename(self.box.exe), "quire-stamp.cfg"]))
        if os.path.isdir(self.box.spool):
            self.assertEqual(os.listdir(self.box.spool), [])

    def test_configurations(self):
        box = self.box
        os.makedirs(box.spool)
        e = Expected(box)
        cfg, spool = e.cfg, e.spool
        a_file = os.path.join(box.root, "a-file")
        with open(a_file, "wb") as f:
            f.write(b"not a folder")
        footer = native(os.path.join(box.root, "footer.txt"))
        with open(os.path.join(box.root, "footer.txt"), "wb") as f:
            f.write(b"-- \nYou get this as {recipient}.\n")
        quoted = (f'submitted_dir = "{native(box.spool)}"\n'
                  f'hmac_secret = " {SECRET} "\n'
                  f'gateway_url = "{GATEWAY}"\n'
                  'log_level = "4"\n'
                  f"cgp_base_dir = {native(box.root)}\n")

        def removed(line, key):
            return (f"warning: line {line}: the double quotes around the value of {key} were "
                    "removed; the value is the text between them")

        cases = [
            # (label, the file's bytes, exit status, changed sections)
            ("good", good_config(box).encode(), 0, {}),
            ("quoted values", quoted.encode(), 0, {
                "submitted_dir": [e.sections["submitted_dir"][0], removed(1, "submitted_dir"),
                                  e.sections["submitted_dir"][1]],
                "hmac_secret": [f"hmac_secret: set ({len(SECRET) + 2} characters) (file, line 2)",
                                removed(2, "hmac_secret")],
                "gateway_url": [e.sections["gateway_url"][0], removed(3, "gateway_url"),
                                e.sections["gateway_url"][1]],
                "log_level": ["log_level: 4 (file, line 4)", removed(4, "log_level")],
                "sample": [sample_link(f" {SECRET} ")],
            }),
            ("single quotes", good_config(box, gateway=f"'{GATEWAY}'").encode(), 1, {
                "gateway_url": [f"gateway_url: '{GATEWAY}' (file, line 3)",
                                "warning: line 3: the value of gateway_url is in single quotes, "
                                "which stay part of it (only double quotes are removed)",
                                "problem: gateway_url does not start with https://, so the links "
                                "in the footers do not open"],
                "sample": [sample_link(SECRET, f"'{GATEWAY}'")],
            }),
            ("one-click and list domains", good_config(
                box, extra="one_click_unsubscribe = maybe\nlist_domains = Example.org, x.test\n"
            ).encode(), 0, {
                "later_keys": [f"{key}: empty (default)" for key in (
                    "footer_text_file", "footer_html_file", "footer_folder")] + [
                    "list_domains: Example.org, x.test (file, line 7)",
                    "footers only for lists of example.org, x.test",
                    "one_click_unsubscribe: no (file, line 6)",
                    'warning: one_click_unsubscribe is "maybe", but only yes or no is '
                    "understood: the copies get no one-click fields",
                    "dkim_key_folder: empty (default)", "write_threads: 8 (default)"] + DMARC_DEFAULTS,
            }),
            # With anything but yes no lookup is made, so no resolver is needed.
            ("From rewrite not understood", good_config(
                box, extra="dmarc_from_rewrite = sometimes\n"
                           "dmarc_from_rewrite_domains = Gmail.com\n").encode(), 0, {
                "later_keys": e.sections["later_keys"][:-2] + [
                    "dmarc_from_rewrite: no (file, line 6)",
                    'warning: dmarc_from_rewrite is sometimes, but only no, yes or always is '
                    "understood: the copies keep their From",
                    "dmarc_from_rewrite_domains: Gmail.com (file, line 7)",
                    "warning: dmarc_from_rewrite_domains counts only with dmarc_from_rewrite = yes"],
            }),
            ("a footer template without a link", good_config(
                box, extra=f"footer_text_file = {footer}\n").encode(), 1, {
                "later_keys": [
                    f"footer_text_file: {footer} (file, line 6)",
                    f"problem: footer template {footer} holds "
                    "no {link}: its footers carry no unsubscribe link"] + [
                    f"{key}: empty (default)" for key in (
                        "footer_html_file", "footer_folder", "list_domains")] + [
                    "one_click_unsubscribe: no (default)", "dkim_key_folder: empty (default)", "write_threads: 8 (default)"] +
                          DMARC_DEFAULTS,
            }),
            ("UTF-8 byte order mark", b"\xef\xbb\xbf" + good_config(box).encode(), 0, {
                "form": [f"warning: {cfg} starts with a UTF-8 byte order mark, which is not part of "
                         "the first key"],
            }),
            ("UTF-16 little-endian", b"\xff\xfe" + good_config(box).encode("utf-16-le"), 0, {
                "form": [f"warning: {cfg} is read as UTF-16 (little-endian byte order mark)"],
            }),
            ("UTF-16 big-endian", b"\xfe\xff" + good_config(box).encode("utf-16-be"), 0, {
                "form": [f"warning: {cfg} is read as UTF-16 (big-endian byte order mark)"],
            }),
            ("an unknown key", good_config(box, extra="submited_dir = x\nlog level = 4\n").encode(),
             0, {
                 "lines": ['warning: line 6: unknown key "submited_dir", ignored (did you mean '
                           'submitted_dir?)',
                           'warning: line 7: unknown key "log level", ignored (did you mean '
                           'log_level?)'],
             }),
            ("a misspelt key that loses the secret",
             good_config(box).replace("hmac_secret", "hmac-secret").encode(), 1, {
                 "hmac_secret": ["hmac_secret: empty (default)",
                                 "problem: hmac_secret is empty, so no copy gets a footer"],
                 "lines": ['warning: line 2: unknown key "hmac-secret", ignored (did you mean '
                           'hmac_secret?)'],
                 "sample": ["sample link: none, since hmac_secret and gateway_url are both needed"],
             }),
            ("missing secret", good_config(box, secret="").encode(), 1, {
                "hmac_secret": ["hmac_secret: empty (default)",
                                "problem: hmac_secret is empty, so no copy gets a footer"],
                "sample": ["sample link: none, since hmac_secret and gateway_url are both needed"],
            }),
            ("Submitted folder is a file",
             good_config(box).replace(native(box.spool), native(a_file)).encode(), 1, {
                 "submitted_dir": [f"submitted_dir: {native(a_file)} (file, line 1)",
                                   f"problem: Submitted folder {native(a_file)} is not a folder, "
                                   "so no copy can be written"],
             }),
            ("Submitted folder missing",
             good_config(box).replace(native(box.spool), native(box.spool + "-x")).encode(), 1, {
                 "submitted_dir": [f"submitted_dir: {spool}-x (file, line 1)",
                                   f"problem: Submitted folder {spool}-x does not exist; the "
                                   "server delivers only what lands in its own Submitted folder "
                                   "(check cgp_base_dir and submitted_dir)"],
             }),
            ("gateway_url with ?", good_config(box, gateway=GATEWAY + "?site=1").encode(), 1, {
                "gateway_url": [f"gateway_url: {GATEWAY}?site=1 (file, line 3)",
                                'problem: gateway_url holds "?", so every link gets a second "?" '
                                "and none verifies"],
                "sample": [sample_link(SECRET, GATEWAY + "?site=1")],
            }),
            ("a remark after a value", good_config(box).replace("= 4", "= 4   # debug").encode(),
             0, {
                 "log_level": ["log_level: 3 (default)",
                               'warning: line 4: the value of log_level holds " #", but a remark '
                               "must be on a line of its own: the value runs to the end of the "
                               "line",
                               'warning: line 4: log_level "4   # debug" is not a whole number, '
                               "so level 3 is used"],
             }),
            ("a file that is not UTF-8", good_config(box).encode() + b"# caf\xe9\n", 1, {
                "candidates": [f"configuration {cfg}: skipped: not UTF-8",
                               f"problem: configuration {cfg} exists but cannot be used, so the "
                               "next place is tried"] +
                              [f"configuration {c}: absent" for c in other_candidates()],
                "form": ["warning: no configuration file is used, so every key has its default"],
                "cgp_base_dir": [f"cgp_base_dir: {default_base()} (default)",
                                 re.compile(r"problem: (base folder .* (does not exist|cannot "
                                            r"be examined: .*)|Queue folder .* cannot be "
                                            r"read: .*), so the queue files cannot be read "
                                            r"and no copy is written( \(check cgp_base_dir\))?")],
                "submitted_dir": [f"submitted_dir: {join(default_base(), 'Submitted')} (default)",
                                  re.compile(r"problem: Submitted folder .*Submitted "
                                             r"(does not exist; .*|cannot be examined: .*)")],
                "hmac_secret": ["hmac_secret: empty (default)",
                                "problem: hmac_secret is empty, so no copy gets a footer"],
                "gateway_url": ["gateway_url: empty (default)",
                                "problem: gateway_url is empty, so no copy gets a footer"],
                "log_level": ["log_level: 3 (default)"],
                "sample": ["sample link: none, since hmac_secret and gateway_url are both needed"],
            }),
            ("a base folder that does not exist",
             good_config(box).replace(f"cgp_base_dir = {native(box.root)}",
                                      f"cgp_base_dir = {native(box.root)}-gone").encode(), 1, {
                 "cgp_base_dir": [f"cgp_base_dir: {native(box.root)}-gone (file, line 5)",
                                  f"problem: base folder {native(box.root)}-gone does not exist, "
                                  "so the queue files cannot be read and no copy is written "
                                  "(check cgp_base_dir)"],
             }),
            ("a base folder without a Queue folder",
             good_config(box).replace(f"cgp_base_dir = {native(box.root)}",
                                      f"cgp_base_dir = {native(box.spool)}").encode(), 1, {
                 "cgp_base_dir": [f"cgp_base_dir: {spool} (file, line 5)",
                                  re.compile(re.escape(f"problem: Queue folder {join(spool, 'Queue')}"
                                                       " cannot be read: ") + OS_ERROR +
                                             re.escape(", so the queue files cannot be read and no "
                                                       "copy is written (check cgp_base_dir)"))],
             }),
            ("the example file's placeholder secret", good_config(box, secret=PLACEHOLDER).encode(),
             1, {
                 "hmac_secret": [f"hmac_secret: set ({len(PLACEHOLDER)} characters) (file, line 2)",
                                 f"problem: {PUBLISHED}"],
                 "sample": [sample_link(PLACEHOLDER)],
             }),
            ("the selftest's sample secret", good_config(box, secret="demo-keyval").encode(), 1, {
                "hmac_secret": ["hmac_secret: set (11 characters) (file, line 2)",
                                f"problem: {PUBLISHED}"],
                "sample": [sample_link("demo-keyval")],
            }),
            ("a short secret", good_config(box, secret="0123456789abcde").encode(), 1, {
                "hmac_secret": ["hmac_secret: set (15 characters) (file, line 2)",
                                "problem: hmac_secret is shorter than 16 bytes, so it can be "
                                "guessed and links forged; use 32 random characters or more"],
                "sample": [sample_link("0123456789abcde")],
            }),
            ("one-click with an http gateway",
             good_config(box, gateway=HTTP_GATEWAY, extra="one_click_unsubscribe = yes\n").encode(),
             1, {
                 "gateway_url": [f"gateway_url: {HTTP_GATEWAY} (file, line 3)",
                                 "warning: gateway_url starts with http://, so the signed links "
                                 "travel unencrypted"],
                 "later_keys": [f"{key}: empty (default)" for key in (
                     "footer_text_file", "footer_html_file", "footer_folder", "list_domains")] + [
                     "one_click_unsubscribe: yes (file, line 6)",
                     "problem: one_click_unsubscribe is yes, but gateway_url is not an https: URL, "
                     "so the copies get no one-click fields",
                     "dkim_key_folder: empty (default)", "write_threads: 8 (default)"] + DMARC_DEFAULTS,
                 "sample": [sample_link(SECRET, HTTP_GATEWAY)],
             }),
            ("a colon for the equals sign", good_config(box, extra="write_threads: 4\n").encode(),
             0, {
                 "lines": ['warning: line 6 has no "=", so it sets nothing (did you mean '
                           "`write_threads = 4`?)"],
             }),
        ] + [
            (f"write_threads {n}", good_config(box, extra=f"write_threads = {n}\n").encode(), 0, {
                "later_keys": e.sections["later_keys"][:-3] + [
                    "write_threads: 8 (file, line 6)",
                    f"warning: write_threads {n} is out of range 1\u20138, using 8"] +
                              DMARC_DEFAULTS,
            }) for n in ("0", "16")
        ] + [
            ("a path written for the other system", good_config(
                box, extra=f"footer_folder = {OTHER_STYLE}\n").encode(), 1, {
                "later_keys": [f"{key}: empty (default)" for key in (
                    "footer_text_file", "footer_html_file")] + [
                    f"footer_folder: {OTHER_STYLE} (file, line 6)",
                    "warning: footer_folder is written as " + OTHER_STYLE_WORDS,
                    f"problem: footer folder {join(native(box.prog_dir), OTHER_STYLE)} does not "
                    "exist, so no list gets its own footer",
                    "list_domains: empty (default)",
                    "one_click_unsubscribe: no (default)", "dkim_key_folder: empty (default)", "write_threads: 8 (default)"] +
                    DMARC_DEFAULTS,
            }),
            ("a value that holds the secret", good_config(
                box, extra=f"footer_folder = {native(box.root)}-{SECRET}\n").encode(), 1, {
                "later_keys": [f"{key}: empty (default)" for key in (
                    "footer_text_file", "footer_html_file")] + [
                    f"footer_folder: {HIDDEN} (file, line 6)",
                    f"problem: footer folder {HIDDEN} does not exist, so no list gets its own "
                    "footer",
                    "list_domains: empty (default)",
                    "one_click_unsubscribe: no (default)", "dkim_key_folder: empty (default)", "write_threads: 8 (default)"] +
                    DMARC_DEFAULTS,
            }),
        ]
        for label, content, status, changes in cases:
            with self.subTest(label):
                box.write_config(content)
                code, got = self.check()
                self.assert_report(got, e.lines(**changes))
                self.assertEqual(code, status)
                self.assert_wrote_nothing()

    def test_an_unwritable_submitted_folder(self):
        folder = unwritable_folder(self.box)
        if folder is None:
            self.skipTest("no folder here refuses new files")
        self.box.write_config(good_config(self.box).replace(native(self.box.spool),
                                                            native(folder)))
        e = Expected(self.box)
        code, got = self.check()
        want = e.lines(submitted_dir=[
            f"submitted_dir: {native(folder)} (file, line 1)",
            re.compile(re.escape(f"problem: Submitted folder {native(folder)}: a probe file "
                                 "cannot be created there: ") + OS_ERROR +
                       re.escape(", so no copy can be written"))])
        self.assert_report(got, want)
        self.assertEqual(code, 1)

    def test_the_log_file_as_a_run_opens_it(self):
        box = self.box
        os.makedirs(box.spool)
        e = Expected(box)
        blocker = os.path.join(box.root, "blocker")
        with open(blocker, "wb") as f:
            f.write(b"an ordinary file")
        deep = os.path.join(box.root, "logs", "deeper")
        no_log = ", so runs leave no log (copies are written all the same)"
        cases = [  # (label, log_dir or None, exit status, the log_dir section)
            ("an existing log", None, 0, [
                f"log_dir: {native(box.prog_dir)} (default)",
                f"log file {native(box.log_path)}: can be opened for appending"]),
            ("folders a run creates", deep, 0, [
                f"log_dir: {native(deep)} (file, line 6)",
                f"log file {join(native(deep), 'quire-stamp.log')}: does not exist yet; a run "
                f"creates it (a probe file was created and removed in {native(box.root)})"]),
            ("below an ordinary file", os.path.join(blocker, "logs"), 0, [
                f"log_dir: {native(os.path.join(blocker, 'logs'))} (file, line 6)",
                f"warning: log file {join(native(os.path.join(blocker, 'logs')), 'quire-stamp.log')}"
                f" cannot be created: {native(blocker)} is not a folder{no_log}"]),
        ]
        for label, log_dir, status, section in cases:
            with self.subTest(label):
                extra = f"log_dir = {native(log_dir)}\n" if log_dir else ""
                box.write_config(good_config(box, extra=extra))
                if log_dir is None:
                    with open(box.log_path, "wb") as f:
                        f.write(b"old line\n")
                code, got = self.check()
                self.assert_report(got, e.lines(log_dir=section))
                self.assertEqual(code, status)
                if log_dir is None:
                    with open(box.log_path, "rb") as f:
                        self.assertEqual(f.read(), b"old line\n", "check wrote to the log")
                    os.remove(box.log_path)
                self.assertFalse(os.path.exists(os.path.join(box.root, "logs")))
                self.assertEqual(sorted(os.listdir(box.root)),
                                 sorted(["prog", "Submitted", "Queue", "blocker"]))

    def test_notepads_cfg_txt_when_no_configuration_exists(self):
        box = self.box
        os.makedirs(box.spool)
        e = Expected(box)
        with open(e.cfg + ".txt" if not WINDOWS else os.path.join(box.prog_dir,
                                                                  "quire-stamp.cfg.txt"), "wb") as f:
            f.write(good_config(box).encode())
        code, got = self.check()
        self.assertEqual(code, 1)
        self.assertIn(f"problem: configuration {e.cfg} does not exist, but {e.cfg}.txt does: "
                      "saved as quire-stamp.cfg.txt? Rename it to quire-stamp.cfg", got)
        self.assertEqual(got.count(f"configuration {e.cfg}: absent"), 1)

    def test_a_lists_own_templates(self):
        box = self.box
        os.makedirs(box.spool)
        folder = os.path.join(box.root, "lists")
        os.makedirs(folder)
        with open(os.path.join(folder, "news@example.org.txt"), "wb") as f:
            f.write(b"-- \nLeave: {link}\n")
        with open(os.path.join(folder, "news@example.org.html"), "wb") as f:
            f.write(b"<p>No way out.</p>\n")
        box.write_config(good_config(box, extra=f"footer_folder = {native(folder)}\n"))
        lists = native(folder)
        text, html = join(lists, "news@example.org.txt"), join(lists, "news@example.org.html")
        e = Expected(box)
        folder_lines = [f"footer_folder: {lists} (file, line 6)",
                        f"footer folder {lists}: used for per-list templates"]
        later = ["footer_text_file: empty (default)", "footer_html_file: empty (default)"] + \
            folder_lines + ["list_domains: empty (default)", "one_click_unsubscribe: no (default)",
                            "dkim_key_folder: empty (default)", "write_threads: 8 (default)"] + DMARC_DEFAULTS
        cases = [  # (label, arguments, exit status, the list's section)
            ("without --list", ["check"], 0, []),
            ("a list with both files", ["check", "--list", "news@example.org"], 1, [
                f"list news@example.org, plain text: footer template {text}",
                f"list news@example.org, HTML: footer template {html}",
                f"problem: footer template {html} holds no {{link}}: its footers carry no "
                "unsubscribe link"]),
            ("a list with none", ["check", "--list", "other@example.org"], 0, [
                "list other@example.org, plain text: the built-in footer",
                "list other@example.org, HTML: the built-in footer"]),
        ]
        for label, args, status, section in cases:
            with self.subTest(label):
                r = box.run(args)
                got = r.stdout.decode("utf-8").split("\n")
                self.assert_report(got, e.lines(later_keys=later, lines=section))
                self.assertEqual(r.returncode, status)

    @unittest.skipIf(WINDOWS, "POSIX links and mode bits")
    def test_a_planted_log_link_and_a_configuration_others_can_read(self):
        box = self.box
        os.makedirs(box.spool)
        cfg = box.write_config(good_config(box))
        os.symlink(os.path.join(box.root, "nowhere"), box.log_path)
        os.chmod(cfg, 0o644)
        e = Expected(box)
        code, got = self.check()
        self.assert_report(got, e.lines(
            form=[f"warning: configuration {e.cfg} can be read by others (mode 0644), and so "
                  "can the secret; make it mode 0600"],
            log_dir=[f"log_dir: {native(box.prog_dir)} (default)",
                     f"warning: log file {native(box.log_path)} cannot be opened for appending: "
                     "a symbolic link, so runs leave no log (copies are written all the same)"]))
        self.assertEqual(code, 0)
        self.assertFalse(os.path.exists(os.path.join(box.root, "nowhere")))

    def test_the_helper_run_reads_the_same_values(self):
        # What check shows is what a run uses: a quoted folder and secret in a
        # UTF-16 file with a byte order mark give a copy with a link signed
        # with the text inside the quotes.
        box = self.box
        os.makedirs(box.spool)
        text = (f'submitted_dir = "{native(box.spool)}"\nhmac_secret = "{SECRET} x"\n'
                f"gateway_url = {GATEWAY}\ncgp_base_dir = {native(box.root)}\n")
        os.makedirs(os.path.join(box.root, "Queue"))
        box.write_config(b"\xff\xfe" + text.encode("utf-16-le"))
        code, got = self.check()
        # The removed quotes and the UTF-16 form are warnings only.
        self.assertEqual((code, got[-2]), (0, "check: OK, 3 warnings"))
        self.assertIn(f"hmac_secret: set ({len(SECRET) + 2} characters) (file, line 2)", got)
        message = (b"Subject: hi\r\nPrecedence: list\r\nList-ID: <list.example.org>\r\n"
                   b"Content-Type: text/plain\r\n\r\nHello.\r\n")
        r = box.run(["-r", SAMPLE_SUBSCRIBER], stdin=message)
        self.assertEqual(r.returncode, 0)
        subs = box.subs()
        self.assertEqual(len(subs), 1)
        with open(subs[0], "rb") as f:
            copy = f.read()
        link = sample_link(f"{SECRET} x").split(": ", 1)[1]
        self.assertIn(link.encode(), copy)

    def test_extra_words_change_nothing_and_the_word_is_exact(self):
        self.box.write_config(good_config(self.box))
        os.makedirs(self.box.spool)
        code, got = self.check()
        r = self.box.run(["check", "-r", "a@example.org", "--verbose"])
        self.assertEqual((r.returncode, r.stdout.decode().split("\n")), (code, got))
        r = self.box.run(["Check"])  # the helper run: nothing printed, status 0
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))


if __name__ == "__main__":
    unittest.main()
