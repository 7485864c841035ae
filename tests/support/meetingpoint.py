#!/usr/bin/python3
"""A meeting point of the tests' own, for the computer's meeting-point client:

  meetingpoint.py [--host 127.0.0.1] [--tls NAME --ca-out FILE]   (NAME a host name or an IP address)

It serves on three neighbouring ports: the WebSocket service on P (with --tls over TLS, its
certificate for NAME issued by an authority of its own written to FILE), the relay port P + 1 and
the observation door P + 2 (UDP). It prints one JSON line per thing it saw, the first
{"ev": "ready", "port": P}, and takes the test's orders as JSON lines on its standard input:

  answer {reply}          what follows a verified register: {"t": "registered", ...reply}; null: nothing
  refuse {on}             close every new WebSocket at once
  nonce {b64}             the next challenge's nonce (32 random bytes otherwise)
  mute {on}               stop answering pings
  incoming {cid}          {"t": "incoming", "cid": cid} to the computer; without "cid", no member
  punch {addr}            {"t": "punch", "addr": addr}
  text {text} / fill {n}  a text frame as given, or of n bytes "x"
  flood {count}           count "incoming" at once, circuit ids f0, f1, ...
  door                    a port of its own where each phone that connects gets a circuit: the
                          computer is told "incoming", its attach joins the two ({"ev": "door"})
  close                   closes the computer's WebSocket
Events: connected, refused, challenge, register {verified, pub, lan, port, mapped}, message, ping,
closed, attach {line, ok}, joined, obs {source}.
"""
import argparse
import asyncio
import base64
import datetime
import ipaddress
import json
import os
import random
import re
import socket
import ssl
import sys
import tempfile

import websockets
import websockets.server
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

REGISTER_LABEL = b"velmora/rdv/register/1"
ATTACH = re.compile(rb"RV1 attach ([A-Za-z0-9_-]{1,64})\n")


def say(**event):
    print(json.dumps(event), flush=True)


def b64(data):
    return base64.b64encode(data).decode()


class Point:
    def __init__(self):
        self.answer = {"doorsVersion": 0}
        self.refuse = False
        self.mute = False
        self.nonce = None
        self.computer = None
        self.connections = 0
        self.waiting = {}  # circuit id -> future of the relay leg (reader, writer)
        self.held = []
        self.doors = 0


POINT = Point()


class Protocol(websockets.server.WebSocketServerProtocol):
    async def pong(self, data=b""):
        say(ev="ping")
        if not POINT.mute:
            await super().pong(data)


async def computer(ws, path=None):
    POINT.connections += 1
    say(ev="connected", n=POINT.connections)
    if POINT.refuse:
        say(ev="refused")
        await ws.close()
        return
    POINT.computer = ws
    nonce = POINT.nonce if POINT.nonce is not None else os.urandom(32)
    POINT.nonce = None
    await ws.send(json.dumps({"t": "challenge", "nonce": b64(nonce)}))
    say(ev="challenge", nonceBytes=len(nonce))
    try:
        async for text in ws:
            try:
                msg = json.loads(text)
            except (ValueError, TypeError):
                say(ev="message", raw=str(text)[:200])
                continue
            if not isinstance(msg, dict) or msg.get("t") != "register":
                say(ev="message", msg=msg)
                continue
            verified = False
            try:
                Ed25519PublicKey.from_public_bytes(base64.b64decode(msg["pub"])).verify(
                    base64.b64decode(msg["sig"]), REGISTER_LABEL + nonce)
                verified = True
            except Exception:
                pass
            say(ev="register", verified=verified, pub=msg.get("pub"), lan=msg.get("lan"), port=msg.get("port"),
                mapped=msg.get("mapped"))
            if verified and POINT.answer is not None:
                await ws.send(json.dumps(dict({"t": "registered"}, **POINT.answer)))
    except websockets.ConnectionClosed:
        pass
    finally:
        if POINT.computer is ws:
            POINT.computer = None
        say(ev="closed", n=POINT.connections)


