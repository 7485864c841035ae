#!/usr/bin/python3
"""Writes the fuzz targets' seed corpus into a folder, one sub-folder per target: small, valid
examples of each input (cue sheets, tag texts in legacy code pages, DSF, DFF and FLAC files, names,
the remote's login frames, request heads, media requests, byte ranges, link endpoints, the share
store's claims and requests and the carrier's datagrams), made here from nothing but this
script, sox and a few slightly broken variants."""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


SHEETS = {
    "album": 'REM GENRE "Progressive Rock"\r\nPERFORMER "The Band"\r\nTITLE "Album"\r\n'
             'FILE "Album.flac" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE "One"\r\n    INDEX 01 00:00:00\r\n'
             '  TRACK 02 AUDIO\r\n    TITLE "Two"\r\n    PERFORMER "Guest"\r\n    INDEX 00 00:02:00\r\n'
             '    INDEX 01 00:02:37\r\n  TRACK 03\r\n    FLAGS DCP\r\n    INDEX 01 00:04:74\r\n',
    "converted": 'FILE Album.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n',
    "two-files": 'FILE "CD1.flac" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n'
                 'FILE "Album.flac" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\nTRACK 04 AUDIO\nINDEX 01 00:05:00\n',
    "bound-at-index": 'TRACK 01 AUDIO\nFILE "CD1.flac" WAVE\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n',
    "outside": 'FILE "../Other/Album.flac" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n'
               'FILE "C:\\Rips\\Empty.wav" WAVE\nTRACK 03 MODE1/2352\nINDEX 01 00:00:00\n',
    "negative": 'FILE "Album.flac" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 -5:00:00\n',
}


def cue_seeds(folder):
    for name, text in SHEETS.items():
        write(folder, name + ".file", b"\0" + text.encode("utf-8"))
        write(folder, name + ".embedded", b"\1" + text.encode("utf-8"))
    greek = 'TITLE "Δίσκος"\r\nFILE "Album.wav" WAVE\r\nTRACK 01 AUDIO\r\nTITLE "Πρώτο"\r\nINDEX 01 00:00:00\r\n'
    write(folder, "cp1253.file", b"\0" + greek.encode("cp1253"))
    write(folder, "utf16.file", b"\0" + b"\xff\xfe" + greek.encode("utf-16-le"))
    write(folder, "utf16-nomark.file", b"\0" + SHEETS["converted"].encode("utf-16-le"))


def text_seeds(folder):
    texts = {
        "greek-utf8": (2, "Ελληνική Μπάντα".encode("utf-8")),
        "greek-cp1253": (2, "Ελληνική Μπάντα".encode("cp1253")),
        "cyrillic-cp1251": (3, "Кино — Группа крови".encode("cp1251")),
        "cyrillic-koi8": (3, "Кино".encode("koi8-r")),
        "mojibake": (1, "Sigur Rós — Ágætis byrjun".encode("utf-8").decode("latin-1").encode("utf-8")),
        "greek-through-1252": (2, "Δίσκος".encode("utf-8").decode("cp1252", "replace").encode("utf-8")),
        "hebrew-cp1255": (4, "שלום".encode("cp1255")),
        "arabic-cp1256": (5, "مرحبا".encode("cp1256")),
        "thai-cp874": (6, "สวัสดี".encode("cp874")),
        "shift-jis": (7, "ロック".encode("shift_jis")),
        "gbk": (7, "摇滚".encode("gbk")),
        "web-address": (1, b"Album [www.example.com] (by someone@example.org)"),
        "garbled": (0, b"Tr??k \x01\x02 ???"),
        "utf16-bom": (1, b"\xff\xfe" + "Αλμπουμ".encode("utf-16-le")),
        "utf16-be-bom": (1, b"\xfe\xff" + "Альбом".encode("utf-16-be")),
    }
    for name, (hint, data) in texts.items():
        write(folder, name, bytes([hint]) + data)


