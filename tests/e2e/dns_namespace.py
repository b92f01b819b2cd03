"""Runs one command against the stub DNS server, isolated from the host.

Usage (as root): unshare -m -n /usr/bin/python3 dns_namespace.py TABLE.json
                 RESOLV.conf -- COMMAND...

Inside the private mount and network namespaces that unshare gives it, it
brings the loopback interface up, bind-mounts RESOLV.conf (which names
127.0.0.1) over /etc/resolv.conf, serves TABLE on 127.0.0.1:53 (UDP and
TCP) from stub_dns, runs COMMAND with its output passed through, and exits
with its status. The host's resolver, loopback and port 53 stay untouched,
so several tests may run at once. On stderr, last, one line "asked: ..."
lists the queries the stub saw, as JSON.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stub_dns  # noqa: E402


def main():
    table_path, resolv, sep, *command = sys.argv[1:]
    assert sep == "--" and command
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    with open(table_path, encoding="utf-8") as f:
        stub = stub_dns.serve(json.load(f))
    done = subprocess.run(command)
    sys.stdout.flush()
    sys.stderr.write("asked: " + json.dumps(stub.asked) + "\n")
    sys.exit(done.returncode)


if __name__ == "__main__":
    main()
