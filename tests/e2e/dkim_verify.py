#!/usr/bin/python3
"""Verifies the DKIM signatures of a message with Python's dkim package
(Debian's python3-dkim, installed for /usr/bin/python3), its DNS lookup
answered with the TXT record given instead of asking a server.

    dkim_verify.py MESSAGE RECORD_TEXT      exit 0: verifies, 1: does not

RECORD_TEXT is what the TXT lookup returns ("v=DKIM1; k=rsa; p=...").
Tests that run under another python3 call this file through /usr/bin/python3
(see verify() below, which does so)."""
import os
import subprocess
import sys

VERIFIER = "/usr/bin/python3"
HERE = os.path.abspath(__file__)


def verify(message_path, record_text):
    """Whether the message at message_path verifies with record_text, and
    what the verifier said."""
    r = subprocess.run([VERIFIER, HERE, message_path, record_text], capture_output=True,
                       timeout=120)
    return r.returncode == 0, (r.stdout + r.stderr).decode("utf-8", "replace")


def main():
    import dkim  # only in the verifier's own python

    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        message = f.read()
    record = sys.argv[2].encode()

    def dnsfunc(name, timeout=5):
        return record

    try:
        ok = dkim.verify(message, dnsfunc=dnsfunc)
    except Exception as e:  # a malformed signature is a failure to verify
        print("dkim error: %r" % (e,))
        return 1
    print("verified" if ok else "not verified")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