def id3v2(frames):
    body = b""
    for fid, text in frames:
        payload = b"\x03" + text.encode("utf-8")
        size = len(payload)
        synchsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
        body += fid + synchsafe + b"\0\0" + payload
    size = len(body)
    return b"ID3\x04\x00\x00" + bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F]) + body


def dsf(block=4096, blocks=1, rate=2822400, tag=True, data_size=None, bits=1):
    samples = bytes([0x69]) * (2 * block * blocks)
    fmt = b"fmt " + struct.pack("<QIIIIIIQII", 52, 1, 0, 2, 2, rate, bits, block * blocks * 8, block, 0)
    data = b"data" + struct.pack("<Q", data_size if data_size is not None else len(samples) + 12) + samples
    tail = id3v2([(b"TALB", "Album"), (b"TPE1", "Ann\0Bob"), (b"TIT2", "Ωδή")]) if tag else b""
    metadata = 28 + len(fmt) + len(data) if tag else 0
    total = 28 + len(fmt) + len(data) + len(tail)
    return b"DSD " + struct.pack("<QQQ", 28, total, metadata) + fmt + data + tail


def dff_chunk(cid, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return cid + struct.pack(">Q", len(payload)) + payload + pad


def dff(rate=2822400, channels=2, compression=b"DSD ", frames=512):
    prop = b"SND " + dff_chunk(b"FS  ", struct.pack(">I", rate)) \
        + dff_chunk(b"CHNL", struct.pack(">H", channels) + b"SLFTSRGT"[:4 * channels]) \
        + dff_chunk(b"CMPR", compression + b"\x0enot compressed")
    body = b"DSD " + dff_chunk(b"FVER", struct.pack(">I", 0x01050000)) + dff_chunk(b"PROP", prop) \
        + dff_chunk(b"DSD ", bytes([0x69, 0x96]) * frames)
    return b"FRM8" + struct.pack(">Q", len(body)) + body


def dsd_seeds(folder, tag_folder):
    files = {
        "whole.dsf": dsf(),
        "small-blocks.dsf": dsf(block=16, blocks=4),
        "msb-first.dsf": dsf(block=16, blocks=2, bits=8),
        "untagged.dsf": dsf(block=16, blocks=2, tag=False),
        "dsd128.dsf": dsf(block=16, blocks=2, rate=5644800),
        "stereo.dff": dff(),
        "dst.dff": dff(compression=b"DST "),
        "mono.dff": dff(channels=1, frames=16),
    }
    for name, data in files.items():
        write(folder, name, data)
        if name.endswith(".dsf"):
            write(tag_folder, name, data)


def flac_seeds(folder, tagged=False):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "tone.flac")
        made = subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth", "0.05", "sine", "440"],
                              capture_output=True).returncode == 0
        if not made:
            made = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=r=8000:d=0.05",
                                   "-y", path], capture_output=True).returncode == 0
        if not made:
            sys.exit("make-seeds: neither sox nor ffmpeg could make a FLAC file")
        with open(path, "rb") as f:
            whole = f.read()
        if tagged:
            tags = os.path.join(tmp, "tagged.flac")
            with open(tags, "wb") as f:
                f.write(whole)
            if subprocess.run(["metaflac", "--set-tag=TITLE=Song", "--set-tag=ARTIST=One", "--set-tag=artist=Two",
                               "--set-tag=ALBUM=Δύο", "--set-tag=ALBUMARTIST=Both", "--set-tag=GENRE=Rock",
                               "--set-tag=CUESHEET=FILE \"a.flac\" WAVE", tags], capture_output=True).returncode == 0:
                with open(tags, "rb") as f:
                    write(folder, "tagged.flac", f.read())
    write(folder, "whole.flac", whole)
    # The metadata blocks' end, then the same file with zeros after the stated metadata (the
    # padding that lies about its length) and cut short.
    pos = 4
    while True:
        header = whole[pos]
        length = int.from_bytes(whole[pos + 1:pos + 4], "big")
        pos += 4 + length
        if header & 0x80:
            break
    write(folder, "zeros-after-metadata.flac", whole[:pos] + bytes(300) + whole[pos:])
    write(folder, "cut.flac", whole[:len(whole) // 2])
    write(folder, "metadata-only.flac", whole[:pos])


def varint(n):
    out = bytearray()
    while True:
        out.append((n & 0x7F) | (0x80 if n > 0x7F else 0))
        n >>= 7
        if not n:
            return bytes(out)


def albumdb_seeds(folder):
    """Packed album-database columns, led by the number of titles the works value covers."""
    write(folder, "works-five", bytes([5]) + bytes.fromhex("00bc0500bc0502ac02"))
    write(folder, "works-past-end", bytes([5]) + varint(5) + varint(900))
    write(folder, "works-nine-bytes", bytes([1]) + b"\0" + bytes.fromhex("ffffffffffffffff7f"))
    write(folder, "works-cut", bytes([5]) + bytes.fromhex("00bc"))
    write(folder, "seconds", bytes([3]) + bytes.fromhex("f5003d00100e"))
    write(folder, "seconds-odd", bytes([2]) + bytes.fromhex("f5003d0010"))
    write(folder, "discs", bytes([22]) + b"12,,10")
    write(folder, "box", bytes([25]) + b"12,3,10")
    write(folder, "titles", bytes([3]) + "One\x1fΔύο\x1f".encode("utf-8"))
    write(folder, "mbid", bytes([0]) + b"10203040-5060-7080-90A0-b0c0d0e0f001")


def name_seeds(folder):
    """Names as the matcher's tools take them: a script byte, then up to four names split at U+001F."""
    names = {
        "latin": (0b110, ["Mikis Theodorakis", "Zorba the Greek", "Various Artists", "1965 - Zorbas (Remastered) [FLAC]"]),
        "greek": (0b010, ["Μίκης Θεοδωράκης", "Ζορμπάς", "Mikis Theodorakis", "Zorbas"]),
        "cyrillic": (0b100, ["Пётр Чайковский", "Лебединое озеро", "Tchaikovsky", "Swan Lake"]),
        "hebrew-arabic": (0b11000, ["שלום", "مرحبا", "VA - Best_of", "cd 2"]),
        "lengths-reason": (0b110, ["same lengths, 4 tracks within 3 s", "Metallica", "Master of Puppets", "Madonna"]),
        "track-titles": (0, ["alpha | bravo | charlie | delta | echo | foxtrot", "alpha bravo golf hotel india juliet", "", ""]),
        "dashes": (0, ["-\u2013\u2014\u00b7 Title \u00b7\u2014", "2001 \u2014 ", "(Disc 2)", "OST"]),
        "marks": (0b110, ["Bj\u00f6rk & Co.", "\u1f00\u03b3\u03ac\u03c0\u03b7\u03c2", "\u0661\u0662\u0663\u0664", "op27a"]),
    }
    for name, (scripts, parts) in names.items():
        text = "\x1f".join(parts).encode("utf-8")
        write(folder, name, bytes([scripts]) + text)
    write(folder, "broken-utf8", b"\x06" + b"\xce\x9c\xff\xfe\xc0\x80 abc\x1f\xe2\x82")


def b64(n, fill):
    return base64.b64encode(bytes([fill]) * n).decode()


def b64url(n, fill):
    return base64.urlsafe_b64encode(bytes([fill]) * n).decode().rstrip("=")


def login_seeds(folder):
    frames = {
        "hello": {"t": "hello", "v": 1, "client": {"name": "Kitchen phone", "platform": "android"},
                  "nonce": b64(16, 1)},
        "hello-no-client": {"t": "hello", "v": 1, "nonce": b64(16, 2)},
        "hello-marked-name": {"t": "hello", "v": 1, "client": {"name": "<b>Ann\u0007's\u202e phone</b>", "platform": "ios"},
                              "nonce": b64(16, 3)},
        "auth": {"t": "auth", "token": b64url(32, 4), "pub": b64(32, 5), "sig": b64(64, 6)},
        "pair-pin": {"t": "pair", "pub": b64(32, 7), "sig": b64(64, 8), "pin": "042137"},
        "pair-secret": {"t": "pair", "pub": b64(32, 9), "sig": b64(64, 10), "secret": b64url(16, 11)},
        "pair-both": {"t": "pair", "pub": b64(32, 7), "sig": b64(64, 8), "pin": "042137", "secret": b64url(16, 11)},
        "pair-short-pin": {"t": "pair", "pub": b64(32, 7), "sig": b64(64, 8), "pin": "04213"},
        "pair-pin-newline": {"t": "pair", "pub": b64(32, 7), "sig": b64(64, 8), "pin": "042137\n"},
        "auth-short-key": {"t": "auth", "token": b64url(32, 4), "pub": b64(31, 5), "sig": b64(64, 6)},
        "auth-long-sig": {"t": "auth", "token": b64url(32, 4), "pub": b64(32, 5), "sig": b64(65, 6)},
        "query": {"t": "q", "q": "albums", "id": 7, "offset": 0, "limit": 50},
    }
    for name, frame in frames.items():
        write(folder, name, json.dumps(frame).encode())
    write(folder, "not-an-object", b'[{"t":"hello"}]')
    write(folder, "not-json", b'{"t":"hello",')


def head_seeds(folder):
    upgrade = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1:2722\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    write(folder, "upgrade", upgrade)
    write(folder, "upgrade-lower", upgrade.lower())
    write(folder, "media", b"GET /media/track?t=abc HTTP/1.1\r\nHost: 127.0.0.1:2722\r\nRange: bytes=0-\r\n\r\n")
    write(folder, "unfinished", b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n")
    write(folder, "upgrade-after-head", b"GET / HTTP/1.1\r\n\r\nUpgrade: websocket\r\n\r\n")
    write(folder, "bare-newlines", b"GET / HTTP/1.1\nUpgrade: websocket\n\n")


def request_seeds(folder):
    base = b"GET /media?dir=Album&i=0 HTTP/1.1\r\nHost: 192.168.1.20:2722\r\nAuthorization: Bearer abc\r\n"
    write(folder, "get", base + b"\r\n")
    write(folder, "head-ranged", base.replace(b"GET", b"HEAD") + b"Range: bytes=0-99\r\n\r\n")
    write(folder, "lower-case", base.lower() + b"\r\n")
    write(folder, "capital-bearer", base.replace(b"Bearer", b"BEARER") + b"\r\n")
    write(folder, "two-ranges", base + b"Range: bytes=0-1\r\nrange: bytes=5-6\r\n\r\n")
    write(folder, "pipelined", base + b"\r\n" + b"POST /x HTTP/1.1\r\n\r\n")
    write(folder, "no-version", b"GET /media?dir=a&i=0\r\n\r\n")
    write(folder, "post", b"POST /media HTTP/1.1\r\n\r\n")
    write(folder, "no-blank-line", base)
    write(folder, "bare-newlines", b"GET / HTTP/1.1\nAuthorization: bearer x\n\n")
    pad = 8193 - len(base) - len(b"X-Pad: \r\n\r\n")
    write(folder, "at-the-limit", base + b"X-Pad: " + b"a" * pad + b"\r\n\r\n")
    write(folder, "past-the-limit", base + b"X-Pad: " + b"a" * (pad + 1) + b"\r\n\r\n")


def range_seeds(folder):
    values = [b"", b"bytes=0-499", b"bytes=500-", b"bytes=-200", b"bytes=900-5000", b"bytes=1000-",
              b"bytes=500-400", b"bytes=-0", b"bytes=0-1,5-6", b"Bytes=0-1", b"bytes= 10 - 20",
              b"bytes=9223372036854775808-", b"bytes=-9223372036854775807", b"bytes=0-18446744073709551616"]
    for i, value in enumerate(values):
        for total in (0, 1000, 2 ** 62):
            write(folder, "range-%02d-%d" % (i, total), struct.pack("<q", total) + value)


ENDPOINTS = ["192.168.1.20:2722", "10.0.0.7:2722", "meet.velmora.org:8750", "[2606:4700:4700::1111]:8750",
             "[::ffff:8.8.8.8]:8750", "[2002:0a00:0001::1]:8750", "[64:ff9b::808:808]:8750", "friend.lan:8750",
             "meet.velmora.org:443", "[2606:4700::1%eth0]:8750", "[2606:4700::1:8750", " meet.velmora.org:8750\n"]


def link_seeds(folder):
    for i, endpoint in enumerate(ENDPOINTS):
        write(folder, "endpoint-%02d" % i, endpoint.encode())
    key, cert, secret, carrier = bytes(range(32)), bytes(range(32, 64)), bytes(range(16)), bytes([0xAB]) * 32
    fields = [b"192.168.1.20:2722", b"10.0.0.7:2722", b"", b"172.16.0.9:2722", key, cert, secret,
              b"meet.velmora.org:8750", carrier]
    write(folder, "link-fields", b"\0".join(fields))
    write(folder, "link-no-cert", b"\0".join(fields[:5] + [b"", secret]))


def share_seeds(folder):
    key = base64.b64encode(bytes(range(32)))
    fields = [bytes(range(16)), key, b"0123456789abcdef0123456789abcdef", b"n1", "Kim's phone".encode(),
              b"kitchen", "Τα δικά μας".encode(), bytes([13])]
    write(folder, "share-fields", b"\0".join(fields))
    write(folder, "share-bad-key", b"\0".join([bytes(16), b"not a key", b"", b"", b"", b"", b"", bytes([0])]))
    write(folder, "share-long-token", b"\0".join([bytes(15), key, b"f" * 64]))


def datagram(sender, payload):
    return bytes([len(payload), sender]) + payload


def carrier_seeds(folder):
    # Each heartbeat kind at its length from the server, observations, a punch and a QUIC start.
    lengths = {18: 17, 19: 34, 20: 129, 21: 34, 22: 33, 23: 9, 24: 60, 25: 40, 26: 40}
    for kind, length in lengths.items():
        write(folder, "beat-%d" % kind, datagram(0, bytes([kind]) + bytes(range(1, length))))
    write(folder, "beat-cookie-then-reply", datagram(0, bytes([18]) + bytes(16)) + datagram(0, bytes([20]) + bytes(128)))
    write(folder, "obs-v4", datagram(0, b"VELM1 obs=203.0.113.5:40000"))
    write(folder, "obs-v6", datagram(0, b"VELM1 obs=[2001:db8::1]:40000 "))
    write(folder, "obs-stranger", datagram(1, b"VELM1 obs=198.51.100.1:1"))
    write(folder, "punch", datagram(1, b"VELM1 pnch"))
    write(folder, "quic-initial", datagram(1, bytes([0xC3, 0, 0, 0, 1, 8]) + bytes(range(8)) + bytes([0]) + bytes(200)))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "seeds"
    cue_seeds(os.path.join(out, "fuzz_cuesheet"))
    text_seeds(os.path.join(out, "fuzz_textrepair"))
    dsd_seeds(os.path.join(out, "fuzz_dsdfile"), os.path.join(out, "fuzz_dsftagfile"))
    flac_seeds(os.path.join(out, "fuzz_flacheader"))
    flac_seeds(os.path.join(out, "fuzz_plainflac"), tagged=True)
    albumdb_seeds(os.path.join(out, "fuzz_albumdbblobs"))
    name_seeds(os.path.join(out, "fuzz_namefolding"))
    login_seeds(os.path.join(out, "fuzz_loginframes"))
    head_seeds(os.path.join(out, "fuzz_headsniffer"))
    link_seeds(os.path.join(out, "fuzz_pairinglinks"))
    request_seeds(os.path.join(out, "fuzz_requesthead"))
    range_seeds(os.path.join(out, "fuzz_byterange"))
    share_seeds(os.path.join(out, "fuzz_shareclaims"))
    carrier_seeds(os.path.join(out, "fuzz_carrierdatagrams"))


if __name__ == "__main__":
    main()
