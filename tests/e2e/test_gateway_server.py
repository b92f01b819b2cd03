"""The reference gateway, examples/gateway/server.py, run as a program.

Each test starts the server on a free port of 127.0.0.1 with two secrets: one
on the command line, and the one the program's copies are signed with in a
secret file. Its action appends its last two arguments (the list and the
address) to a file, which the test reads. Requests go through urllib: links
taken from copies the built program wrote (QS_PROGRAM, as in
test_gateway_verifiers), and forged, altered and replayed ones. The server is
stopped after each test; every wait is bounded.
"""

from __future__ import annotations

import html
import html.parser
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

import test_gateway_verifiers as verifiers

SERVER = verifiers.GATEWAY / "server.py"
SECOND_SECRET = "second-placeholder-secret"
START_LIMIT_SECONDS = 60
REQUEST_LIMIT_SECONDS = 60
STOP_LIMIT_SECONDS = 30

# argv: -c FILE STATUS LIST ADDRESS. Appends [LIST, ADDRESS] as a JSON line to
# FILE, then exits with STATUS.
ACTION = (
    "import json, sys\n"
    "with open(sys.argv[1], 'a', encoding='utf-8') as f:\n"
    "    f.write(json.dumps(sys.argv[3:]) + '\\n')\n"
    "sys.exit(int(sys.argv[2]))\n"
)
# The same, but for an address that starts with "slow": it first writes
# FILE.started-ADDRESS, then waits (at most 60 s) for FILE.go to appear.
SLOW_ACTION = (
    "import json, os, sys, time\n"
    "if sys.argv[4].startswith('slow'):\n"
    "    open(sys.argv[1] + '.started-' + sys.argv[4], 'w').close()\n"
    "    end = time.monotonic() + 60\n"
    "    while not os.path.exists(sys.argv[1] + '.go') and time.monotonic() < end:\n"
    "        time.sleep(0.05)\n"
    "with open(sys.argv[1], 'a', encoding='utf-8') as f:\n"
    "    f.write(json.dumps(sys.argv[3:]) + '\\n')\n"
    "sys.exit(int(sys.argv[2]))\n"
)
ONE_CLICK = ("application/x-www-form-urlencoded", b"List-Unsubscribe=One-Click")
# Never through a proxy named in the environment.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def target_of(url: str) -> str:
    """The request target (path and query) of an absolute link."""
    rest = url.split("://", 1)[1]
    return rest[rest.index("/"):]


def signed_pair(url: str) -> list[str]:
    """[list, address] as a link carries them, percent-decoded ("+" stays "+")."""
    values = dict(piece.split("=", 1) for piece in url.split("?", 1)[1].split("&"))
    return [urllib.parse.unquote(values["list"]), urllib.parse.unquote(values["email"])]


def folded(pair: list[str]) -> tuple[str, ...]:
    return tuple(value.encode("utf-8").translate(verifiers.FOLD) for value in pair)


class FormReader(html.parser.HTMLParser):
    """The forms of a page: each its attributes and its inputs' (name, value)."""

    def __init__(self):
        super().__init__()
        self.forms: list[tuple[dict, list[tuple[str, str]]]] = []

    def handle_starttag(self, tag, attrs):
        if tag == "form":
            self.forms.append((dict(attrs), []))
        elif tag == "input" and self.forms:
            found = dict(attrs)
            self.forms[-1][1].append((found.get("name", ""), found.get("value", "")))


