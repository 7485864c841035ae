#!/usr/bin/python3
"""A phone of the tests' own: speaks the remote protocol of docs/remote-protocol.md over real TLS.

It runs one script of steps, given as JSON on the command line, and prints one JSON line per thing
it saw, so a test can read what a phone would have seen:

  phoneclient.py --port P [--pin-cert B64] [--state FILE] '[{"do": "open"}, {"do": "hello"}, ...]'

Steps:
  open                         TLS to 127.0.0.1:P, certificate not checked by an authority but pinned:
                               with --pin-cert (or "c" of a link) the SHA-256 of the peer's
                               certificate must match, else the phone stops ("pin-mismatch")
  hello {name, platform}       sends hello, reads the challenge, checks its signature ("challenge")
  pair {pin | secret | link}   a new key, the pairing proof; "link" takes k, c and s of a pairing link
  claim {link | secret, name, samekey, forge, replay}
                               a guest's claim of an invitation ("/j" link: k and c are checked, s
                               sent); a new key unless "samekey" (the kept one); "replay" sends the
                               last claim frame again as it was; "joined" keeps key and token
  auth {forge, truncate, wrongkey, replay, token}
                               logs in with the kept key and token (the tampering flags spoil it)
  send {obj} / text {text | fill} / binary {hex}   sends as they are ("fill": that many "x")
  recv {timeout, keep}         prints the next message (a binary one as its length, and with
                               "keep" true also its bytes as "b64")
  expect_close {timeout}       waits for the close and prints its code
  close                        closes normally
  flood {count, obj}           sends count copies at once
  pings {count}                count ping frames at once, written raw
  pieces {count, every, finish} a text message begun and followed by count empty continuation
                               frames, written raw, all at once or one every "every" seconds until
                               the connection closes; "finish" ends the message with one more
  until {t, match, timeout}    prints every message until one of type t whose fields equal those
                               of match ("until" when it came, "timeout" when it did not)
  wait_file {path}             waits (up to 30 s) until the test has made that file
  mark {path}                  makes that file, to tell the test how far the phone got
  clock                        prints the monotonic clock in milliseconds ("at"), to time steps
  listen {s, until}            reads everything for s seconds, or until the test has made the file
                               "until": each message as "push" or "recv" with "at", the monotonic
                               clock in milliseconds when it arrived
  collect {path}               prints every message (pushes as "push") until the test has made that
                               file (up to 60 s), then what comes in a last 0.3 s
  stall {path}                 stops reading from the connection, as a phone whose app hangs, until
                               the test has made that file (up to 60 s); then reads on
Raw steps, below the WebSocket, for what a phone never sends:
  tcp / tls {version}          a plain TCP or TLS connection ("1.0" asks for TLS 1.0 only)
  write {hex | text}           writes bytes; trickle {text, every} writes them one at a time
  hold {count, hosts, until}   opens count TLS connections (to each of hosts in turn, 127.0.0.1 when
                               not given), waits 2 s, says how many are still open; with "until"
                               keeps them until the test has made that file (up to 60 s)
  siege {count, source, hello, until, s}
                               keeps count connections open from the source address (127.0.0.2
                               when not given), each silent or, with "hello", stopped after its
                               ClientHello, and opens a new one whenever one is dropped, until the
                               test has made the file "until" (at most s seconds, 60 when not
                               given); then closes them all ("sieged" with how many it opened)
  until_eof {timeout}          reads until the computer closes ("eof" with the seconds it took and
                               the first line it read)
The state file keeps the phone's key, its token and its last auth frame between runs.
"""
import asyncio
import base64
import hashlib
import json
import os
import ssl
import sys
import time
import urllib.parse

import websockets
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey

SERVER_LABEL = b"velmora/auth/server/v1"
CLIENT_LABEL = b"velmora/auth/client/v1"


def b64(data):
    return base64.b64encode(data).decode()


