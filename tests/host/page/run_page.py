#!/usr/bin/env python3
"""Runs `moxhost page` against a real web server on 127.0.0.1 and checks what it leaves.

  run_page.py --moxhost PATH --source DIR --out DIR --mode MODE

Modes:
  example       examples/page twice: the DOM's callback log in order (the intro's end once),
                the composited snapshot showing the page and the layer at known points, a
                touch on the layer's box reaching its callback and one beside it reaching the
                page's handler, the page's sound effect in the run's sound, requests off
                127.0.0.1 refused, and the same GL layer, sound and DOM log on both runs
  no-browser    no Chromium to run: exit status 5 and a message saying so
  not-found     a page the server does not have: exit status 6 with the HTTP status
  script-error  a page whose script throws: exit status 7 with the exception and its line
  browser-exit  the browser ends while the host waits on the page: exit status 8
"""

import argparse
import hashlib
import http.server
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import zlib


class Server:
    """A web server on 127.0.0.1 (a port the system picks) serving one folder; it keeps every
    request's client address, path and user agent."""

    def __init__(self, folder):
        self.requests = []
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def do_GET(self):
                server.requests.append(
                    (self.client_address[0], self.path, self.headers.get("User-Agent", "")))
                super().do_GET()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def read_png(path):
    """(width, height, rows of RGB(A) tuples) of an 8-bit, non-interlaced RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG file")
    at = 8
    idat = b""
    width = height = channels = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                fail(path + ": only 8-bit non-interlaced RGB or RGBA is read here")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        previous = line
    return width, height, channels, rows


def peak(samples):
    """The largest magnitude among 32-bit float samples."""
    count = len(samples) // 4
    return max((abs(v) for v in struct.unpack("<%df" % count, samples[:count * 4])), default=0.0)


def pixel(image, x, y):
    width, height, channels, rows = image
    return tuple(rows[y][x * channels:(x + 1) * channels])


def near(actual, expected, tolerance):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


def run(moxhost, args, cwd, env=None, timeout=120):
    result = subprocess.run([moxhost, "page"] + args, cwd=cwd, env=env, capture_output=True,
                            text=True, timeout=timeout)
    return result.returncode, result.stdout, result.stderr


def expect_failure(status, out, err, want_status, pattern):
    if status != want_status:
        fail("exit status %d, not %d\nstdout:\n%s\nstderr:\n%s" % (status, want_status, out, err))
    if not re.search(pattern, err):
        fail("stderr does not match %r:\n%s" % (pattern, err))


def check_example(options):
    source = options.source
    server = Server(os.path.join(source, "examples", "page"))
    try:
        runs = []
        for n in (1, 2):
            out_dir = os.path.join(options.out, "run%d" % n)
            shutil.rmtree(out_dir, ignore_errors=True)
            status, out, err = run(options.moxhost, [
                "--url", server.url("index.html"), "--proxy-ports", "0,0",
                "--content-dir", os.path.join(source, "examples", "layer"),
                "--script", os.path.join(source, "tests", "host", "page", "page.txt"),
                "--audio", os.path.join(out_dir, "sound.wav"), "--out", out_dir],
                cwd=options.out)
            if status != 0:
                fail("moxhost page failed (%d):\n%s\n%s" % (status, out, err))
            runs.append((out_dir, out, err))
    finally:
        server.close()

    logs = []
    for out_dir, out, err in runs:
        lines = out.splitlines()
        log = [line for line in lines if line.startswith("log: ")]
        if len(log) != 1:
            fail("no DOM log printed:\n" + out)
        logs.append(log[0])
        # Both addresses off 127.0.0.1 were refused, and said so.
        if lines.count("blocked") != 2 or "reached" in lines:
            fail("a request off 127.0.0.1 was not refused:\n" + out)
        for address in ("http://example.com/probe", "http://192.0.2.1/probe"):
            if "blocked a request that would leave 127.0.0.1: " + address not in err:
                fail("no report of the refused request to " + address + ":\n" + err)

    entries = logs[0][len("log: "):].split(" | ")
    names = [entry.split(" ")[0] for entry in entries]
    expected = ["created", "stored", "halfway", "intro-end", "box-touched", "page-touch"]
    if names != expected:
        fail("the DOM log shows %s, not %s:\n%s" % (names, expected, logs[0]))
    if entries[0] != "created C:layer.json":
        fail("the synchronous reply of processAnimation is not the project: " + entries[0])
    if '"node":"box"' not in entries[4]:
        fail("the touch on the box did not reach its callback: " + entries[4])
    if entries[5] != "page-touch 100,900":
        fail("the touch beside the layer did not reach the page: " + entries[5])
    if logs[0] != logs[1]:
        fail("the DOM log differs between two runs:\n%s\n%s" % (logs[0], logs[1]))

    layers = []
    for out_dir, _, _ in runs:
        with open(os.path.join(out_dir, "intro-layer.png"), "rb") as f:
            layers.append(hashlib.sha256(f.read()).hexdigest())
    if layers[0] != layers[1]:
        fail("the GL layer differs between two runs of the same page")

    # The page's sound effect was played: the run's sound is not silent, and the same twice.
    sounds = []
    for out_dir, _, _ in runs:
        with open(os.path.join(out_dir, "sound.wav"), "rb") as f:
            sounds.append(f.read())
    if sounds[0] != sounds[1]:
        fail("the sound differs between two runs of the same page")
    data = sounds[0].find(b"data")
    if data < 0 or peak(sounds[0][data + 8:]) < 0.05:
        fail("the page's sound effect is not in the run's sound")

    picture = read_png(os.path.join(runs[0][0], "intro.png"))
    layer = read_png(os.path.join(runs[0][0], "intro-layer.png"))
    if picture[:2] != (640, 960) or layer[:2] != (640, 960):
        fail("the snapshots are not 640x960")
    # The page's own content: its yellow heading, its green pad, its blue body.
    for where, colour in (((600, 20), (240, 192, 32)), ((100, 900), (48, 160, 80)),
                          ((600, 600), (28, 63, 140))):
        if not near(pixel(picture, *where)[:3], colour, 8):
            fail("the page's content at %s is %s, not %s" % (where, pixel(picture, *where), colour))
        if pixel(layer, *where)[3] != 0:
            fail("the layer covers the page at %s" % (where,))
    # The layer's box over the page: opaque in the layer and the same colour in the picture.
    box = pixel(layer, 480, 260)
    if box[3] != 255 or not near(pixel(picture, 480, 260)[:3], box[:3], 1):
        fail("the layer's box is not over the page at (480, 260): layer %s, picture %s" %
             (box, pixel(picture, 480, 260)))
    if near(box[:3], (28, 63, 140), 30):
        fail("the layer's box looks like the page's background: %s" % (box,))

    # The page and its scripts came through the proxy, which alone talked to the server.
    paths = [path for _, path, _ in server.requests]
    if "/index.html" not in paths:
        fail("the server never served the page: %s" % server.requests)
    for client, path, agent in server.requests:
        if client != "127.0.0.1" or "Chrome" in agent:
            fail("the server was reached other than through the proxy: %s %s %s" %
                 (client, path, agent))


def check_no_browser(options):
    env = dict(os.environ, MOX_CHROMIUM=os.path.join(options.out, "no-such-browser"))
    status, out, err = run(options.moxhost, ["--url", "http://127.0.0.1:9/index.html",
                                             "--proxy-ports", "0,0", "--out", options.out],
                           cwd=options.out, env=env)
    expect_failure(status, out, err, 5, r"no Chromium found")


def run_served_page(options, folder, page):
    """moxhost page on page, served from folder (below the source tree), through proxies on
    free ports; (status, stdout, stderr) once the server is closed."""
    server = Server(os.path.join(options.source, *folder))
    try:
        return run(options.moxhost, ["--url", server.url(page), "--proxy-ports", "0,0",
                                     "--out", options.out], cwd=options.out)
    finally:
        server.close()


def check_not_found(options):
    status, out, err = run_served_page(options, ["examples", "page"], "missing.html")
    expect_failure(status, out, err, 6, r"the page failed to load: HTTP 404 through the proxy")


def check_script_error(options):
    status, out, err = run_served_page(options, ["tests", "host", "page"], "script_error.html")
    expect_failure(status, out, err, 7,
                   r"script error in the page: Error: the page broke on purpose \([^)]*:6:\d+\)")


def check_browser_exit(options):
    server = Server(os.path.join(options.source, "examples", "page"))
    try:
        process = subprocess.Popen(
            [options.moxhost, "page", "--url", server.url("index.html"), "--proxy-ports", "0,0",
             "--content-dir", os.path.join(options.source, "examples", "layer"),
             "--script", os.path.join(options.source, "tests", "host", "page", "hold.txt"),
             "--out", options.out], cwd=options.out, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        err_lines = []
        browser = []

        def read_err():
            for line in process.stderr:
                err_lines.append(line)
                found = re.search(r"started .* \(pid (\d+)\)", line)
                if found:
                    browser.append(int(found.group(1)))

        reader = threading.Thread(target=read_err, daemon=True)
        reader.start()
        for line in process.stdout:
            if line.strip() == "loaded":
                break
        if not browser:
            process.kill()
            fail("the browser's process id was not logged")
        # The browser this run started, by its id.
        os.kill(browser[0], signal.SIGKILL)
        out = process.stdout.read()
        status = process.wait(timeout=60)
        reader.join(timeout=10)
    finally:
        server.close()
    expect_failure(status, out, "".join(err_lines), 8, r"the browser exited")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--moxhost", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--mode", required=True,
                        choices=["example", "no-browser", "not-found", "script-error",
                                 "browser-exit"])
    options = parser.parse_args()
    shutil.rmtree(options.out, ignore_errors=True)
    os.makedirs(options.out)
    {"example": check_example, "no-browser": check_no_browser, "not-found": check_not_found,
     "script-error": check_script_error, "browser-exit": check_browser_exit}[options.mode](options)
    print("ok")


if __name__ == "__main__":
    main()
