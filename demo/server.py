#!/usr/bin/env python3
"""The Telora demo service: a small stand-in for the service's web application.

Serves the pages under demo/site/ and a few dynamic routes (login, cookies, downloads, the
Flash installer routes and the test hooks under /__). Pages report what they do to /__event;
tests read the reports back from /__events and the requested paths from /__log.

With --channels it also sends the demo TV channels (demo/channels.py) while it runs; "/join"
hands out each channel's stream, and the first channel's for names it does not know.

Usage: python3 demo/server.py [--host 127.0.0.1] [--port N] [--port-file PATH] [--quiet]
                              [--channels]
"""

import argparse
import email.utils
import html
import io
import json
import os
import re
import signal
import socket
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import channels  # noqa: E402  (lies beside this file)

SITE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site")

# Paths served from SITE_DIR; everything under /static/ is served too.
PAGES = {
    "/": "index.html",
    "/wdp": "wdp.html",
    "/wdp/login": "login.html",
    "/windows": "windows.html",
    "/windows/child": "child.html",
    "/downloads": "downloads.html",
    "/player": "player.html",
}

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "application/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".svg": "image/svg+xml",
}

# Test hooks that are not themselves recorded in /__log.
CONTROL_PATHS = {"/__event", "/__events", "/__log", "/__reset", "/__hook", "/__hook/take",
                 "/__tserver", "/__tserver/requests", "/__tserver/sessions", "/__page"}

# The stream-session server: the ticket it authorizes by default and the streams it hands out
# (the channel table is in demo/channels.py; unknown channel names get the first channel).
DEMO_TICKET = "demo-ticket"
DEMO_REFRESH_INTERVAL = 60000
SESSION_ROUTES = ("join", "start", "refresh", "quit")
# Scripted replies with any of these are sent by send_faulty_session_reply.
SESSION_FAULTS = ("framing", "cut_by_reset", "endless", "trickle_ms", "location", "encoding",
                  "head_bytes", "endless_header")

# Forms up to this size are read; scripted session replies can be a few hundred KiB.
MAX_FORM_BYTES = 4 * 1024 * 1024

USER_NAME = re.compile(r"[A-Za-z0-9_.@-]{1,64}")
INSTALLER_NAME = re.compile(r"[A-Za-z0-9_-]{1,32}")
EXIT_CODE = re.compile(r"[0-9]{1,3}")

# Fault modes of the stream-session server: how long an endless reply goes on at most, and the
# filler it repeats (spaces: the JSON text stays open).
ENDLESS_SECONDS = 30
ENDLESS_CHUNK = b" " * 16384
TRICKLE_PARTS = 8

SLOW_PARTS = 6
SLOW_PAUSE = 0.25  # seconds between parts: about 1.5 s per slow download


def make_pdf():
    """A small, valid one-page PDF, the same bytes on every run."""
    text = b"BT /F1 24 Tf 72 720 Td (Telora demo report) Tj ET"
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


REPORT_PDF = make_pdf()
BINARY_BLOCK = bytes(range(256)) * 40  # 10240 bytes of a recognisable pattern


def installer_script(name, code):
    # Like real installers it asks the system what it runs on, by the command's name.
    return ('#!/bin/sh\necho "installer %s ran on $(uname -s)"\nexit %d\n'
            % (name, code)).encode()


def html_page(title, body):
    return ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>%s</title>\n<link rel=\"stylesheet\" href=\"/static/demo.css\">\n"
            "</head>\n<body>\n%s\n<script src=\"/static/jq.js\"></script>\n"
            "<script src=\"/static/demo.js\"></script>\n</body>\n</html>\n"
            % (title, body)).encode()