class Gateway:
    """One run of server.py on a free port, with the file its action writes."""

    def __init__(self, action_status: int = 0, extra: list[str] | None = None, action: str = ACTION):
        self.folder = tempfile.mkdtemp(prefix="qs-gateway-")
        self.actions_path = os.path.join(self.folder, "actions.jsonl")
        self.log_path = os.path.join(self.folder, "server.log")
        secret_file = os.path.join(self.folder, "secrets")
        with open(secret_file, "w", encoding="utf-8") as f:
            f.write("\n  %s  \n\n" % verifiers.COPY_SECRET)
        command = [sys.executable, str(SERVER), "--listen", "127.0.0.1:0", "--base-path", "/unsub",
                   "--secret", SECOND_SECRET, "--secret-file", secret_file, *(extra or []),
                   "--action", sys.executable, "-c", action, self.actions_path, str(action_status)]
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.origin = self._wait_until_listening()

    def _wait_until_listening(self) -> str:
        deadline = time.monotonic() + START_LIMIT_SECONDS
        while time.monotonic() < deadline:
            first = self.log().split("\n", 1)[0]
            if first.startswith("listening on http://127.0.0.1:") and first.endswith("/unsub"):
                return first[len("listening on "):-len("/unsub")]
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise AssertionError("the server did not start; its output: %r" % self.log())

    def stop(self) -> int | None:
        """Stops the server (SIGTERM, then a kill); its exit status."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=STOP_LIMIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=STOP_LIMIT_SECONDS)
        return self.process.returncode

    def close(self) -> None:
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def log(self) -> str:
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def actions(self) -> list[list[str]]:
        """Each run of the action: the list and the address it was given."""
        try:
            with open(self.actions_path, encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def request(self, target: str, method: str = "GET", form: tuple[str, bytes] | None = None) -> tuple[int, str]:
        """(status, page) for a request; form is (content type, body) of a POST."""
        headers = {"Content-Type": form[0]} if form else {}
        body = form[1] if form else (b"" if method == "POST" else None)
        request = urllib.request.Request(self.origin + target, data=body, headers=headers, method=method)
        try:
            with OPENER.open(request, timeout=REQUEST_LIMIT_SECONDS) as answer:
                return answer.status, answer.read().decode("utf-8")
        except urllib.error.HTTPError as refused:
            with refused:
                return refused.code, refused.read().decode("utf-8")


    def raw(self, data: bytes) -> socket.socket:
        """A connection to the server that has sent `data` and is left open."""
        host, port = self.origin[len("http://"):].rsplit(":", 1)
        conn = socket.create_connection((host, int(port)), timeout=REQUEST_LIMIT_SECONDS)
        if data:
            conn.sendall(data)
        return conn


def read_all(conn: socket.socket) -> bytes:
    """What the server sends until it closes the connection (bounded by the socket's timeout)."""
    out = b""
    with conn:
        while True:
            try:
                piece = conn.recv(65536)
            except ConnectionResetError:
                break
            if not piece:
                break
            out += piece
    return out


def wait_for(check, limit: float = REQUEST_LIMIT_SECONDS) -> bool:
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.05)
    return check()


class GatewayCase(unittest.TestCase):
    def start(self, **options) -> Gateway:
        gateway = Gateway(**options)
        self.addCleanup(gateway.close)
        return gateway


