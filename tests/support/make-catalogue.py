#!/usr/bin/python3
"""The tests' stand-in publisher: writes a signed catalogue of album databases and its detached
Ed25519 signature, the way the publisher's service offers them. Keys are made and used through the
openssl tool; nothing here is the publisher's own key.

  make-catalogue.py genkey PRIVATE.pem PUBLIC.raw
      a new Ed25519 key pair: the private key as PEM, the public key as its 32 raw bytes
  make-catalogue.py sign PRIVATE.pem FILE [SIG]
      signs FILE's bytes exactly as they are; the 64-byte signature goes to SIG (FILE + ".sig")
  make-catalogue.py write PRIVATE.pem OUT.json --name NAME --serial N [--published DAY]
                    [--base KEY=VALUE,KEY=VALUE ...] [--app JSON] [--pad BYTES] [--no-sign]
      writes the catalogue and signs it. A base's keys are the catalogue's ("schema", "epoch",
      "version", "distill", "url", "sha256", "bytes", "plain_sha256", "plain_bytes", "fold",
      "ready"); "file=PATH" fills "sha256" and "bytes" from a packed file and "plain=PATH" fills
      "plain_sha256" and "plain_bytes" from the unpacked one. Values that look like whole numbers
      are written as JSON numbers unless quoted with a leading "'". --pad adds an ignored member so
      the document is exactly BYTES long. --app gives the program notice member ("app") as JSON.
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys

NUMBER_KEYS = {"schema", "version", "bytes", "plain_bytes"}


def openssl(*args):
    result = subprocess.run(["openssl", *args], capture_output=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace"))
        sys.exit(1)
    return result.stdout


def genkey(private_path, public_path):
    openssl("genpkey", "-algorithm", "ed25519", "-out", private_path)
    der = openssl("pkey", "-in", private_path, "-pubout", "-outform", "DER")
    with open(public_path, "wb") as f:
        f.write(der[-32:])


def sign(private_path, path, sig_path=None):
    sig_path = sig_path or path + ".sig"
    openssl("pkeyutl", "-sign", "-inkey", private_path, "-rawin", "-in", path, "-out", sig_path)
    if os.path.getsize(sig_path) != 64:
        sys.exit("the signature is not 64 bytes")


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest(), os.path.getsize(path)


def parse_base(text):
    base = {}
    for item in text.split(","):
        if not item:
            continue
        key, _, value = item.partition("=")
        if key == "file":
            base["sha256"], base["bytes"] = digest(value)
        elif key == "plain":
            base["plain_sha256"], base["plain_bytes"] = digest(value)
        elif value.startswith("'"):
            base[key] = value[1:]
        elif key in NUMBER_KEYS and value.lstrip("-").isdigit():
            base[key] = int(value)
        elif value == "null":
            base[key] = None
        else:
            base[key] = value
    return base


def write(args):
    doc = {"name": args.name}
    doc["serial"] = int(args.serial) if args.serial.isdigit() else args.serial
    doc["published"] = args.published
    doc["bases"] = [parse_base(b) for b in args.base]
    doc["app"] = json.loads(args.app)
    data = json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode()
    if args.pad:
        # An ignored member brings the document to the asked length.
        filler_overhead = len(b',"pad":""')
        room = args.pad - len(data) - filler_overhead
        if room < 0:
            sys.exit("the catalogue is already longer than --pad")
        data = data[:-1] + b',"pad":"' + b" " * room + b'"}'
        assert len(data) == args.pad
    with open(args.out, "wb") as f:
        f.write(data)
    if not args.no_sign:
        sign(args.private, args.out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    g = sub.add_parser("genkey")
    g.add_argument("private")
    g.add_argument("public")
    s = sub.add_parser("sign")
    s.add_argument("private")
    s.add_argument("file")
    s.add_argument("sig", nargs="?")
    w = sub.add_parser("write")
    w.add_argument("private")
    w.add_argument("out")
    w.add_argument("--name", required=True)
    w.add_argument("--serial", default="1")
    w.add_argument("--published", default="2026-01-01")
    w.add_argument("--base", action="append", default=[])
    w.add_argument("--app", default="{}", help="the program notice member, as JSON")
    w.add_argument("--pad", type=int, default=0)
    w.add_argument("--no-sign", action="store_true")
    args = parser.parse_args()
    if args.command == "genkey":
        genkey(args.private, args.public)
    elif args.command == "sign":
        sign(args.private, args.file, args.sig)
    else:
        write(args)


if __name__ == "__main__":
    main()
