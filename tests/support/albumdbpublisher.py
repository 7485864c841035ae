#!/usr/bin/python3
"""A stand-in for the publisher's album-database download service, over HTTP on the loopback.

Serves the files below --root by path, honours "Range: bytes=S-" with 206 (416 past the end), and
plays one fault that the test writes as JSON to --faults before a request:
  {"mode": "drop", "n": N}       sends the headers of the whole answer, N bytes of body, then closes
  {"mode": "norange"}            ignores Range and answers 200 with the whole file
  {"mode": "status", "n": CODE}  answers CODE (404, 410, 416, 500...) with a short body
  {"mode": "extra"}              sends one byte more than the file
  {"mode": "corrupt", "n": K}    byte K of the file goes out changed
  {"mode": "stall", "n": N}      sends N bytes of body, then stays silent until the client gives up
  {"mode": "trickle", "n": N}    sends the body N bytes at a time, a quarter of a second apart
"times": T plays the fault for the next T requests only (absent: every request).
Every request is logged to --log as "path range status user-agent", the range "-" when none was
asked.
"""
import argparse
import json
import os
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--faults", required=True)
args = parser.parse_args()

lock = threading.Lock()


def take_fault():
    with lock:
        try:
            with open(args.faults) as f:
                fault = json.load(f)
        except (OSError, ValueError):
            return {}
        times = fault.get("times")
        if times is not None:
            if times <= 0:
                return {}
            fault["times"] = times - 1
            with open(args.faults, "w") as f:
                json.dump(fault, f)
        return fault


def log(line):
    line += " " + threading.current_thread().user_agent
    with lock:
        with open(args.log, "a") as f:
            f.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def answer(self, code, body, headers=(), length=None):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.send_header("Connection", "close")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.close_connection = True
        return body

    def do_GET(self):
        threading.current_thread().user_agent = self.headers.get("User-Agent", "-")
        fault = take_fault()
        mode = fault.get("mode", "")
        asked = self.headers.get("Range", "-")
        path = os.path.join(args.root, self.path.lstrip("/").split("?")[0])
        if mode == "status":
            code = int(fault.get("n", 500))
            log(f"{self.path} {asked} {code}")
            self.wfile.write(self.answer(code, b"no"))
            return
        if not os.path.isfile(path):
            log(f"{self.path} {asked} 404")
            self.wfile.write(self.answer(404, b"missing"))
            return
        # Files are sent from the disk as they stand; only a fault that changes bytes reads one whole.
        data = None
        if mode in ("corrupt", "extra"):
            with open(path, "rb") as f:
                data = f.read()
            if mode == "corrupt":
                k = int(fault.get("n", 0))
                data = data[:k] + bytes([data[k] ^ 0x5A]) + data[k + 1:]
            if mode == "extra":
                data += b"\x00"
        length = len(data) if data is not None else os.path.getsize(path)
        start = 0
        if asked.startswith("bytes=") and asked.endswith("-") and mode != "norange":
            start = int(asked[6:-1])
            if start >= length:
                log(f"{self.path} {asked} 416")
                self.wfile.write(self.answer(416, b"", [("Content-Range", f"bytes */{length}")]))
                return
            code = 206
            headers = [("Content-Range", f"bytes {start}-{length - 1}/{length}")]
        else:
            code = 200
            headers = []
        log(f"{self.path} {asked} {code}")
        self.answer(code, b"", headers, length - start)
        try:
            with open(path, "rb") as f:
                def body(n):
                    if data is not None:
                        return data[start:start + n]
                    f.seek(start)
                    return f.read(n)
                if mode == "drop":
                    self.wfile.write(body(int(fault.get("n", 0))))
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if mode == "stall":
                    self.wfile.write(body(int(fault.get("n", 0))))
                    self.wfile.flush()
                    # Silent until the client gives up and closes its end.
                    self.connection.settimeout(1.0)
                    for _ in range(600):
                        try:
                            if self.connection.recv(1) == b"":
                                return
                        except socket.timeout:
                            continue
                        except OSError:
                            return
                    return
                if mode == "trickle":
                    step = max(1, int(fault.get("n", 1)))
                    at = start
                    while at < length:
                        n = min(step, length - at)
                        if data is not None:
                            chunk = data[at:at + n]
                        else:
                            f.seek(at)
                            chunk = f.read(n)
                        self.wfile.write(chunk)
                        self.wfile.flush()
                        at += n
                        time.sleep(0.25)
                    return
                if data is not None:
                    self.wfile.write(data[start:])
                else:
                    self.wfile.flush()
                    self.connection.sendfile(f, start, length - start)
        except (BrokenPipeError, ConnectionResetError):
            pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