class GatewayTest(GatewayCase):
    def links_from_copies(self) -> tuple[tuple[str, ...], tuple[str, ...]]:
        plain, marked_up, why = verifiers.footer_links()
        if not plain:
            self.skipTest(why)
        return plain, marked_up

    def test_get_shows_the_pair_and_never_unsubscribes(self):
        plain, marked_up = self.links_from_copies()
        gateway = self.start()
        self.assertTrue(marked_up, "the copies have HTML footers")
        for link in plain + marked_up:
            with self.subTest(link=link):
                status, page = gateway.request(target_of(link))
                self.assertEqual(status, 200)
                lst, email = signed_pair(link)
                self.assertIn("Unsubscribe <strong>%s</strong> from the list <strong>%s</strong>?"
                              % (html.escape(email), html.escape(lst)), page)
                reader = FormReader()
                reader.feed(page)
                self.assertEqual(reader.forms, [({"method": "post"}, [("List-Unsubscribe", "One-Click")])])
        self.assertEqual(gateway.actions(), [])

    def test_post_unsubscribes_each_pair_once(self):
        plain, marked_up = self.links_from_copies()
        gateway = self.start()
        first_seen = {}
        for link in plain:
            first_seen.setdefault(folded(signed_pair(link)), signed_pair(link))
        want = list(first_seen.values())
        # Three recipients on two lists; the values exactly as the program signed them.
        self.assertEqual({email for _, email in want},
                         {"Ann.Other@Example.COM", "bob+lists@example.net", "carol@bücher.example"})
        self.assertEqual(len(want), 6)
        # The same links again, from the HTML footers and in other spellings
        # that carry the same signed values: answered 200, never run again.
        replays = list(marked_up) + list(plain)
        for link in plain:
            replays += [same for name, same in verifiers.equivalent_links(link) if same.startswith("https://lists.")]
        for link in list(plain) + replays:
            with self.subTest(link=link):
                status, page = gateway.request(target_of(link), "POST", ONE_CLICK)
                self.assertEqual(status, 200)
                lst, email = signed_pair(link)
                self.assertIn("<strong>%s</strong> is unsubscribed from the list <strong>%s</strong>."
                              % (html.escape(email), html.escape(lst)), page)
        self.assertEqual(gateway.actions(), want)

    def test_the_pages_button_unsubscribes(self):
        plain, _ = self.links_from_copies()
        gateway = self.start()
        page_url = gateway.origin + target_of(plain[0])
        status, page = gateway.request(target_of(plain[0]))
        self.assertEqual(status, 200)
        reader = FormReader()
        reader.feed(page)
        [(attributes, inputs)] = reader.forms
        # What a browser posts: to the action, or without one to the page itself.
        posted_to = urllib.parse.urljoin(page_url, attributes.get("action", page_url))
        body = urllib.parse.urlencode(inputs).encode("ascii")
        status, _ = gateway.request(posted_to[len(gateway.origin):], attributes["method"].upper(),
                                    ("application/x-www-form-urlencoded", body))
        self.assertEqual(status, 200)
        self.assertEqual(gateway.actions(), [signed_pair(plain[0])])

    def test_one_click_posts_as_mail_clients_send_them(self):
        gateway = self.start()
        boundary = "b0undary"
        multipart = ("--%s\r\nContent-Disposition: form-data; name=\"List-Unsubscribe\"\r\n\r\n"
                     "One-Click\r\n--%s--\r\n" % (boundary, boundary)).encode("ascii")
        cases = [
            ("form-urlencoded", ONE_CLICK),
            ("multipart/form-data", ("multipart/form-data; boundary=" + boundary, multipart)),
            ("no body", None),
        ]
        want = []
        for number, (name, form) in enumerate(cases):
            # Signed with the secret given by --secret, not the file's.
            pair = ["news@example.org", "client%d@example.com" % number]
            link = verifiers.make_link(SECOND_SECRET, *pair)
            with self.subTest(name):
                status, _ = gateway.request(target_of(link), "POST", form)
                self.assertEqual(status, 200)
                want.append(pair)
        self.assertEqual(gateway.actions(), want)

    def test_forged_altered_and_misplaced_links_run_nothing(self):
        plain, _ = self.links_from_copies()
        gateway = self.start()
        genuine = plain[0]
        lst, email = signed_pair(genuine)
        query = genuine[genuine.index("?"):]
        cases = [
            ("signed with another secret", verifiers.make_link("attacker-secret", lst, email), 400),
            ("signed with the empty secret", verifiers.make_link("", lst, email), 400),
            ("another path", "https://lists.example.net/other" + query, 404),
            ("the path with a slash", "https://lists.example.net/unsub/" + query, 404),
            ("below the path", "https://lists.example.net/unsub/x" + query, 404),
        ]
        for name, _, changed in verifiers.altered_links(verifiers.COPY_SECRET, genuine):
            # A fragment never reaches a server, and the server's secrets are
            # its own: those alterations are the verifiers' to test.
            if changed != genuine and "#" not in changed:
                cases.append((name, changed, 404 if "?" not in changed else 400))
        for name, link, want in cases:
            for method in ["GET", "POST"]:
                with self.subTest(name, method=method, link=link):
                    status, page = gateway.request(target_of(link), method, ONE_CLICK if method == "POST" else None)
                    self.assertEqual(status, want)
                    self.assertNotIn("<form", page)
        self.assertEqual(gateway.actions(), [])
        # The server answered all along: the genuine link still works.
        self.assertEqual(gateway.request(target_of(genuine), "POST", ONE_CLICK)[0], 200)
        self.assertEqual(gateway.actions(), [[lst, email]])

    def test_what_the_pages_show_is_html_escaped(self):
        gateway = self.start()
        pair = ["a<b>&c@example.org", "\"<script>alert(1)</script> &amp;\"@example.com"]
        link = verifiers.make_link(SECOND_SECRET, *pair)
        for method in ["GET", "POST"]:
            with self.subTest(method):
                status, page = gateway.request(target_of(link), method, ONE_CLICK if method == "POST" else None)
                self.assertEqual(status, 200)
                self.assertIn("<strong>&quot;&lt;script&gt;alert(1)&lt;/script&gt; &amp;amp;&quot;@example.com</strong>", page)
                self.assertIn("<strong>a&lt;b&gt;&amp;c@example.org</strong>", page)
                self.assertNotIn("<script>", page)
        self.assertEqual(gateway.actions(), [pair])

    def test_a_failed_action_answers_500_and_runs_again_on_the_next_post(self):
        gateway = self.start(action_status=3)
        pair = ["news@example.org", "bob@example.com"]
        target = target_of(verifiers.make_link(SECOND_SECRET, *pair))
        self.assertEqual([gateway.request(target, "POST", ONE_CLICK)[0] for _ in range(2)], [500, 500])
        self.assertEqual(gateway.actions(), [pair, pair])
        self.assertIn("action failed (exit status 3)", gateway.log())

    def test_the_log_holds_no_link_and_no_secret_and_sigterm_stops_the_server(self):
        gateway = self.start()
        link = verifiers.make_link(SECOND_SECRET, "news@example.org", "bob@example.com")
        forged = verifiers.make_link("attacker-secret", "news@example.org", "bob@example.com")
        for target, method in [(target_of(link), "GET"), (target_of(link), "POST"), (target_of(forged), "POST")]:
            gateway.request(target, method, ONE_CLICK if method == "POST" else None)
        self.assertEqual(gateway.stop(), 0)
        log = gateway.log()
        self.assertIn("GET /unsub 200 page shown", log)
        self.assertIn("POST /unsub 200 unsubscribed", log)
        self.assertIn("POST /unsub 400 refused", log)
        for secret_text in ["sig=", "list=", "email=", SECOND_SECRET, verifiers.COPY_SECRET, "bob"]:
            self.assertNotIn(secret_text, log)