async def pump(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()  # a side that does not read holds the other back
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


def small_buffers(writer):
    # The kernel would otherwise take tens of megabytes on loopback, and a side that does not read
    # would hold nothing back for a long while.
    sock = writer.get_extra_info("socket")
    for option in (socket.SO_RCVBUF, socket.SO_SNDBUF):
        sock.setsockopt(socket.SOL_SOCKET, option, 65536)


async def relay(reader, writer):
    small_buffers(writer)
    try:
        line = await asyncio.wait_for(reader.readuntil(b"\n"), 20)
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError, ConnectionError):
        say(ev="attach", ok=False, line=None)
        writer.close()
        return
    match = ATTACH.fullmatch(line)
    say(ev="attach", ok=bool(match), line=line.decode("latin-1"), bytes=len(line))
    if not match:
        writer.close()
        return
    cid = match.group(1).decode()
    waiting = POINT.waiting.pop(cid, None)
    if waiting is not None and not waiting.done():
        waiting.set_result((reader, writer))
        return
    # Nobody waits on this circuit: hold it open, as a phone that never comes.
    POINT.held.append(writer)


async def phone(reader, writer):
    small_buffers(writer)
    POINT.doors += 1
    cid = "door%d" % POINT.doors
    leg = asyncio.get_running_loop().create_future()
    POINT.waiting[cid] = leg
    if POINT.computer is None:
        writer.close()
        return
    await POINT.computer.send(json.dumps({"t": "incoming", "cid": cid}))
    try:
        up_reader, up_writer = await asyncio.wait_for(leg, 20)
    except asyncio.TimeoutError:
        say(ev="unjoined", cid=cid)
        writer.close()
        return
    say(ev="joined", cid=cid)
    await asyncio.gather(pump(reader, up_writer), pump(up_reader, writer))


class Observation(asyncio.DatagramProtocol):
    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, source):
        if data != b"VELM1 obs?":
            return
        host, port = source[0], source[1]
        text = ("[%s]:%d" if ":" in host else "%s:%d") % (host, port)
        say(ev="obs", source=text)
        self.transport.sendto(b"VELM1 obs=" + text.encode(), source)


def alternative_name(name):
    try:
        return x509.IPAddress(ipaddress.ip_address(name))
    except ValueError:
        return x509.DNSName(name)


def tls_context(name, ca_out):
    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Meeting point test authority")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    leaf = (x509.CertificateBuilder().subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([alternative_name(name)]), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    with open(ca_out, "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    folder = tempfile.mkdtemp()
    chain, secret = os.path.join(folder, "chain.pem"), os.path.join(folder, "key.pem")
    with open(chain, "wb") as f:
        f.write(leaf.public_bytes(serialization.Encoding.PEM))
    with open(secret, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain, secret)
    return context


async def listen(host, context):
    loop = asyncio.get_running_loop()
    for _ in range(200):
        port = random.randrange(20000, 60000)
        opened = []
        try:
            opened.append(await websockets.serve(computer, host, port, create_protocol=Protocol, ssl=context,
                                                 max_size=None, ping_interval=None))
            opened.append(await asyncio.start_server(relay, host, port + 1))
            transport, _ = await loop.create_datagram_endpoint(Observation, local_addr=(host, port + 2))
            opened.append(transport)
            return port
        except OSError:
            for each in opened:
                each.close()
    raise SystemExit("no three free ports")


async def order(line):
    msg = json.loads(line)
    what = msg["do"]
    ws = POINT.computer
    if what == "answer":
        POINT.answer = msg.get("reply")
    elif what == "refuse":
        POINT.refuse = msg.get("on", True)
    elif what == "nonce":
        POINT.nonce = base64.b64decode(msg["b64"])
    elif what == "mute":
        POINT.mute = msg.get("on", True)
    elif what == "door":
        server = await asyncio.start_server(phone, "127.0.0.1", 0)
        say(ev="door", port=server.sockets[0].getsockname()[1])
    elif ws is None:
        say(ev="no-computer", do=what)
    elif what == "incoming":
        await ws.send(json.dumps({"t": "incoming", "cid": msg["cid"]} if "cid" in msg else {"t": "incoming"}))
    elif what == "punch":
        await ws.send(json.dumps({"t": "punch", "addr": msg["addr"]}))
    elif what == "text":
        await ws.send(msg["text"])
    elif what == "fill":
        await ws.send("x" * msg["n"])
    elif what == "flood":
        for i in range(msg["count"]):
            await ws.send(json.dumps({"t": "incoming", "cid": "f%d" % i}))
    elif what == "close":
        await ws.close()
    say(ev="done", do=what)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--tls")
    parser.add_argument("--ca-out")
    args = parser.parse_args()
    context = tls_context(args.tls, args.ca_out) if args.tls else None
    port = await listen(args.host, context)
    say(ev="ready", port=port)
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        if line.strip():
            await order(line)


if __name__ == "__main__":
    asyncio.run(main())
