#!/usr/bin/python3
"""A stand-in for one outside picture service, over HTTPS on a loopback address.

Serves the files below --root by path, and a few answers made on purpose:
  /redirect/N/REST      302 to /redirect/(N-1)/REST, and at 0 to /REST
  /to?url=URL           302 to URL
  /big                  a 40 MiB body
  /lie                  says Content-Length 1000 and sends 900 bytes
  /gzip/REST            the file REST gzip-compressed, with Content-Encoding
  /status/CODE          that status; ?answer=1 adds X-Tarn-Answer, ?retry=S adds Retry-After
  /seq/KEY/C1,C2,...    the n-th request of KEY answers Cn (the last one repeats); 200 serves ?file=
  /slow/MS              waits MS ms, then a small body
  ?delay=MS on any path waits MS ms before answering
Every request is logged to --log as "start_ms end_ms host path user-agent", its start being the
moment its connection was accepted (before the TLS handshake, which each connection pays anew and
a loaded machine makes longer for one than another), its end the moment its answer's body starts
to go out, so that a client holding a whole answer always finds its line.
"""
import argparse
import gzip
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--host", required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--root", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--answer-header", action="store_true",
                    help="a missing file is answered 404 with X-Tarn-Answer, as the lookup service does")
args = parser.parse_args()

log_lock = threading.Lock()
seq_lock = threading.Lock()
seq_counts = {}


def now_ms():
    return int(time.time() * 1000)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *a):
        pass

    # The handshake runs here, on the connection's own thread; one that fails ends the connection.
    def setup(self):
        self.handshake_failed = False
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.handshake_failed = True
        super().setup()

    def handle(self):
        if not self.handshake_failed:
            super().handle()

    def send_body(self, code, body, headers=None):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        # Logged before the body goes out: a client that has its whole answer finds its line.
        self.log_request_line()
        self.wfile.write(body)

    def serve_file(self, rel, code=200, headers=None):
        path = os.path.join(args.root, rel.lstrip("/"))
        if not os.path.isfile(path):
            self.send_body(404, b"missing", {"X-Tarn-Answer": "none"} if args.answer_header else None)
            return
        with open(path, "rb") as f:
            self.send_body(code, f.read(), headers)

    def status(self, code, query):
        headers = {}
        if query.get("answer"):
            headers["X-Tarn-Answer"] = query["answer"][0]
        if query.get("retry"):
            headers["Retry-After"] = query["retry"][0]
        if code == 200 and query.get("file"):
            self.serve_file(query["file"][0], 200, headers)
        else:
            self.send_body(code, b"" if code == 200 else b"no", headers)

    def log_request_line(self):
        if self.logged:
            return
        self.logged = True
        with log_lock:
            with open(args.log, "a") as f:
                f.write("%d %d %s %s %s\n" % (self.start_ms, now_ms(), args.host, self.path,
                                               self.headers.get("User-Agent", "")))

    def do_GET(self):
        self.start_ms = getattr(self.request, "accepted_ms", None) or now_ms()
        self.logged = False
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        self.log_request_line()

    def answer(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.split("/")
        if query.get("delay"):
            time.sleep(int(query["delay"][0]) / 1000.0)
        if url.path.startswith("/redirect/"):
            n = int(parts[2])
            rest = "/".join(parts[3:])
            target = "/redirect/%d/%s" % (n - 1, rest) if n > 0 else "/" + rest
            self.send_body(302, b"", {"Location": target})
        elif url.path == "/to":
            self.send_body(302, b"", {"Location": query["url"][0]})
        elif url.path == "/big":
            self.send_response(200)
            self.send_header("Content-Length", str(40 << 20))
            self.end_headers()
            chunk = b"\0" * (1 << 20)
            for _ in range(40):
                self.wfile.write(chunk)
        elif url.path == "/lie":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 900)
        elif url.path.startswith("/gzip/"):
            with open(os.path.join(args.root, "/".join(parts[2:])), "rb") as f:
                body = gzip.compress(f.read())
            self.send_body(200, body, {"Content-Encoding": "gzip"})
        elif url.path.startswith("/status/"):
            self.status(int(parts[2]), query)
        elif url.path.startswith("/seq/"):
            key = parts[2]
            codes = [int(c) for c in parts[3].split(",")]
            with seq_lock:
                n = seq_counts.get(key, 0)
                seq_counts[key] = n + 1
            self.status(codes[min(n, len(codes) - 1)], query)
        elif url.path.startswith("/slow/"):
            time.sleep(int(parts[2]) / 1000.0)
            self.send_body(200, b"slow answer")
        else:
            self.serve_file(url.path)


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, addr = self.socket.accept()
        accepted = now_ms()
        conn = context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        conn.accepted_ms = accepted
        return conn, addr


server = Server((args.host, 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