class GatewayLimitsTest(GatewayCase):
    """No client and no action can keep the server from answering others."""

    def good_target(self, email: str = "bob@example.com") -> str:
        return target_of(verifiers.make_link(SECOND_SECRET, "news@example.org", email))

    def test_a_slow_client_is_cut_off_at_the_deadline_however_it_spaces_its_bytes(self):
        gateway = self.start(extra=["--request-deadline", "2"])
        conn = gateway.raw(b"GET " + self.good_target().encode() + b" HTTP/1.1\r\n")
        started = time.monotonic()
        closed = False
        with conn:
            # A header byte every half second: each read alone is quick.
            for _ in range(120):
                try:
                    conn.sendall(b"X")
                    conn.settimeout(0.5)
                    if conn.recv(1) == b"":
                        closed = True
                        break
                except socket.timeout:
                    continue
                except OSError:
                    closed = True
                    break
        self.assertTrue(closed, "the connection was still open after a minute")
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(gateway.request(self.good_target())[0], 200)

    def test_connections_past_the_cap_get_503_and_the_server_recovers(self):
        gateway = self.start(extra=["--max-connections", "2", "--request-deadline", "60"])
        idle = [gateway.raw(b"GET /unsub") for _ in range(2)]
        # Both slots are taken (each idle connection is being read); one more is turned away at once.
        def busy():
            status, page = gateway.request(self.good_target())
            return status == 503 and "The server is busy" in page
        self.assertTrue(wait_for(busy))
        for conn in idle:
            conn.close()
        self.assertTrue(wait_for(lambda: gateway.request(self.good_target())[0] == 200))
        self.assertEqual(gateway.actions(), [])

    def test_content_length_is_ascii_digits_up_to_4_kb(self):
        gateway = self.start()
        target = self.good_target().encode()
        cases = [
            ("a superscript two", b"\xb2", 400),
            ("5,001 digits", b"9" * 5001, 400),
            ("above 4 KB", b"4097", 400),
            ("a sign", b"+5", 400),
            ("a fullwidth digit", "\uff15".encode("utf-8"), 400),
            ("empty", b"", 400),
            ("4 KB", b"4096", 200),
        ]
        for name, length, want in cases:
            with self.subTest(name):
                body = b"x" * 4096 if want == 200 else b""
                conn = gateway.raw(b"POST " + target + b" HTTP/1.0\r\nContent-Length: " + length + b"\r\n\r\n" + body)
                answer = read_all(conn)
                self.assertTrue(answer.startswith(b"HTTP/1.0 %d " % want), answer[:80])
                self.assertNotIn(b"Traceback", answer)
        self.assertEqual(gateway.request(self.good_target("carol@example.com"))[0], 200)
        self.assertNotIn("Traceback", gateway.log())

    def test_only_the_same_pair_waits_for_a_running_action(self):
        gateway = self.start(action=SLOW_ACTION)
        results: dict = {}

        def post(name: str, email: str) -> None:
            results[name] = gateway.request(self.good_target(email), "POST", ONE_CLICK)[0]

        first = threading.Thread(target=post, args=("slow", "slow@example.com"))
        first.start()
        self.addCleanup(first.join, REQUEST_LIMIT_SECONDS)
        started = gateway.actions_path + ".started-slow@example.com"
        self.assertTrue(wait_for(lambda: os.path.exists(started)))
        # Another pair is done while the first one's action still runs.
        self.assertEqual(gateway.request(self.good_target("fast@example.com"), "POST", ONE_CLICK)[0], 200)
        self.assertEqual(gateway.actions(), [["news@example.org", "fast@example.com"]])
        # The same pair again waits for the running action, and does not run it twice.
        again = threading.Thread(target=post, args=("again", "SLOW@example.com"))
        again.start()
        open(gateway.actions_path + ".go", "w").close()
        first.join(REQUEST_LIMIT_SECONDS)
        again.join(REQUEST_LIMIT_SECONDS)
        self.assertEqual(results, {"slow": 200, "again": 200})
        self.assertEqual(gateway.actions(), [["news@example.org", "fast@example.com"],
                                             ["news@example.org", "slow@example.com"]])

    def test_an_action_that_runs_too_long_is_stopped(self):
        gateway = self.start(action=SLOW_ACTION, extra=["--action-timeout", "1"])
        status, page = gateway.request(self.good_target("slow@example.com"), "POST", ONE_CLICK)
        self.assertEqual(status, 500)
        self.assertIn("did not succeed", page)
        self.assertIn("action stopped after 1 seconds", gateway.log())
        self.assertEqual(gateway.request(self.good_target(), "POST", ONE_CLICK)[0], 200)


