#!/usr/bin/python3
"""A stand-in HLS server on 127.0.0.1 for the browser test: https with a self-signed certificate
it makes itself, every request refused 401 unless it carries 'Authorization: Bearer TOKEN', and
the files under --root served by their paths, the query ignored.

Prints the port on its first line, then one line "METHOD PATH STATUS" per request, the path relative to the root.
"""

import argparse
import datetime
import http.server
import json
import os
import ssl
import sys
import urllib.parse

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

TYPES = {".m3u8": "application/vnd.apple.mpegurl", ".mp4": "video/mp4", ".m4s": "video/mp4"}


def make_certificate(folder):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=7))
            .sign(key, hashes.SHA256()))
    cert_path, key_path = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return cert_path, key_path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="the folder of playlists and segments")
    parser.add_argument("--token", required=True)
    parser.add_argument("--cert-dir", required=True, help="where the certificate is written")
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    def say(line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def answer(self, body):
            name = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/")
            if self.headers.get("Authorization") != "Bearer " + args.token:
                status, ctype, data = 401, "application/json", json.dumps(
                    {"code": "unauthorized", "msg": "no valid media token"}).encode()
            else:
                path = os.path.realpath(os.path.join(root, name))
                ctype = TYPES.get(os.path.splitext(name)[1])
                if (not path.startswith(root + os.sep) or ctype is None
                        or not os.path.isfile(path)):
                    status, ctype, data = 404, "application/json", json.dumps(
                        {"code": "not-found", "msg": "no such file"}).encode()
                else:
                    status = 200
                    with open(path, "rb") as f:
                        data = f.read()
            say(f"{self.command} {name} {status}")
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            if body:
                self.wfile.write(data)
            self.close_connection = True

        def do_GET(self):
            self.answer(True)

        def do_HEAD(self):
            self.answer(False)

        def log_message(self, *args):
            pass

    cert, key = make_certificate(args.cert_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # The handshake happens on each request's own thread, so a slow client holds up no other.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    say(str(server.server_address[1]))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
