#!/usr/bin/python3
"""Prints the heartbeat's byte-exact vectors, computed from the documented layout with Python's
own cryptography (not the link library's), for the crate's wire tests to hold the library to."""
import hashlib
import hmac
import struct

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives import serialization

HELLO_LABEL = b"quillon-tr-k4"
REPLY_LABEL = b"velmora/beat/r1"
MAC_INFO = b"mac"
CONFIRM_INFO = b"conf"
CONFIRM_LABEL = b"c"

RAW = dict(encoding=serialization.Encoding.Raw, format=serialization.PublicFormat.Raw)

device_seed = bytes(range(1, 33))
server_seed = bytes(range(101, 133))
client_x_priv = bytes([0x42] * 32)
server_x_priv = bytes([0x24] * 32)
beat_id = 42 * 2**32 + 1 * 2**16 + 0x1234
cookie = bytes(range(0xa0, 0xb0))
session = 0x0102030405060708
dest_ip = bytes(10) + b"\xff\xff" + bytes([203, 0, 113, 7])
dest_port = 8753


def h(b):
    return b.hex()


def hkdf(salt, ikm, info):
    prk = hmac.new(salt, ikm, hashlib.sha256).digest()
    return hmac.new(prk, info + b"\x01", hashlib.sha256).digest()


def tag(key, data):
    return hmac.new(key, data, hashlib.sha256).digest()[:16]


device = Ed25519PrivateKey.from_private_bytes(device_seed)
device_pub = device.public_key().public_bytes(**RAW)
server = Ed25519PrivateKey.from_private_bytes(server_seed)
server_pub = server.public_key().public_bytes(**RAW)
cx = X25519PrivateKey.from_private_bytes(client_x_priv)
cx_pub = cx.public_key().public_bytes(**RAW)
sx = X25519PrivateKey.from_private_bytes(server_x_priv)
sx_pub = sx.public_key().public_bytes(**RAW)

body = (bytes([17]) + cookie + device_pub + struct.pack(">QQ", beat_id, 1) + cx_pub
        + struct.pack(">HB", 25, 0) + dest_ip + struct.pack(">H", dest_port))
request = body + device.sign(HELLO_LABEL + body)

secret = sx.exchange(X25519PublicKey.from_public_bytes(cx_pub))
context = device_pub + cx_pub + sx_pub + struct.pack(">Q", beat_id)
mac = hkdf(HELLO_LABEL, secret, MAC_INFO + context)
confirm = hkdf(HELLO_LABEL, secret, CONFIRM_INFO + context)
sess = struct.pack(">Q", session)
seq1 = struct.pack(">Q", 1)
conf_tag = hmac.new(confirm, CONFIRM_LABEL + b"\x14" + sess + seq1, hashlib.sha256).digest()[:16]
head = bytes([20]) + sess + sx_pub + seq1 + conf_tag
reply = head + server.sign(REPLY_LABEL + head + device_pub + cx_pub)


def tagged(b):
    return b + tag(mac, b)


beat_ask = tagged(bytes([21]) + sess + struct.pack(">QB", 2, 1))
beat_value = tagged(bytes([21]) + sess + struct.pack(">QBQ", 3, 3, 0x1122334455667788))
probe = tagged(bytes([25]) + sess + struct.pack(">QHH", 4, 25, 40))
ack = tagged(bytes([19]) + sess + struct.pack(">QB", 2, 0))
echo = tagged(bytes([22]) + sess + struct.pack(">Q", 0x1122334455667788))
stale = bytes([23]) + sess
punch = tagged(bytes([24]) + sess + struct.pack(">Q", 1) + bytes(10) + b"\xff\xff"
               + bytes([100, 128, 0, 9]) + struct.pack(">H", 40000))
answer = tagged(bytes([26]) + sess + struct.pack(">Q", 4))

for name, value in [("DEVICE_PUB", device_pub), ("SERVER_PUB", server_pub), ("CLIENT_X_PUB", cx_pub),
                    ("SERVER_X_PUB", sx_pub), ("MAC", mac), ("CONFIRM", confirm), ("REQUEST", request),
                    ("REPLY", reply), ("BEAT_ASK", beat_ask), ("BEAT_VALUE", beat_value), ("PROBE", probe),
                    ("ACK", ack), ("ECHO", echo), ("STALE", stale), ("PUNCH", punch), ("ANSWER", answer)]:
    print(f'const {name}: &str = "{h(value)}";')
