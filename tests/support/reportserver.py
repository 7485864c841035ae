#!/usr/bin/python3
"""A stand-in for the publisher's problem-report endpoint, over HTTPS on 127.0.0.1.

Every POST is kept as DIR/request-N.json (N from 1): {"path", "headers", "body"}, written whole
before the answer goes out. What it answers is read from --answer at each request, a JSON object:
  {"status": 200, "body": "{\"code\": \"R-1\"}"}   that status and body
  {"endless": true}                                   status 200 and a body that never ends
Prints "port N" once it listens.
"""
import argparse
import json
import os
import ssl
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--answer", required=True)
parser.add_argument("--record", required=True)
args = parser.parse_args()

count_lock = threading.Lock()
count = 0


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_POST(self):
        global count
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with count_lock:
            count += 1
            n = count
        kept = {"path": self.path, "headers": dict(self.headers.items()), "body": body.decode("utf-8", "replace")}
        tmp = os.path.join(args.record, ".request-%d.json" % n)
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(kept, f)
        os.rename(tmp, os.path.join(args.record, "request-%d.json" % n))

        with open(args.answer, encoding="utf-8") as f:
            answer = json.load(f)
        if answer.get("endless"):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
            return
        payload = answer.get("body", "").encode("utf-8")
        self.send_response(int(answer.get("status", 200)))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
