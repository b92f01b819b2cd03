#!/usr/bin/env python3
"""A reference gateway for quire-stamp's unsubscribe links (Python 3, standard library only).

A small HTTP server that receives the links of the footers and unsubscribes by
running a command of yours. It is meant to sit behind a web server that does
TLS (see docs/gateway.md, "The reference gateway"):

    python3 server.py --listen 127.0.0.1:8080 --base-path /unsub \\
        --secret-file /etc/unsub-gateway/secrets \\
        --action /usr/local/sbin/list-unsubscribe

What it answers, for a request at the base path:

    GET, genuine link    200, a page naming the list and the address, with one
                         button that POSTs; a GET never unsubscribes (mail
                         scanners and link previews fetch every link in mail)
    POST, genuine link   the action runs with the list and the address as its
                         last two arguments; 200 with a short page. The body
                         is not needed: RFC 8058 mail clients send
                         "List-Unsubscribe=One-Click", the page's form the same
    POST, a pair done    200, the same page; the action does not run again
                         (within one run of the server)
    the action failed    500; a later POST runs it again
    anything else        400 for a link that is not genuine, 404 for another
                         path; nothing runs

The signature check is the one of verify.py, imported from beside this file.

Options (the action comes last: everything after --action is its command):

    --listen HOST:PORT       where to listen (default 127.0.0.1:8080; port 0
                             takes a free port, and the first line on standard
                             error names the address taken)
    --base-path PATH         the path of gateway_url (default /unsub)
    --secret SECRET          a secret; repeat it while changing the secret
    --secret-file FILE       a file with one secret a line (better: a command
                             line is visible to other users of the machine)
    --max-connections N      connections served at once (default 32); one
                             more is answered 503 and closed
    --request-deadline S     seconds a client has to send its whole request
                             (default 10); then the connection is closed
    --action-timeout S       seconds an action may run (default 60)
    --action CMD [ARG]...    the command that unsubscribes

The action is run without a shell, with the list identity and the address
decoded from the link, exactly as they were signed. Its exit status 0 means
done. It should be idempotent: the server forgets what it did when it stops,
and the same person may click twice. Actions for one pair run one at a time;
actions for different pairs run side by side; each is stopped after
--action-timeout seconds.

A client that sends its request slowly is cut off at the deadline, however
it spaces its bytes; a request with a Content-Length that is not ASCII digits
or is above 4 KB gets 400; an error inside the server answers 500 with a
short page and a line in the log, never a traceback.

The log (standard error) names the client, the method, the path without its
query, the status and the outcome; never a link or a secret.
"""

from __future__ import annotations

import argparse
import html
import os
import shutil
import signal
import re
import socket
import string
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import List, Optional, Sequence, Tuple

from verify import signed_values

# Bounds that keep one client or one action from holding the server.
ACTION_LIMIT_SECONDS = 60
REQUEST_DEADLINE_SECONDS = 10
MAX_CONNECTIONS = 32
BODY_LIMIT_BYTES = 4 * 1024
# str.isdigit() takes "\u00b2" and other digits int() refuses or reads.
_CONTENT_LENGTH = re.compile(r"[0-9]{1,5}")

USAGE = (
    "server.py [--listen HOST:PORT] [--base-path PATH] (--secret SECRET | --secret-file FILE)... "
    "--action CMD [ARG]..."
)

# The pair a signature covers is the same whatever the ASCII letter case.
_ASCII_FOLD = str.maketrans(string.ascii_uppercase, string.ascii_lowercase)

# Every page: no caching, no referrer (the link is a bearer token), nothing
# loaded, not framed, forms posted only here.
_PAGE_HEADERS = (
    ("Content-Type", "text/html; charset=utf-8"),
    ("Cache-Control", "no-store"),
    ("Referrer-Policy", "no-referrer"),
    ("X-Content-Type-Options", "nosniff"),
    ("Content-Security-Policy", "default-src 'none'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"),
)


def _page(title: str, body: str) -> bytes:
    """A whole page; body is HTML, every value in it already escaped."""
    return (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>%s</title>\n</head>\n<body>\n<h1>%s</h1>\n%s</body>\n</html>\n" % (title, title, body)
    ).encode("utf-8")