class DemoState:
    """What the pages reported and which paths were asked for, kept in memory."""

    def __init__(self):
        self.lock = threading.Lock()
        self.events = []
        self.paths = []
        self.hooks = {}  # page path -> scripts queued for its next loads
        self.lab_pages = {}  # name -> HTML of a page that a test wrote, served at /lab/<name>

    def add_event(self, name, page, detail):
        with self.lock:
            self.events.append({"name": name, "page": page, "t": round(time.time(), 3),
                                "detail": detail})

    def add_path(self, path):
        with self.lock:
            self.paths.append(path)

    def snapshot(self):
        with self.lock:
            return list(self.events), list(self.paths)

    def reset(self):
        with self.lock:
            self.events.clear()
            self.paths.clear()
            self.hooks.clear()
            self.lab_pages.clear()

    def queue_hook(self, page, script):
        with self.lock:
            self.hooks.setdefault(page, []).append(script)

    def take_hook(self, page):
        with self.lock:
            queued = self.hooks.get(page)
            return queued.pop(0) if queued else ""

    def set_lab_page(self, name, html):
        with self.lock:
            self.lab_pages[name] = html

    def lab_page(self, name):
        with self.lock:
            return self.lab_pages.get(name)


class SessionServer:
    """The stream-session server's memory: the replies tests scripted for the next requests
    of each route, and every request line received, in order."""

    def __init__(self):
        self.lock = threading.Lock()
        self.scripted = {route: [] for route in SESSION_ROUTES}
        self.requests = []
        self.in_flight = {route: 0 for route in SESSION_ROUTES}
        self.sessions = 0
        # Sessions handed out by default join replies and the session ids of quit requests,
        # since the last reset.
        self.opened = []
        self.quit = []
        self.compressed = {}

    def script(self, route, reply, times):
        with self.lock:
            self.scripted[route].extend([reply] * times)

    def next_reply(self, route):
        with self.lock:
            queue = self.scripted[route]
            return queue.pop(0) if queue else None

    def arrive(self, route, line, host, accept_encoding=None, session_id=None):
        """Records a request; returns its record, which the reply's byte count goes into."""
        with self.lock:
            self.in_flight[route] += 1
            record = {"line": line, "host": host, "t": round(time.time(), 3),
                      "in_flight": self.in_flight[route], "sent": 0,
                      "accept_encoding": accept_encoding}
            self.requests.append(record)
            if route == "quit":
                self.quit.append(session_id)
            return record

    def leave(self, route):
        with self.lock:
            self.in_flight[route] -= 1

    def count_sent(self, record, size):
        with self.lock:
            record["sent"] += size

    def new_session_id(self):
        with self.lock:
            self.sessions += 1
            session_id = "demo-session-%d" % self.sessions
            self.opened.append(session_id)
            return session_id

    def session_counts(self):
        with self.lock:
            return {"joins": sum(1 for r in self.requests if r["line"].startswith("GET /join?")),
                    "quits": len(self.quit), "opened": list(self.opened),
                    "quit": list(self.quit), "in_flight": sum(self.in_flight.values())}

    def gzip(self, body, pad):
        """The body and `pad` spaces gzip-compressed, made once for each pair: pads of up to
        100 MB shrink to a few hundred KiB, a compression bomb."""
        key = (body, pad)
        with self.lock:
            if key in self.compressed:
                return self.compressed[key]
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        parts = [compressor.compress(body)]
        spaces = b" " * (1 << 20)
        for start in range(0, pad, len(spaces)):
            parts.append(compressor.compress(spaces[:min(len(spaces), pad - start)]))
        parts.append(compressor.flush())
        compressed = b"".join(parts)
        with self.lock:
            self.compressed[key] = compressed
        return compressed

    def snapshot(self):
        with self.lock:
            return [dict(record) for record in self.requests]

    def reset(self):
        with self.lock:
            for queue in self.scripted.values():
                queue.clear()
            self.requests.clear()
            self.opened.clear()
            self.quit.clear()


class BadRequest(Exception):
    pass


class DemoHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TeloraDemo/1.0"
    timeout = 60  # idle keep-alive connections end after a minute

    # ---- plumbing ----------------------------------------------------------------

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def dispatch(self):
        url = urlsplit(self.path)
        self.route_path = url.path
        self.query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        if url.path not in CONTROL_PATHS:
            self.server.state.add_path(self.path)
        route = ROUTES.get(url.path)
        try:
            self.form = self.read_form() if self.command == "POST" else {}
            if route is not None:
                route(self)
            elif url.path.startswith("/lab/"):
                self.send_lab_page(url.path[len("/lab/"):])
            elif url.path.startswith("/flash/named/"):
                self.flash_installer(unquote(url.path[len("/flash/named/"):]))
            elif url.path in PAGES:
                self.send_file(os.path.join(SITE_DIR, PAGES[url.path]))
            elif url.path.startswith("/static/"):
                self.send_static(url.path[len("/static/"):])
            else:
                self.send_body(404, "text/html; charset=utf-8",
                               html_page("Not found", "<h1>Not found</h1>"))
        except BadRequest as error:
            self.close_connection = True  # a rejected body may be left unread
            self.send_body(400, "text/plain; charset=utf-8", (str(error) + "\n").encode())
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def log_request(self, code="-", size="-"):
        if not self.server.quiet:
            sys.stderr.write("demo: %s %s %s\n" % (self.command, self.path, code))

    def log_message(self, format, *args):
        if not self.server.quiet:
            sys.stderr.write("demo: %s\n" % (format % args))

    def send_body(self, status, content_type, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, value):
        self.send_body(200, "application/json", json.dumps(value).encode())

    def send_file(self, path):
        try:
            with open(path, "rb") as f:
                body = f.read()
        except OSError:
            self.send_body(404, "text/plain; charset=utf-8", b"not found\n")
            return
        content_type = CONTENT_TYPES.get(os.path.splitext(path)[1], "application/octet-stream")
        self.send_body(200, content_type, body)

    def send_static(self, relative):
        root = os.path.join(SITE_DIR, "static")
        path = os.path.realpath(os.path.join(root, relative))
        if not path.startswith(os.path.realpath(root) + os.sep):
            self.send_body(404, "text/plain; charset=utf-8", b"not found\n")
            return
        self.send_file(path)

    def send_slowly_unsized(self, content_type, body, chunked):
        """Sends body in parts over about 1.5 s without a Content-Length: chunked, or
        framed by closing the connection."""
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-store")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        step = max(1, -(-len(body) // SLOW_PARTS))
        for start in range(0, len(body), step):
            part = body[start:start + step]
            if chunked:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            else:
                self.wfile.write(part)
            self.wfile.flush()
            time.sleep(SLOW_PAUSE)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")

    def send_truncated(self, content_type, announced, sent):
        """Announces `announced` bytes, sends only `sent` and closes the connection."""
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(sent)
        self.wfile.flush()
        self.close_connection = True

    def exit_code_param(self):
        text = self.query.get("code", "0")
        if not EXIT_CODE.fullmatch(text) or int(text) > 255:
            raise BadRequest("bad code: expected an integer from 0 to 255")
        return int(text)

    def installer_name_param(self):
        name = self.query.get("name", "flash")
        if not INSTALLER_NAME.fullmatch(name):
            raise BadRequest("bad name: expected 1 to 32 of A-Z a-z 0-9 _ -")
        return name

    # ---- test hooks --------------------------------------------------------------

    def event(self):
        detail = {k: v for k, v in self.query.items() if k not in ("name", "page")}
        self.server.state.add_event(self.query.get("name", ""), self.query.get("page", ""),
                                    detail)
        self.send_body(200, "text/plain; charset=utf-8", b"ok\n")

    def events(self):
        self.send_json(self.server.state.snapshot()[0])

    def path_log(self):
        self.send_json(self.server.state.snapshot()[1])

    def reset(self):
        self.server.state.reset()
        self.server.sessions.reset()
        self.send_body(200, "text/plain; charset=utf-8", b"reset\n")

    def hook(self):
        params = dict(self.query)
        params.update(self.form)
        page = params.get("page", "")
        if not page.startswith("/"):
            raise BadRequest("page must be a path")
        self.server.state.queue_hook(page, params.get("js", ""))
        self.send_body(200, "text/plain; charset=utf-8", b"queued\n")

    def take_hook(self):
        script = self.server.state.take_hook(self.query.get("page", ""))
        self.send_body(200, "application/javascript; charset=utf-8", script.encode())

    def store_lab_page(self):
        # Tests write pages of their own (POST name=...&html=...), served at /lab/<name>.
        name = self.form.get("name", "")
        if not re.fullmatch(r"[A-Za-z0-9_-]{1,64}", name):
            raise BadRequest("name must be a short word")
        self.server.state.set_lab_page(name, self.form.get("html", ""))
        self.send_body(200, "text/plain; charset=utf-8", b"stored\n")

    def send_lab_page(self, name):
        html = self.server.state.lab_page(name)
        if html is None:
            self.send_body(404, "text/plain; charset=utf-8", b"no such page\n")
        else:
            self.send_body(200, "text/html; charset=utf-8", html.encode())

    def drop(self):
        # No status line, nothing: the client sees the connection close.
        self.close_connection = True

    def redirect(self):
        # Tests send the client elsewhere with a 302 from the service (?to=<absolute URL>).
        target = self.query.get("to", "")
        if not re.fullmatch(r"https?://[^\s]{1,2000}", target):
            raise BadRequest("to must be an http or https address")
        self.send_body(302, "text/plain; charset=utf-8", b"found\n", (("Location", target),))

    # ---- stream-session server ---------------------------------------------------

    def default_session_reply(self, route):
        authorized = self.query.get("ticket_id") == DEMO_TICKET
        if route == "join":
            if not authorized:
                return {"authorized": "NO"}
            return {"authorized": "YES",
                    "channel_session_id": self.server.sessions.new_session_id(),
                    "stream_url": channels.stream_url(self.query.get("channel", "")),
                    "refresh_interval": DEMO_REFRESH_INTERVAL}
        if route == "refresh":
            return {"authorized": "YES" if authorized else "NO",
                    "refresh_interval": DEMO_REFRESH_INTERVAL}
        return {"ok": True}

    def session_request(self):
        route = self.route_path[1:]
        record = self.server.sessions.arrive(route, self.requestline,
                                             self.headers.get("Host", ""),
                                             self.headers.get("Accept-Encoding"),
                                             self.query.get("channel_session_id"))
        try:
            self.answer_session_request(route, record)
        finally:
            self.server.sessions.leave(route)

    def answer_session_request(self, route, record):
        reply = self.server.sessions.next_reply(route) or {}
        if "body" not in reply:
            reply = dict(reply, body=json.dumps(self.default_session_reply(route)))
        if reply.get("delay_ms"):
            time.sleep(reply["delay_ms"] / 1000.0)
        if reply.get("close"):
            self.close_connection = True  # no answer at all
            return
        body = reply.get("body", "")
        body = body if isinstance(body, bytes) else body.encode("utf-8")
        if reply.get("encoding") == "gzip":
            body = self.server.sessions.gzip(body, reply.get("pad", 0))
        else:
            body += b" " * reply.get("pad", 0)
        if reply.get("truncate"):
            # The status line and part of the body, then the connection closes.
            self.send_truncated("application/json", len(body) + 100, body[:len(body) // 2])
            return
        if any(reply.get(key) for key in SESSION_FAULTS):
            self.send_faulty_session_reply(reply, body, record)
            return
        self.send_body(reply.get("status", 200), "application/json", body)
        self.server.sessions.count_sent(record, len(body))

    def send_faulty_session_reply(self, reply, body, record):
        """A reply as a broken or hostile server sends it: framed by length, chunks or the
        connection's end; trickled; reset in the middle; or never ending."""
        framing = reply.get("framing") or "length"
        headers = [("Content-Type", "application/json")]
        if reply.get("location"):
            headers.append(("Location", reply["location"]))
        if reply.get("encoding"):
            headers.append(("Content-Encoding", reply["encoding"]))
        if framing == "chunked":
            headers.append(("Transfer-Encoding", "chunked"))
        elif framing == "close":
            headers.append(("Connection", "close"))
            self.close_connection = True
        elif not reply.get("endless"):
            headers.append(("Content-Length", str(len(body))))
        if reply.get("head_bytes") or reply.get("endless_header"):
            if not self.send_raw_head(reply, headers, record):
                return
        else:
            self.send_response(reply.get("status", 200))
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
        if reply.get("cut_by_reset"):
            body = body[:len(body) // 2]
        pause = reply.get("trickle_ms", 0) / 1000.0
        step = max(1, -(-len(body) // TRICKLE_PARTS)) if pause else max(1, len(body))
        for start in range(0, len(body), step):
            self.write_part(body[start:start + step], framing, record)
            time.sleep(pause)
        if reply.get("cut_by_reset"):
            self.reset_connection()
            return
        if reply.get("endless"):
            self.send_endlessly(framing, pause, record)
            return
        if framing == "chunked":
            self.wfile.write(b"0\r\n\r\n")

    def send_raw_head(self, reply, headers, record):
        """The status line and headers written as they are: made exactly head_bytes long
        (through the empty line that ends them) by a filler header, or with a header line
        that never ends (endless_header). Returns whether a body may follow."""
        status = reply.get("status", 200)
        head = b"HTTP/1.1 %d %s\r\n" % (status, self.responses.get(status, ("",))[0].encode())
        head += b"".join(b"%s: %s\r\n" % (n.encode(), v.encode()) for n, v in headers)
        if reply.get("endless_header"):
            self.wfile.write(head + b"X-Filler: ")
            self.send_endlessly("close", reply.get("trickle_ms", 0) / 1000.0, record)
            return False
        filler = reply["head_bytes"] - len(head) - len(b"X-Filler: \r\n\r\n")
        if filler >= 0:
            head += b"X-Filler: " + b"f" * filler + b"\r\n"
        self.wfile.write(head + b"\r\n")
        return True

    def write_part(self, part, framing, record):
        if framing == "chunked":
            self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
        else:
            self.wfile.write(part)
        self.wfile.flush()
        self.server.sessions.count_sent(record, len(part))

    def send_endlessly(self, framing, pause, record):
        """Filler until the client goes away, or for ENDLESS_SECONDS at most."""
        self.close_connection = True
        end = time.monotonic() + ENDLESS_SECONDS
        while time.monotonic() < end:
            self.write_part(ENDLESS_CHUNK, framing, record)
            if pause:
                time.sleep(pause)

    def reset_connection(self):
        """Ends the connection with a reset (RST) instead of an orderly close."""
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        # Every reference to the socket has to go for the close to happen now, before the
        # server's own shutdown would send an orderly FIN first.
        self.wfile.close()
        self.rfile.close()
        self.connection.close()
        self.wfile = io.BytesIO()

    def script_session(self):
        """Scripts the replies to the next requests of one route, or resets the session server.
        Parameters (query or form): route, body (sent as it is) or body_hex (its bytes in
        hex), status, delay_ms, times,
        close=1 (close without answering) or truncate=1 (close in the middle of the body);
        pad (that many spaces after the body); encoding (a Content-Encoding header; gzip also
        compresses the body with its pad); head_bytes (the head made this long by a filler
        header), endless_header=1 (a header line that never ends); framing (length, chunked or close: the end of
        the connection), trickle_ms (the body in parts, this pause after each), cut_by_reset=1
        (a connection reset after half the body), endless=1 (filler after the body until the client goes
        away), location (a Location header); or reset=1."""
        params = dict(self.query)
        params.update(self.form)
        if params.get("reset") == "1":
            self.server.sessions.reset()
            self.send_body(200, "text/plain; charset=utf-8", b"reset\n")
            return
        route = params.get("route", "")
        if route not in SESSION_ROUTES:
            raise BadRequest("bad route: expected one of " + ", ".join(SESSION_ROUTES))
        try:
            reply = {"status": int(params.get("status", "200")),
                     "delay_ms": int(params.get("delay_ms", "0")),
                     "close": params.get("close") == "1",
                     "truncate": params.get("truncate") == "1",
                     "pad": int(params.get("pad", "0")),
                     "framing": params.get("framing", ""),
                     "trickle_ms": int(params.get("trickle_ms", "0")),
                     "cut_by_reset": params.get("cut_by_reset") == "1",
                     "endless": params.get("endless") == "1",
                     "location": params.get("location", ""),
                     "encoding": params.get("encoding", ""),
                     "head_bytes": int(params.get("head_bytes", "0")),
                     "endless_header": params.get("endless_header") == "1"}
            times = int(params.get("times", "1"))
        except ValueError:
            raise BadRequest("bad number: status, delay_ms, times, pad, trickle_ms and "
                             "head_bytes are integers")
        if (not 100 <= reply["status"] <= 599 or reply["delay_ms"] < 0 or times < 1 or
                not 0 <= reply["pad"] <= 100000000 or reply["trickle_ms"] < 0 or
                reply["framing"] not in ("", "length", "chunked", "close") or
                not 0 <= reply["head_bytes"] <= 1000000):
            raise BadRequest("out of range: status 100-599, delay_ms >= 0, times >= 1, "
                             "pad 0-100000000, trickle_ms >= 0, framing length, chunked or "
                             "close, head_bytes 0-1000000")
        if "body" in params:
            reply["body"] = params["body"]
        if "body_hex" in params:
            try:
                reply["body"] = bytes.fromhex(params["body_hex"])
            except ValueError:
                raise BadRequest("bad body_hex: expected pairs of hex digits")
        self.server.sessions.script(route, reply, times)
        self.send_body(200, "text/plain; charset=utf-8", b"ok\n")

    def session_requests(self):
        self.send_json(self.server.sessions.snapshot())

    def session_counts(self):
        """Joins and quits since the last reset: their numbers, the session ids default join
        replies handed out, and the ids quit requests named."""
        self.send_json(self.server.sessions.session_counts())

    # ---- login and cookies -------------------------------------------------------

    def read_form(self):
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            raise BadRequest("bad Content-Length")
        if length < 0 or length > MAX_FORM_BYTES:
            raise BadRequest("form too large")
        raw = self.rfile.read(length) if length else b""
        return {k: v[0] for k, v in
                parse_qs(raw.decode("utf-8", "replace"), keep_blank_values=True).items()}

    def login(self):
        if self.command != "POST":
            self.send_file(os.path.join(SITE_DIR, PAGES["/wdp/login"]))
            return
        user = self.form.get("user", "")
        if not USER_NAME.fullmatch(user):
            self.send_body(400, "text/html; charset=utf-8", html_page(
                "Telora Login",
                "<h1>Sign-in failed</h1><p id=\"error\">The user name must be 1 to 64 "
                "letters, digits or . _ @ -.</p><p><a href=\"/wdp/login\">Back</a></p>"))
            return
        expires = email.utils.formatdate(time.time() + 365 * 86400, usegmt=True)
        self.send_body(303, "text/plain; charset=utf-8", b"signed in\n", headers=(
            ("Location", "/wdp"),
            ("Set-Cookie", "demo_user=%s; Path=/" % user),
            ("Set-Cookie", "demo_signed_in=yes; Expires=%s; Path=/" % expires),
        ))

    def set_cookies(self):
        expires = email.utils.formatdate(time.time() + 365 * 86400, usegmt=True)
        body = html_page("Telora Cookies", (
            "<h1>Cookies set</h1>\n<p>persist=p1 (persistent, one year) and "
            "session=s1 (session only).</p>\n<p>The browser now sends: "
            "<code id=\"cookies\"></code></p>\n<p><a href=\"/cookies/show\">What the server "
            "receives</a> | <a href=\"/wdp\">Back</a></p>\n<script>document.getElementById("
            "'cookies').textContent = document.cookie;</script>"))
        self.send_body(200, "text/html; charset=utf-8", body, headers=(
            ("Set-Cookie", "persist=p1; Expires=%s; Path=/" % expires),
            ("Set-Cookie", "session=s1; Path=/"),
        ))

    def show_cookies(self):
        self.send_json({"cookie": self.headers.get("Cookie", "")})

    # ---- TV channels ---------------------------------------------------------------

    def channel_table(self):
        """The channels a viewer can choose from, in the order the service lists them."""
        self.send_json([{"name": name, "title": channels.title(name),
                         "stream_url": channels.stream_url(name)}
                        for name in channels.CHANNELS])

    # ---- downloads ---------------------------------------------------------------

    def report_pdf(self):
        self.send_body(200, "application/pdf", REPORT_PDF)

    def unknown_size_bin(self):
        self.send_slowly_unsized("application/octet-stream", BINARY_BLOCK * 3, chunked=False)

    def broken_bin(self):
        self.send_truncated("application/octet-stream", 200000, BINARY_BLOCK[:10000])

    def error_bin(self):
        self.send_body(500, "application/octet-stream", b"server error\n" + BINARY_BLOCK[:256])

    def offer_downloads(self):
        """A page that offers each "href" in turn as a download (<a download>), the way a
        script clicking such links does, half a second apart."""
        targets = parse_qs(urlsplit(self.path).query).get("href", [])
        links = "\n".join('<a class="offer" download href="%s">%s</a>'
                          % (html.escape(t, quote=True), html.escape(t)) for t in targets)
        body = html_page("Telora Offers", (
            "<h1>Offers</h1>\n%s\n<script>\n"
            "window.addEventListener('load', function () {\n"
            "    var links = document.querySelectorAll('a.offer');\n"
            "    for (var i = 0; i < links.length; ++i) {\n"
            "        setTimeout(function (link) { link.click(); }, 500 * i, links[i]);\n"
            "    }\n"
            "});\n</script>" % links))
        self.send_body(200, "text/html; charset=utf-8", body)

    # ---- Flash installer ---------------------------------------------------------

    def auto_navigate_page(self, title, target):
        body = html_page(title, (
            "<h1>%s</h1>\n<p>Your download starts in a moment. If it does not, "
            "<a id=\"download\" href=\"%s\">download it here</a>.</p>\n"
            "<script>window.addEventListener('load', function () { "
            "window.location.href = '%s'; });</script>" % (title, target, target)))
        self.send_body(200, "text/html; charset=utf-8", body)

    def flash_get_player(self):
        code = self.exit_code_param()
        self.auto_navigate_page("Get Flash Player", "/flash/installer.sh?code=%d" % code)

    def flash_two(self):
        code = self.exit_code_param()
        first = "/flash/installer.sh?code=%d&name=first" % code
        second = "/flash/installer.sh?code=%d&name=second" % code
        body = html_page("Get Flash Player", (
            "<h1>Get Flash Player</h1>\n<p>This page offers two downloads.</p>\n"
            "<div id=\"frames\"></div>\n<script>\n"
            "function offer(url) {\n"
            "    var frame = document.createElement('iframe');\n"
            "    frame.style.display = 'none';\n"
            "    frame.src = url;\n"
            "    document.getElementById('frames').appendChild(frame);\n"
            "}\n"
            "window.addEventListener('load', function () {\n"
            "    offer('%s');\n"
            "    setTimeout(function () { offer('%s'); }, 500);\n"
            "});\n</script>" % (first, second)))
        self.send_body(200, "text/html; charset=utf-8", body)

    def flash_installer(self, name=None):
        code = self.exit_code_param()
        if name is None:
            name = self.installer_name_param()
        self.send_body(200, "application/octet-stream",
                       installer_script(re.sub(r"[^A-Za-z0-9_.-]", "_", name), code))

    def flash_unknown_size(self):
        code = self.exit_code_param()
        name = self.installer_name_param()
        self.send_slowly_unsized("application/octet-stream", installer_script(name, code),
                                 chunked=True)

    def flash_broken(self):
        script = installer_script("broken", 0)
        self.send_truncated("application/octet-stream", len(script) + 100000, script[:20])

    def flash_error(self):
        self.send_body(500, "application/octet-stream", b"#!/bin/sh\necho error\nexit 1\n")

    def flash_stalled(self):
        """Sends the start of an installer, then nothing until the client goes away."""
        script = installer_script("stalled", 0)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(script)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(script[:10])
        self.wfile.flush()
        self.close_connection = True
        time.sleep(30)

    def flash_page_stalled(self):
        self.auto_navigate_page("Get Flash Player", "/flash/stalled.sh")

    def flash_page_broken(self):
        self.auto_navigate_page("Get Flash Player", "/flash/broken.sh")

    def flash_page_error(self):
        self.auto_navigate_page("Get Flash Player", "/flash/error.sh")

    def flash_page_unknown_size(self):
        code = self.exit_code_param()
        self.auto_navigate_page("Get Flash Player", "/flash/unknown-size.sh?code=%d" % code)


ROUTES = {
    "/__event": DemoHandler.event,
    "/__events": DemoHandler.events,
    "/__log": DemoHandler.path_log,
    "/__reset": DemoHandler.reset,
    "/__drop": DemoHandler.drop,
    "/__redirect": DemoHandler.redirect,
    "/__hook": DemoHandler.hook,
    "/__hook/take": DemoHandler.take_hook,
    "/__page": DemoHandler.store_lab_page,
    "/__tserver": DemoHandler.script_session,
    "/__tserver/requests": DemoHandler.session_requests,
    "/__tserver/sessions": DemoHandler.session_counts,
    "/channels": DemoHandler.channel_table,
    "/join": DemoHandler.session_request,
    "/start": DemoHandler.session_request,
    "/refresh": DemoHandler.session_request,
    "/quit": DemoHandler.session_request,
    "/wdp/login": DemoHandler.login,
    "/cookies/set": DemoHandler.set_cookies,
    "/cookies/show": DemoHandler.show_cookies,
    "/files/report.pdf": DemoHandler.report_pdf,
    "/files/unknown-size.bin": DemoHandler.unknown_size_bin,
    "/files/broken.bin": DemoHandler.broken_bin,
    "/files/error.bin": DemoHandler.error_bin,
    "/downloads/offer": DemoHandler.offer_downloads,
    "/flash/go/getflashplayer": DemoHandler.flash_get_player,
    "/flash/two": DemoHandler.flash_two,
    "/flash/installer.sh": DemoHandler.flash_installer,
    "/flash/unknown-size.sh": DemoHandler.flash_unknown_size,
    "/flash/broken.sh": DemoHandler.flash_broken,
    "/flash/error.sh": DemoHandler.flash_error,
    "/flash/stalled.sh": DemoHandler.flash_stalled,
    "/flash/page-stalled": DemoHandler.flash_page_stalled,
    "/flash/page-broken": DemoHandler.flash_page_broken,
    "/flash/page-error": DemoHandler.flash_page_error,
    "/flash/page-unknown-size": DemoHandler.flash_page_unknown_size,
}


class DemoServer(ThreadingHTTPServer):
    daemon_threads = True  # open keep-alive connections must not hold up the exit

    def __init__(self, address, quiet):
        super().__init__(address, DemoHandler)
        self.state = DemoState()
        self.sessions = SessionServer()
        self.quiet = quiet


def write_port_file(path, port):
    directory = os.path.dirname(os.path.abspath(path))
    temporary = os.path.join(directory, ".%s.%d.tmp" % (os.path.basename(path), os.getpid()))
    with open(temporary, "w") as f:
        f.write("%d\n" % port)
    os.replace(temporary, path)


def stop(signum, frame):
    """Ends serve_forever once. Later requests (scripts/demo sends one more when it exits
    itself) must not break off the senders' shutdown halfway."""
    if stop.requested:
        return
    stop.requested = True
    raise KeyboardInterrupt


stop.requested = False


def stop_when_orphaned(server):
    """Ends the server once the process that started it is gone (tests that exit early)."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        server.shutdown()

    threading.Thread(target=watch, daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description="The Telora demo service.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="write the bound port number to this file")
    parser.add_argument("--quiet", action="store_true", help="do not log requests")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="stop when the starting process ends")
    parser.add_argument("--channels", action="store_true",
                        help="send the demo TV channels with ffmpeg while serving")
    args = parser.parse_args()

    server = DemoServer((args.host, args.port), args.quiet)
    port = server.server_address[1]
    if args.port_file:
        write_port_file(args.port_file, port)
    print("demo: serving on http://%s:%d" % (args.host, port), flush=True)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if args.exit_with_parent:
        stop_when_orphaned(server)
    senders = channels.ChannelSenders()
    if args.channels and senders.start():
        for name in channels.CHANNELS:
            print("demo: channel %s at %s" % (name, channels.stream_url(name)), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        # From here on a request to stop is ignored outright: Python puts the default action
        # back for its own handlers as it exits, and a late SIGTERM would then kill it.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        senders.stop()
        server.server_close()
    try:
        print("demo: stopped", flush=True)
    except BrokenPipeError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
