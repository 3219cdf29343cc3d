#!/usr/bin/env python3
"""A scripted HTTP(S) origin for the proxy's tests.

Listens on 127.0.0.1 at an ephemeral port and prints "PORT <n>" on stdout once it accepts
connections. The test drives it with one JSON object per line on stdin, and gets one JSON line
back on stdout for each:

  {"cmd": "expect", ...}  one expected request (fields below); answers {"ok": true}
  {"cmd": "report"}       {"requests": [...], "unexpected": [...], "unmet": [...]}, each
                          request {method, path, headers, bodyHex}
  {"cmd": "reset"}        forgets expectations and recorded requests
  {"cmd": "quit"}         exits

Expectation fields: method ("GET"), path (exact request target, query included), times (1;
-1 = any number), status (200), headers ({name: value}), body (text), bodyHex (bytes as
hexadecimal), bodyFile (path) or
bodySize (that many bytes of a fixed pattern), gzip (compress the body and say so), delayMs
(before the status line), chunkSize and chunkDelayMs (send the body slowly), truncateAt (close
the connection after that many body bytes while announcing the full length), framing ("length":
Content-Length of the whole body, the default; "sent": Content-Length of the bytes actually sent,
so a cut body looks complete; "close": no Content-Length, the body ends when the connection
closes), endless (after the body, send the pattern without end until the peer goes away; no
Content-Length).

Misbehaviours are built from these: a cut body (truncateAt), a gzip stream cut half-way (gzip with
truncateAt and framing "sent" or "close"), a stall (delayMs), a trickle (chunkSize, chunkDelayMs),
redirects anywhere (status 3xx and a Location header), 204 or 3xx without Location (status).

Every request that matches no remaining expectation is answered 500 "unexpected request" and
listed under "unexpected": a test that sees an empty list proved that nothing else was asked.
The process exits after --lifetime seconds, or when stdin closes (its test has ended).
"""

import argparse
import gzip
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time

LOCK = threading.Lock()
EXPECTATIONS = []
REQUESTS = []
UNEXPECTED = []


def pattern_bytes(size):
    block = bytes(range(256))
    return (block * (size // 256 + 1))[:size]


def take_expectation(method, path):
    with LOCK:
        for exp in EXPECTATIONS:
            if exp.get("method", "GET") == method and exp.get("path") == path:
                times = exp.get("times", 1)
                if times == 0:
                    continue
                if times > 0:
                    exp["times"] = times - 1
                exp["_hits"] = exp.get("_hits", 0) + 1
                return dict(exp)
    return None


def expectation_body(exp):
    if "bodyFile" in exp:
        with open(exp["bodyFile"], "rb") as f:
            return f.read()
    if "bodySize" in exp:
        return pattern_bytes(int(exp["bodySize"]))
    if "bodyHex" in exp:
        return bytes.fromhex(exp["bodyHex"])
    return exp.get("body", "").encode("latin-1")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        record = {
            "method": self.command,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "bodyHex": body.hex(),
        }
        exp = take_expectation(self.command, self.path)
        with LOCK:
            REQUESTS.append(record)
            if exp is None:
                UNEXPECTED.append(record)
        if exp is None:
            self._reply(500, {}, b"unexpected request\n")
            return
        if exp.get("delayMs"):
            time.sleep(exp["delayMs"] / 1000.0)
        payload = expectation_body(exp)
        headers = dict(exp.get("headers", {}))
        if exp.get("gzip"):
            payload = gzip.compress(payload)
            headers["Content-Encoding"] = "gzip"
        self._reply(int(exp.get("status", 200)), headers, payload,
                    int(exp.get("chunkSize", 0)), exp.get("chunkDelayMs", 0),
                    exp.get("truncateAt"), exp.get("framing", "length"),
                    bool(exp.get("endless", False)))

    def _reply(self, status, headers, payload, chunk_size=0, chunk_delay_ms=0, truncate_at=None,
               framing="length", endless=False):
        if truncate_at is not None:
            sent = payload[:int(truncate_at)]
        else:
            sent = payload
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if endless or framing == "close":
            pass
        elif framing == "sent":
            self.send_header("Content-Length", str(len(sent)))
        else:
            self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        payload = sent
        try:
            if chunk_size > 0:
                for i in range(0, len(payload), chunk_size):
                    self.wfile.write(payload[i:i + chunk_size])
                    self.wfile.flush()
                    time.sleep(chunk_delay_ms / 1000.0)
            else:
                self.wfile.write(payload)
            self.wfile.flush()
            block = pattern_bytes(65536)
            while endless:
                self.wfile.write(block)
        except (BrokenPipeError, ConnectionResetError):
            pass

    do_GET = _handle
    do_POST = _handle
    do_HEAD = _handle
    do_PUT = _handle
    do_DELETE = _handle


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def control_loop(out):
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            msg = json.loads(line)
        except ValueError as e:
            out({"ok": False, "error": str(e)})
            continue
        cmd = msg.pop("cmd", "")
        if cmd == "expect":
            with LOCK:
                EXPECTATIONS.append(msg)
            out({"ok": True})
        elif cmd == "report":
            with LOCK:
                unmet = [{k: v for k, v in e.items() if not k.startswith("_")}
                         for e in EXPECTATIONS if e.get("times", 1) > 0]
                out({"requests": REQUESTS, "unexpected": UNEXPECTED, "unmet": unmet})
        elif cmd == "reset":
            with LOCK:
                EXPECTATIONS.clear()
                REQUESTS.clear()
                UNEXPECTED.clear()
            out({"ok": True})
        elif cmd == "quit":
            out({"ok": True})
            break
        else:
            out({"ok": False, "error": "unknown command " + cmd})
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    out_lock = threading.Lock()

    def out(obj):
        with out_lock:
            sys.stdout.write(json.dumps(obj) + "\n")
            sys.stdout.flush()

    threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(3)).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    control_loop(out)


if __name__ == "__main__":
    main()