class CommandLineTest(unittest.TestCase):
    def test_wrong_arguments_stop_before_listening(self):
        folder = tempfile.mkdtemp(prefix="qs-gateway-")
        self.addCleanup(shutil.rmtree, folder, True)
        empty_file = os.path.join(folder, "empty")
        with open(empty_file, "w", encoding="utf-8") as f:
            f.write("\n  \n")
        action = ["--action", sys.executable, "-c", "pass"]
        cases = [
            ("no secret", action, "give at least one --secret or --secret-file"),
            ("an empty secret", ["--secret", "", *action], "an empty --secret accepts nothing"),
            ("a secret file that is missing", ["--secret-file", os.path.join(folder, "missing"), *action],
             "cannot read the secret file"),
            ("a secret file without a secret", ["--secret-file", empty_file, *action], "holds no secret"),
            ("no action", ["--secret", "x"], "--action CMD [ARG]... is required, and comes last"),
            ("an action without a command", ["--secret", "x", "--action"], "--action CMD [ARG]... is required"),
            ("an action whose program is missing", ["--secret", "x", "--action", os.path.join(folder, "nothing")],
             "the action's program is not found"),
            ("--listen without a port", ["--listen", "127.0.0.1", "--secret", "x", *action], "--listen wants HOST:PORT"),
            ("--base-path without its slash", ["--base-path", "unsub", "--secret", "x", *action],
             "--base-path wants a path"),
            ("an unknown option", ["--secrets", "x", *action], "unrecognized arguments"),
        ]
        for name, args, why in cases:
            with self.subTest(name):
                done = subprocess.run([sys.executable, str(SERVER), "--listen", "127.0.0.1:0", *args],
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=START_LIMIT_SECONDS)
                self.assertEqual(done.returncode, 2)
                self.assertIn(b"usage: server.py", done.stderr)
                self.assertIn(why.encode("utf-8"), done.stderr)
                self.assertNotIn(b"listening on", done.stderr)


if __name__ == "__main__":
    unittest.main()
