#!/usr/bin/python3
"""Sends QUIC version 1 client Initials, each of a new connection, to a carrier:

  quicinitials.py HOST PORT COUNT [--source ADDRESS]

Each datagram is a properly protected Initial of 1200 bytes (a PING, then padding) with its own
random connection ids and no token, from one UDP socket that never goes on with a handshake. It
reads what comes back as it goes and prints one JSON line at the end:
{"sent": N, "answers": A, "retries": R, "others": O}, a retry being a long header of type 3.
"""
import argparse
import json
import os
import socket
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.hmac import HMAC

INITIAL_SALT = bytes.fromhex("38762cf7f55934b34d179ae6a4c80cadccbb7f0a")
DATAGRAM = 1200


def hmac_sha256(key, data):
    h = HMAC(key, hashes.SHA256())
    h.update(data)
    return h.finalize()


def expand_label(secret, label, length):
    full = b"tls13 " + label
    info = struct.pack(">HB", length, len(full)) + full + b"\x00"
    out, block, i = b"", b"", 1
    while len(out) < length:
        block = hmac_sha256(secret, block + info + bytes([i]))
        out += block
        i += 1
    return out[:length]


def client_keys(dcid):
    initial = hmac_sha256(INITIAL_SALT, dcid)
    secret = expand_label(initial, b"client in", 32)
    return expand_label(secret, b"quic key", 16), expand_label(secret, b"quic iv", 12), \
        expand_label(secret, b"quic hp", 16)


def initial(dcid, scid, pn=0):
    key, iv, hp = client_keys(dcid)
    pn_len = 4
    head = bytes([0xC0 | (pn_len - 1)]) + struct.pack(">I", 1) + bytes([len(dcid)]) + dcid \
        + bytes([len(scid)]) + scid + b"\x00"  # no token
    # Length (two-byte varint) covers the packet number, the payload and the AEAD tag.
    payload_len = DATAGRAM - len(head) - 2 - pn_len - 16
    payload = b"\x01" + b"\x00" * (payload_len - 1)
    header = head + struct.pack(">H", 0x4000 | (pn_len + payload_len + 16)) + struct.pack(">I", pn)
    nonce = bytes(a ^ b for a, b in zip(iv, pn.to_bytes(12, "big")))
    sealed = AESGCM(key).encrypt(nonce, payload, header)
    pn_offset = len(header) - pn_len
    sample = sealed[4 - pn_len:4 - pn_len + 16]
    mask = Cipher(algorithms.AES(hp), modes.ECB()).encryptor().update(sample)
    protected = bytearray(header)
    protected[0] ^= mask[0] & 0x0F
    for i in range(pn_len):
        protected[pn_offset + i] ^= mask[1 + i]
    return bytes(protected) + sealed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("count", type=int)
    parser.add_argument("--source", default="")
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    sock.bind((args.source, 0))
    sock.setblocking(False)
    answers = retries = 0

    def drain():
        nonlocal answers, retries
        while True:
            try:
                data = sock.recv(65536)
            except BlockingIOError:
                return
            answers += 1
            if data and data[0] & 0xF0 == 0xF0:
                retries += 1

    for _ in range(args.count):
        sock.sendto(initial(os.urandom(8), os.urandom(8)), (args.host, args.port))
        drain()
    sock.setblocking(True)
    sock.settimeout(1.0)
    try:
        while True:
            data = sock.recv(65536)
            answers += 1
            if data and data[0] & 0xF0 == 0xF0:
                retries += 1
    except (socket.timeout, OSError):
        pass
    print(json.dumps({"sent": args.count, "answers": answers, "retries": retries, "others": answers - retries}))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