def _pair_html(list_id: str, email: str) -> Tuple[str, str]:
    return "<strong>%s</strong>" % html.escape(list_id), "<strong>%s</strong>" % html.escape(email)


def confirmation_page(list_id: str, email: str) -> bytes:
    """The GET page: names the pair, and posts back to the same link."""
    lst, addr = _pair_html(list_id, email)
    return _page(
        "Unsubscribe",
        "<p>Unsubscribe %s from the list %s?</p>\n"
        # No action attribute: the form posts to this page's own address,
        # link included, also behind a proxy that maps the path.
        "<form method=\"post\">\n"
        "<input type=\"hidden\" name=\"List-Unsubscribe\" value=\"One-Click\">\n"
        "<button type=\"submit\">Unsubscribe</button>\n"
        "</form>\n" % (addr, lst),
    )


def done_page(list_id: str, email: str) -> bytes:
    lst, addr = _pair_html(list_id, email)
    return _page("Unsubscribed", "<p>%s is unsubscribed from the list %s.</p>\n" % (addr, lst))


INVALID_PAGE = _page(
    "Link not valid",
    "<p>This unsubscribe link is not valid. Use the link exactly as it stands in the message.</p>\n",
)
FAILED_PAGE = _page("Not done", "<p>Unsubscribing did not succeed this time. Please try the link again later.</p>\n")
NOT_FOUND_PAGE = _page("Not found", "<p>There is nothing here.</p>\n")
BUSY_PAGE = _page("Busy", "<p>The server is busy. Please try the link again in a moment.</p>\n")


class Gateway:
    """What the server knows: the secrets, its path, the action, the pairs done."""

    def __init__(self, secrets: Sequence[bytes], base_path: str, action: Sequence[str],
                 action_timeout: float = ACTION_LIMIT_SECONDS):
        self.secrets = list(secrets)
        self.base_path = base_path.encode("latin-1")
        self.action = list(action)
        self.action_timeout = action_timeout
        self._done: set = set()
        # One lock per pair while requests for it are in hand, so that two
        # requests for one pair can never both run its action, while other
        # pairs go on.
        self._locks: dict = {}
        self._locks_lock = threading.Lock()

    def _pair_lock(self, key: Tuple[str, str], take: bool) -> threading.Lock:
        with self._locks_lock:
            entry = self._locks.get(key)
            if take:
                if entry is None:
                    entry = self._locks[key] = [threading.Lock(), 0]
                entry[1] += 1
            else:
                entry[1] -= 1
                if entry[1] == 0:
                    del self._locks[key]
            return entry[0]

    def link_values(self, target: bytes) -> Optional[Tuple[str, str]]:
        """The (list, email) of a genuine link; target is the raw request target."""
        return signed_values(self.secrets, target)

    def unsubscribe(self, list_id: str, email: str) -> Tuple[int, str]:
        """Runs the action for a pair not done yet: (HTTP status, outcome for the log)."""
        key = (list_id.translate(_ASCII_FOLD), email.translate(_ASCII_FOLD))
        lock = self._pair_lock(key, True)
        try:
            with lock:
                return self._run_once(key, list_id, email)
        finally:
            self._pair_lock(key, False)

    def _run_once(self, key: Tuple[str, str], list_id: str, email: str) -> Tuple[int, str]:
        if key in self._done:
            return 200, "done before"
        try:
            ran = subprocess.run(
                self.action + [list_id, email],
                stdin=subprocess.DEVNULL,
                timeout=self.action_timeout,
                check=False,
            )
        except subprocess.TimeoutExpired:
            return 500, "action stopped after %g seconds" % self.action_timeout
        except (OSError, ValueError) as error:
            return 500, "action not started: %s" % error.__class__.__name__
        if ran.returncode != 0:
            return 500, "action failed (exit status %d)" % ran.returncode
        self._done.add(key)
        return 200, "unsubscribed"


