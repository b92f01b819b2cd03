"""A stub DNS server for the tests: answers TXT queries from a table.

Runs under /usr/bin/python3 with Debian's dnspython (python3-dnspython).
The table maps a name (any case, no trailing dot) to one of:
  a list of records, each a string (cut into 255-byte strings) or a list
  of strings: a TXT answer;
  "NODATA": the name exists, without TXT records;
  "SERVFAIL": a server failure;
  "NEVER": no answer at all (the query times out).
Every other name is NXDOMAIN. Every query asked is recorded in `asked`.

Serve over UDP and TCP on one address with serve(table, host, port); the
servers run in daemon threads until the process ends.
"""

import socket
import socketserver
import threading

import dns.flags
import dns.message
import dns.rcode
import dns.rdataclass
import dns.rdatatype
import dns.rrset


class Stub:
    def __init__(self, table):
        self.table = {k.lower().rstrip("."): v for k, v in table.items()}
        self.asked = []

    def answer(self, wire):
        """The reply to a query's bytes, or None for no answer."""
        try:
            query = dns.message.from_wire(wire)
        except Exception:  # noqa: BLE001 - a malformed query gets no answer
            return None
        reply = dns.message.make_response(query)
        reply.flags |= dns.flags.AA
        if not query.question:
            reply.set_rcode(dns.rcode.FORMERR)
            return reply.to_wire()
        q = query.question[0]
        name = q.name.to_text(omit_final_dot=True).lower()
        self.asked.append((name, dns.rdatatype.to_text(q.rdtype)))
        entry = self.table.get(name)
        if entry == "NEVER":
            return None
        if entry == "SERVFAIL":
            reply.set_rcode(dns.rcode.SERVFAIL)
        elif entry is None:
            reply.set_rcode(dns.rcode.NXDOMAIN)
        elif entry == "NODATA" or q.rdtype != dns.rdatatype.TXT:
            pass
        else:
            texts = []
            for record in entry:
                strings = [record] if isinstance(record, str) else list(record)
                chunks = []
                for s in strings:
                    b = s.encode("utf-8")
                    chunks += [b[i:i + 255] for i in range(0, len(b), 255)] or [b""]
                texts.append(" ".join('"%s"' % c.decode("latin-1").replace("\\", "\\\\")
                                      .replace('"', '\\"') for c in chunks))
            reply.answer.append(dns.rrset.from_text_list(q.name, 60, dns.rdataclass.IN,
                                                         dns.rdatatype.TXT, texts))
        return reply.to_wire()


def serve(table, host="127.0.0.1", port=53):
    stub = Stub(table)

    class Udp(socketserver.BaseRequestHandler):
        def handle(self):
            data, sock = self.request
            out = stub.answer(data)
            if out is not None:
                sock.sendto(out, self.client_address)

    class Tcp(socketserver.BaseRequestHandler):
        def handle(self):
            head = self.request.recv(2)
            if len(head) < 2:
                return
            size = int.from_bytes(head, "big")
            data = b""
            while len(data) < size:
                more = self.request.recv(size - len(data))
                if not more:
                    return
                data += more
            out = stub.answer(data)
            if out is not None:
                self.request.sendall(len(out).to_bytes(2, "big") + out)

    class ThreadedUdp(socketserver.ThreadingMixIn, socketserver.UDPServer):
        daemon_threads = True
        allow_reuse_address = True

    class ThreadedTcp(socketserver.ThreadingMixIn, socketserver.TCPServer):
        daemon_threads = True
        allow_reuse_address = True

    for server in (ThreadedUdp((host, port), Udp), ThreadedTcp((host, port), Tcp)):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    return stub


if __name__ == "__main__":
    import json
    import sys
    import time

    serve(json.load(open(sys.argv[1], encoding="utf-8")))
    print("serving", flush=True)
    while True:
        time.sleep(3600)