def b64url(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def raw_frame(opcode, fin, payload):
    # A client's frame as the wire carries it, masked; payloads of at most 125 bytes.
    mask = os.urandom(4)
    body = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return bytes([(0x80 if fin else 0) | opcode, 0x80 | len(payload)]) + mask + body


def say(**event):
    print(json.dumps(event), flush=True)


def raw_key(private):
    return private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


class Phone:
    def __init__(self, port, pin_cert, state_file):
        self.port = port
        self.pin_cert = base64.b64decode(pin_cert) if pin_cert else None
        self.state_file = state_file
        self.state = {}
        if state_file and os.path.exists(state_file):
            with open(state_file) as f:
                self.state = json.load(f)
        self.ws = None
        self.cert_digest = None
        self.computer_key = base64.b64decode(self.state["k"]) if "k" in self.state else None
        self.challenge_nonce = None

    def save(self):
        if self.state_file:
            with open(self.state_file, "w") as f:
                json.dump(self.state, f)

    async def open(self, step):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        if step.get("tls") == "1.0":
            context.minimum_version = ssl.TLSVersion.TLSv1
            context.maximum_version = ssl.TLSVersion.TLSv1
        self.ws = await websockets.connect(
            "wss://127.0.0.1:%d/" % self.port, ssl=context, max_size=None, open_timeout=step.get("timeout", 20),
            close_timeout=5, ping_interval=None)
        der = self.ws.transport.get_extra_info("ssl_object").getpeercert(binary_form=True)
        self.cert_digest = hashlib.sha256(der).digest()
        if self.pin_cert is not None and self.pin_cert != self.cert_digest:
            say(ev="pin-mismatch")
            raise SystemExit(3)
        say(ev="open", certFp=b64(self.cert_digest))

    async def hello(self, step):
        nonce = os.urandom(16)
        client = {"name": step.get("name", "Test phone"), "platform": step.get("platform", "python")}
        await self.ws.send(json.dumps({"t": "hello", "v": 1, "client": client, "nonce": b64(nonce)}))
        msg = json.loads(await asyncio.wait_for(self.ws.recv(), step.get("timeout", 20)))
        if msg.get("t") != "challenge":
            say(ev="recv", msg=msg)
            return
        k = base64.b64decode(msg["k"])
        try:
            Ed25519PublicKey.from_public_bytes(k).verify(base64.b64decode(msg["sig"]),
                                                         SERVER_LABEL + nonce + self.cert_digest + k)
            signed = True
        except Exception:
            signed = False
        known = self.computer_key is None or self.computer_key == k
        self.computer_key = k
        self.challenge_nonce = base64.b64decode(msg["nonce"])
        say(ev="challenge", signed=signed, knownKey=known, nonceBytes=len(self.challenge_nonce))

    def proof(self, private, step):
        pub = raw_key(private)
        sig = private.sign(CLIENT_LABEL + self.challenge_nonce + self.cert_digest + pub)
        if step.get("forge"):
            sig = bytes(64)
        if step.get("truncate"):
            sig = sig[:63]
        return pub, sig

    async def pair(self, step):
        private = Ed25519PrivateKey.generate()
        pub, sig = self.proof(private, step)
        frame = {"t": "pair", "pub": b64(pub), "sig": b64(sig)}
        if "link" in step:
            parts = urllib.parse.urlsplit(step["link"])
            query = urllib.parse.parse_qs(parts.query)
            fragment = urllib.parse.parse_qs(parts.fragment)
            if unb64url(query["k"][0]) != self.computer_key:
                say(ev="link-key-mismatch")
                raise SystemExit(3)
            if "c" in query and unb64url(query["c"][0]) != self.cert_digest:
                say(ev="pin-mismatch")
                raise SystemExit(3)
            frame["secret"] = fragment["s"][0]
        elif "secret" in step:
            frame["secret"] = step["secret"]
        else:
            frame["pin"] = step["pin"]
        await self.ws.send(json.dumps(frame))
        msg = json.loads(await asyncio.wait_for(self.ws.recv(), step.get("timeout", 20)))
        say(ev="recv", msg=msg)
        if msg.get("t") == "paired":
            self.state["key"] = b64(private.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                                          serialization.NoEncryption()))
            self.state["token"] = msg["token"]
            self.state["k"] = b64(self.computer_key)
            self.save()

    async def claim(self, step):
        if step.get("replay"):
            await self.ws.send(self.state["lastClaim"])
            msg = json.loads(await asyncio.wait_for(self.ws.recv(), step.get("timeout", 20)))
            say(ev="recv", msg=msg)
            return
        if step.get("samekey") and "key" in self.state:
            private = Ed25519PrivateKey.from_private_bytes(base64.b64decode(self.state["key"]))
        else:
            private = Ed25519PrivateKey.generate()
        pub, sig = self.proof(private, step)
        frame = {"t": "claim", "pub": b64(pub), "sig": b64(sig),
                 "client": {"name": step.get("name", "Guest phone"), "platform": "python"}}
        if "link" in step:
            parts = urllib.parse.urlsplit(step["link"])
            query = urllib.parse.parse_qs(parts.query)
            fragment = urllib.parse.parse_qs(parts.fragment)
            if parts.path != "/j" or unb64url(query["k"][0]) != self.computer_key:
                say(ev="link-key-mismatch")
                raise SystemExit(3)
            if unb64url(query["c"][0]) != self.cert_digest:
                say(ev="pin-mismatch")
                raise SystemExit(3)
            frame["secret"] = fragment["s"][0]
        else:
            frame["secret"] = step["secret"]
        text = json.dumps(frame)
        self.state["lastClaim"] = text
        self.save()
        await self.ws.send(text)
        msg = json.loads(await asyncio.wait_for(self.ws.recv(), step.get("timeout", 20)))
        say(ev="recv", msg=msg)
        if msg.get("t") == "joined":
            self.state["key"] = b64(private.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                                          serialization.NoEncryption()))
            self.state["token"] = msg["token"]
            self.state["k"] = b64(self.computer_key)
            self.save()

    async def auth(self, step):
        if step.get("replay"):
            await self.ws.send(self.state["lastAuth"])
        else:
            private = Ed25519PrivateKey.from_private_bytes(base64.b64decode(self.state["key"]))
            if step.get("wrongkey"):
                private = Ed25519PrivateKey.generate()
            pub, sig = self.proof(private, step)
            frame = json.dumps({"t": "auth", "token": step.get("token", self.state.get("token", "")),
                                "pub": b64(pub), "sig": b64(sig)})
            self.state["lastAuth"] = frame
            self.save()
            await self.ws.send(frame)
        msg = json.loads(await asyncio.wait_for(self.ws.recv(), step.get("timeout", 20)))
        say(ev="recv", msg=msg)

    async def until(self, step):
        loop = asyncio.get_running_loop()
        deadline = loop.time() + step.get("timeout", 20)
        match = step.get("match", {})
        while True:
            left = deadline - loop.time()
            if left <= 0:
                say(ev="timeout", t=step["t"])
                return
            try:
                msg = await asyncio.wait_for(self.ws.recv(), left)
            except asyncio.TimeoutError:
                say(ev="timeout", t=step["t"])
                return
            obj = json.loads(msg) if isinstance(msg, str) else {"binary": len(msg)}
            say(ev="push" if obj.get("t") in self.PUSHES else "recv", msg=obj)
            if obj.get("t") == step["t"] and all(obj.get(k) == v for k, v in match.items()):
                say(ev="until", t=step["t"])
                return

    # What the computer sends unasked; a plain "recv" reports them as "push" events and reads on,
    # so an answer is the next thing "recv" gives. {"pushes": true} takes whatever comes next.
    PUSHES = {"state", "tick", "compare", "viz", "viz-colours", "library-changed", "art-new",
              "playlists-changed", "notice", "tc"}

    async def recv(self, step):
        while True:
            msg = await asyncio.wait_for(self.ws.recv(), step.get("timeout", 20))
            obj = json.loads(msg) if isinstance(msg, str) else {"binary": len(msg)}
            if not isinstance(msg, str) and step.get("keep"):
                obj["b64"] = b64(msg)
            if not step.get("pushes") and obj.get("t") in self.PUSHES:
                say(ev="push", msg=obj)
                continue
            say(ev="recv", msg=obj)
            return

    async def listen(self, step):
        loop = asyncio.get_running_loop()
        end = loop.time() + step["s"]
        while True:
            left = end - loop.time()
            if left <= 0 or ("until" in step and os.path.exists(step["until"])):
                return
            try:
                msg = await asyncio.wait_for(self.ws.recv(), min(left, 0.1))
            except asyncio.TimeoutError:
                continue
            obj = json.loads(msg) if isinstance(msg, str) else {"binary": len(msg)}
            say(ev="push" if obj.get("t") in self.PUSHES else "recv", msg=obj,
                at=int(time.monotonic() * 1000))

    async def collect(self, step):
        def show(msg):
            obj = json.loads(msg) if isinstance(msg, str) else {"binary": len(msg)}
            say(ev="push" if obj.get("t") in self.PUSHES else "recv", msg=obj)

        loop = asyncio.get_running_loop()
        end = loop.time() + 60
        while not os.path.exists(step["path"]) and loop.time() < end:
            try:
                show(await asyncio.wait_for(self.ws.recv(), 0.1))
            except asyncio.TimeoutError:
                pass
        # What the computer sent before the file was made is on its way: read it too.
        while True:
            try:
                show(await asyncio.wait_for(self.ws.recv(), 0.3))
            except asyncio.TimeoutError:
                break

    async def stall(self, step):
        # Nothing is read from the socket meanwhile: the kernel's buffers fill, then the computer's.
        self.ws.transport.pause_reading()
        say(ev="stalled")
        try:
            for _ in range(600):
                if os.path.exists(step["path"]):
                    break
                await asyncio.sleep(0.1)
        finally:
            self.ws.transport.resume_reading()

    async def expect_close(self, step):
        try:
            while True:
                msg = await asyncio.wait_for(self.ws.recv(), step.get("timeout", 20))
                obj = json.loads(msg) if isinstance(msg, str) else {"binary": len(msg)}
                say(ev="push" if obj.get("t") in self.PUSHES else "recv", msg=obj)
        except websockets.ConnectionClosed as closed:
            say(ev="closed", code=closed.rcvd.code if closed.rcvd else None)
        except asyncio.TimeoutError:
            say(ev="still-open")

    async def raw_open(self, step, tls):
        self.raw_started = asyncio.get_running_loop().time()
        context = None
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            if step.get("version") == "1.0":
                context.minimum_version = ssl.TLSVersion.TLSv1
                context.maximum_version = ssl.TLSVersion.TLSv1
                context.set_ciphers("ALL:@SECLEVEL=0")
        self.reader, self.writer = await asyncio.wait_for(
            asyncio.open_connection("127.0.0.1", self.port, ssl=context), step.get("timeout", 20))
        say(ev="connected")

    async def until_eof(self, step):
        start = asyncio.get_running_loop().time()
        got = b""
        try:
            while True:
                data = await asyncio.wait_for(self.reader.read(4096), step.get("timeout", 30))
                if not data:
                    break
                got += data[:4096]
        except (ConnectionError, ssl.SSLError):
            pass
        except asyncio.TimeoutError:
            say(ev="still-open")
            return
        say(ev="eof", after=round(asyncio.get_running_loop().time() - start, 1),
            first=got.split(b"\r\n", 1)[0][:200].decode("latin-1"))

    async def hold(self, step):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        held = []
        hosts = step.get("hosts", ["127.0.0.1"])
        for i in range(step["count"]):
            try:
                held.append(await asyncio.wait_for(
                    asyncio.open_connection(hosts[i % len(hosts)], self.port, ssl=context), 10))
            except (OSError, ssl.SSLError, asyncio.TimeoutError):
                pass
        # The computer counts a connection before its handshake ends; this says when all have ended.
        say(ev="opened", count=len(held))
        await asyncio.sleep(2)

        # All at once: one after the other, the last would be probed past the computer's deadline.
        async def still_open(reader, writer):
            try:
                writer.write(b"GET / HTTP/1.1\r\n")
                await writer.drain()
                data = await asyncio.wait_for(reader.read(1), 0.5)
                return data != b""
            except asyncio.TimeoutError:
                return True
            except (OSError, ssl.SSLError):
                return False
        answers = await asyncio.gather(*(still_open(reader, writer) for reader, writer in held))
        say(ev="held", opened=len(held), stillOpen=sum(answers))
        if step.get("until"):
            for _ in range(600):
                if os.path.exists(step["until"]):
                    break
                await asyncio.sleep(0.1)

    async def siege(self, step):
        loop = asyncio.get_running_loop()
        end = loop.time() + step.get("s", 60)
        source = step.get("source", "127.0.0.2")
        opened = 0
        said = False

        def over():
            return loop.time() >= end or (step.get("until") and os.path.exists(step["until"]))

        async def one():
            nonlocal opened, said
            while not over():
                try:
                    reader, writer = await asyncio.wait_for(
                        asyncio.open_connection("127.0.0.1", self.port, local_addr=(source, 0)), 2)
                except (OSError, asyncio.TimeoutError):
                    await asyncio.sleep(0.05)
                    continue
                opened += 1
                if step.get("hello"):
                    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
                    context.check_hostname = False
                    context.verify_mode = ssl.CERT_NONE
                    outgoing = ssl.MemoryBIO()
                    tls = context.wrap_bio(ssl.MemoryBIO(), outgoing)
                    try:
                        tls.do_handshake()
                    except ssl.SSLWantReadError:
                        pass
                    writer.write(outgoing.read())
                if opened >= step["count"] and not said:
                    said = True
                    say(ev="besieged")
                while not over():
                    try:
                        if await asyncio.wait_for(reader.read(4096), 0.2) == b"":
                            break
                    except asyncio.TimeoutError:
                        continue
                    except OSError:
                        break
                writer.close()
        await asyncio.gather(*(one() for _ in range(step["count"])))
        say(ev="sieged", opened=opened)

    async def run(self, steps):
        await self.steps(steps)
        # The phone's program ends: its connection goes with it at once, as the system closes a
        # gone program's socket, and not after the close handshake's wait for a computer that was
        # never told.
        if self.ws is not None and not self.ws.closed:
            self.ws.transport.abort()

    async def steps(self, steps):
        for step in steps:
            what = step["do"]
            try:
                if what == "open":
                    await self.open(step)
                elif what == "hello":
                    await self.hello(step)
                elif what == "pair":
                    await self.pair(step)
                elif what == "auth":
                    await self.auth(step)
                elif what == "claim":
                    await self.claim(step)
                elif what == "send":
                    await self.ws.send(json.dumps(step["obj"]))
                elif what == "text":
                    await self.ws.send(step["text"] if "text" in step else "x" * step["fill"])
                elif what == "binary":
                    await self.ws.send(bytes.fromhex(step["hex"]))
                elif what == "until":
                    await self.until(step)
                elif what == "flood":
                    sent = 0
                    for _ in range(step["count"]):
                        if self.ws.transport.is_closing():
                            break
                        await self.ws.send(json.dumps(step["obj"]))
                        sent += 1
                    say(ev="flooded", sent=sent)
                elif what == "pings":
                    self.ws.transport.write(b"".join(raw_frame(0x9, True, b"") for _ in range(step["count"])))
                    say(ev="pinged", sent=step["count"])
                elif what == "pieces":
                    self.ws.transport.write(raw_frame(0x1, False, b'{"t":'))
                    sent = 0
                    if step.get("every"):
                        while sent < step["count"] and not self.ws.transport.is_closing() and not self.ws.closed:
                            await asyncio.sleep(step["every"])
                            self.ws.transport.write(raw_frame(0x0, False, b""))
                            sent += 1
                    else:
                        self.ws.transport.write(b"".join(raw_frame(0x0, False, b"") for _ in range(step["count"])))
                        sent = step["count"]
                    if step.get("finish"):
                        self.ws.transport.write(raw_frame(0x0, True, b'"nothing"}'))
                    say(ev="pieces", sent=sent)
                elif what == "recv":
                    await self.recv(step)
                elif what == "listen":
                    await self.listen(step)
                elif what == "stall":
                    await self.stall(step)
                elif what == "expect_close":
                    await self.expect_close(step)
                elif what == "collect":
                    await self.collect(step)
                elif what == "close":
                    await self.ws.close()
                    say(ev="closed", code=1000)
                elif what == "sleep":
                    await asyncio.sleep(step["s"])
                elif what == "clock":
                    say(ev="clock", at=time.monotonic() * 1000.0)
                elif what == "mark":
                    with open(step["path"], "w") as marked:
                        marked.write("here")
                elif what == "wait_file":
                    for _ in range(300):
                        if os.path.exists(step["path"]):
                            break
                        await asyncio.sleep(0.1)
                elif what in ("tcp", "tls"):
                    await self.raw_open(step, what == "tls")
                elif what == "write":
                    self.writer.write(bytes.fromhex(step["hex"]) if "hex" in step else step["text"].encode())
                    await self.writer.drain()
                elif what == "trickle":
                    start = asyncio.get_running_loop().time()
                    try:
                        for byte in step["text"].encode():
                            self.writer.write(bytes([byte]))
                            await self.writer.drain()
                            await asyncio.sleep(step.get("every", 1))
                            if self.reader.at_eof():
                                raise ConnectionResetError()
                        say(ev="trickled")
                    except (OSError, ssl.SSLError):
                        say(ev="cut", after=round(asyncio.get_running_loop().time() - start, 1))
                elif what == "until_eof":
                    await self.until_eof(step)
                elif what == "hold":
                    await self.hold(step)
                elif what == "siege":
                    await self.siege(step)
            except websockets.ConnectionClosed as closed:
                say(ev="closed", code=closed.rcvd.code if closed.rcvd else None)
                return
            except (OSError, ssl.SSLError, asyncio.TimeoutError, websockets.InvalidHandshake,
                    websockets.InvalidMessage) as error:
                say(ev="failed", step=what, why=type(error).__name__, detail=str(error)[:300])
                return


def main():
    args = sys.argv[1:]
    port, pin_cert, state = None, None, None
    while args and args[0].startswith("--"):
        flag, value = args[0], args[1]
        args = args[2:]
        if flag == "--port":
            port = int(value)
        elif flag == "--pin-cert":
            pin_cert = value
        elif flag == "--state":
            state = value
    steps = json.loads(args[0])
    asyncio.run(Phone(port, pin_cert, state).run(steps))


if __name__ == "__main__":
    main()