class _Handler(BaseHTTPRequestHandler):
    server_version = "unsubscribe-gateway"
    outcome = "-"

    def setup(self) -> None:
        super().setup()
        # A deadline for the whole request, not for each read: a client that
        # sends a byte now and then is cut off all the same.
        self.connection.settimeout(self.server.deadline)
        self._deadline = threading.Timer(self.server.deadline, self._cut_off)
        self._deadline.daemon = True
        self._deadline.start()

    def _cut_off(self) -> None:
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _request_read(self) -> None:
        """The whole request is in: the deadline no longer applies."""
        self._deadline.cancel()

    def finish(self) -> None:
        self._deadline.cancel()
        try:
            super().finish()
        except OSError:
            pass  # the client is gone

    def handle_one_request(self) -> None:
        try:
            super().handle_one_request()
        except OSError:
            self.close_connection = True  # cut off at the deadline, or the client went away
        except Exception as error:  # a fault of ours: the client gets 500, the log one line
            self.close_connection = True
            self.log_message("internal error: %s", error.__class__.__name__)
            if not getattr(self, "_answered", False):
                try:
                    self._answer(500, "internal error", FAILED_PAGE)
                except OSError:
                    pass

    def do_GET(self) -> None:
        self._request_read()
        pair = self._genuine_pair()
        if pair is not None:
            self._answer(200, "page shown", confirmation_page(*pair))

    def do_POST(self) -> None:
        length = self.headers.get("Content-Length", "0").strip()
        if not _CONTENT_LENGTH.fullmatch(length) or int(length) > BODY_LIMIT_BYTES:
            self.close_connection = True
            self._answer(400, "bad Content-Length", INVALID_PAGE)
            return
        self.rfile.read(int(length))  # not needed: the link is what authorises
        self._request_read()
        pair = self._genuine_pair()
        if pair is None:
            return
        status, outcome = self.server.gateway.unsubscribe(*pair)
        self._answer(status, outcome, done_page(*pair) if status == 200 else FAILED_PAGE)

    def version_string(self) -> str:
        return self.server_version  # no Python version for the world to see

    def _genuine_pair(self) -> Optional[Tuple[str, str]]:
        """The pair of a genuine link at the base path; else answers 404 or 400."""
        gateway = self.server.gateway
        # The request line was read as ISO-8859-1: this gives back its bytes.
        target = self.path.encode("latin-1")
        if target.partition(b"?")[0] != gateway.base_path:
            self._answer(404, "not found", NOT_FOUND_PAGE)
            return None
        pair = gateway.link_values(target)
        if pair is None:
            self._answer(400, "refused", INVALID_PAGE)
        return pair

    def _answer(self, status: int, outcome: str, body: bytes) -> None:
        self._answered = True
        self.outcome = outcome
        self.send_response(status)
        for name, value in _PAGE_HEADERS:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_request(self, code="-", size="-") -> None:
        # The standard line holds the request line, and with it the link.
        path = getattr(self, "path", "").partition("?")[0]
        self.log_message("%s %s %s %s", self.command or "-", repr(path)[1:-1], code, self.outcome)

    def log_error(self, format, *args) -> None:
        # The standard texts can quote the request line, link included; the
        # status follows in log_request.
        pass


class _Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address: Tuple[str, int], family: int, gateway: Gateway,
                 max_connections: int = MAX_CONNECTIONS, deadline: float = REQUEST_DEADLINE_SECONDS):
        self.address_family = family
        self.gateway = gateway
        self.deadline = deadline
        self._slots = threading.BoundedSemaphore(max_connections)
        super().__init__(address, _Handler)

    def process_request(self, request, client_address) -> None:
        # Past the cap a connection is answered at once and closed, so that
        # clients holding connections open cannot take every thread and file.
        if not self._slots.acquire(blocking=False):
            try:
                request.settimeout(1)
                request.sendall(b"HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/html; charset=utf-8\r\n"
                                b"Retry-After: 5\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                                % (len(BUSY_PAGE), BUSY_PAGE))
            except OSError:
                pass
            self.shutdown_request(request)
            sys.stderr.write("%s - - connection refused: %d at once\n" % (client_address[0], self._slots._initial_value))
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self._slots.release()
            raise

    def process_request_thread(self, request, client_address) -> None:
        try:
            super().process_request_thread(request, client_address)
        finally:
            self._slots.release()

    def handle_error(self, request, client_address) -> None:
        # Never a traceback, neither to the client nor in the log.
        sys.stderr.write("%s - - request ended by an error: %s\n" % (client_address[0], sys.exc_info()[0].__name__))


def _split_action(args: List[str]) -> Tuple[List[str], List[str]]:
    if "--action" not in args:
        return args, []
    at = args.index("--action")
    return args[:at], args[at + 1 :]


def _listen_address(text: str) -> Optional[Tuple[str, int, int]]:
    """(host, port, address family) of HOST:PORT or [IPv6]:PORT, or None."""
    host, colon, port = text.rpartition(":")
    if not colon or not port.isdigit() or int(port) > 65535 or not host:
        return None
    if host.startswith("[") and host.endswith("]"):
        return host[1:-1], int(port), socket.AF_INET6
    return host, int(port), socket.AF_INET


def _secrets(parser: argparse.ArgumentParser, values: List[str], files: List[str]) -> List[bytes]:
    secrets = [os.fsencode(value) for value in values]
    if any(not secret for secret in secrets):
        parser.error("an empty --secret accepts nothing")
    for path in files:
        try:
            with open(path, "rb") as f:
                lines = f.read().splitlines()
        except OSError as error:
            parser.error("cannot read the secret file %s: %s" % (path, error.strerror or error))
        # The program takes hmac_secret less the white space at both ends.
        found = [line.strip(b" \t") for line in lines if line.strip(b" \t")]
        if not found:
            parser.error("the secret file %s holds no secret" % path)
        secrets += found
    if not secrets:
        parser.error("give at least one --secret or --secret-file")
    return secrets


def main(argv: Optional[List[str]] = None) -> int:
    options, action = _split_action(sys.argv[1:] if argv is None else list(argv))
    parser = argparse.ArgumentParser(prog="server.py", usage=USAGE, allow_abbrev=False)
    parser.add_argument("--listen", default="127.0.0.1:8080", metavar="HOST:PORT")
    parser.add_argument("--base-path", default="/unsub", metavar="PATH")
    parser.add_argument("--secret", action="append", default=[])
    parser.add_argument("--secret-file", action="append", default=[], metavar="FILE")
    parser.add_argument("--max-connections", type=int, default=MAX_CONNECTIONS, metavar="N")
    parser.add_argument("--request-deadline", type=float, default=REQUEST_DEADLINE_SECONDS, metavar="S")
    parser.add_argument("--action-timeout", type=float, default=ACTION_LIMIT_SECONDS, metavar="S")
    parsed = parser.parse_args(options)
    if parsed.max_connections < 1 or not parsed.request_deadline > 0 or not parsed.action_timeout > 0:
        parser.error("--max-connections, --request-deadline and --action-timeout want positive numbers")
    secrets = _secrets(parser, parsed.secret, parsed.secret_file)
    address = _listen_address(parsed.listen)
    if address is None:
        parser.error("--listen wants HOST:PORT, got %r" % parsed.listen)
    # gateway_url loses its trailing slashes in every link.
    base_path = parsed.base_path.rstrip("/") or "/"
    if not base_path.startswith("/") or "?" in base_path or "#" in base_path:
        parser.error("--base-path wants a path such as /unsub, got %r" % parsed.base_path)
    if not action:
        parser.error("--action CMD [ARG]... is required, and comes last")
    if shutil.which(action[0]) is None:
        parser.error("the action's program is not found: %s" % action[0])

    host, port, family = address
    try:
        server = _Server((host, port), family, Gateway(secrets, base_path, action, parsed.action_timeout),
                         parsed.max_connections, parsed.request_deadline)
    except OSError as error:
        print("server.py: cannot listen on %s: %s" % (parsed.listen, error.strerror or error), file=sys.stderr)
        return 1
    shown = "[%s]" % host if family == socket.AF_INET6 else host
    print("listening on http://%s:%d%s" % (shown, server.server_address[1], base_path), file=sys.stderr, flush=True)
    signal.signal(signal.SIGTERM, signal.default_int_handler)  # stop as on Ctrl-C
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
