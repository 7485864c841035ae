#!/usr/bin/python3
"""Writes a demonstration album database describing the albums of a music folder (for instance one
made by make-sample-music.py) and installs it as this computer's current album database, so that
identification can be tried without a download.

    scripts/make-demo-albumdb.py MUSIC [--data-dir DIR] [--unknown N]

Every album found by its tags or cue sheet becomes a release with its title, artist (credited on
it), year, track names and lengths, its medium (CD for 16-bit 44.1 kHz, Digital Media for finer
files such as 24/96 and DSD) and, for a CD image with its cue sheet, its disc id. Each album folder
is a release of its own, so two editions with the same names stay two; every Nth album (--unknown,
default 5) is left out so that some stay unknown. The database carries no text-fold stamp, so the
program builds its name indexes itself on first use.
The file goes into DIR/records (DIR defaults to $XDG_DATA_HOME/velmora) with its mark and the
"current" pointer. Everything is read from the folder; nothing is downloaded.
"""
import argparse
import base64
import datetime
import hashlib
import importlib.util
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
AUDIO = (".flac", ".mp3", ".m4a", ".ogg", ".oga", ".opus", ".wav", ".wv", ".ape", ".dsf", ".dff")
# A folder named like one disc of a set belongs to the album of the folder above it.
DISC_FOLDER = re.compile(r"^(cd|disc|disk)\s*\d+$", re.I)


def fixture_module():
    spec = importlib.util.spec_from_file_location(
        "make_albumdb", os.path.join(HERE, "..", "tests", "support", "make-albumdb.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def probe(path):
    """(tags in lower case, seconds, medium) of one audio file, or None when ffprobe cannot read it.
    Ogg and Opus files keep their tags on the audio stream rather than on the file."""
    try:
        out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                              "format=duration:format_tags:stream=codec_name,sample_rate,bits_per_raw_sample,"
                              "bits_per_sample,sample_fmt:stream_tags", "-of", "json", path],
                             capture_output=True, timeout=30, check=True).stdout
        answer = json.loads(out)
        fmt = answer.get("format", {})
        seconds = float(fmt.get("duration", "0"))
    except (subprocess.SubprocessError, ValueError, OSError):
        return None
    streams = answer.get("streams") or [{}]
    tags = {k.lower(): v for k, v in streams[0].get("tags", {}).items()}
    tags.update({k.lower(): v for k, v in fmt.get("tags", {}).items()})
    return tags, seconds, medium_of(streams[0])


def medium_of(stream):
    """The format name of a release of such files: "CD" for 16 bits at 44.1 kHz (or lossy files),
    "Digital Media" for anything finer (24/96, DSD)."""
    codec = stream.get("codec_name", "")
    if codec.startswith("dsd"):
        return "Digital Media"
    rate = number(stream.get("sample_rate"))
    bits = number(stream.get("bits_per_raw_sample")) or number(stream.get("bits_per_sample"))
    if not bits and stream.get("sample_fmt", "").startswith(("s32", "flt", "dbl")) and codec in ("flac", "pcm_s24le",
                                                                                                   "wavpack", "alac"):
        bits = 24
    if rate > 48000 or bits > 16:
        return "Digital Media"
    return "CD"


def album_folder(path):
    folder = os.path.dirname(path)
    return os.path.dirname(folder) if DISC_FOLDER.match(os.path.basename(folder)) else folder


def number(text):
    match = re.match(r"\s*(\d+)", text or "")
    return int(match.group(1)) if match else 0


def disc_id(offsets, lead_out):
    """The disc id of a CD's table of contents, offsets and lead-out in sectors from the image's start."""
    text = "%02X%02X" % (1, len(offsets)) + "%08X" % (lead_out + 150)
    for n in range(99):
        text += "%08X" % (offsets[n] + 150 if n < len(offsets) else 0)
    digest = base64.b64encode(hashlib.sha1(text.encode()).digest()).decode()
    return digest.replace("+", ".").replace("/", "_").replace("=", "-")


def image_sectors(path):
    """The length of a 44.1 kHz FLAC image in CD sectors (588 samples each), or None."""
    try:
        out = subprocess.run(["metaflac", "--show-total-samples", "--show-sample-rate", path],
                             capture_output=True, timeout=30, check=True).stdout.split()
        samples, rate = int(out[0]), int(out[1])
    except (subprocess.SubprocessError, ValueError, IndexError, OSError):
        return None
    return samples // 588 if rate == 44100 else None


def cue_album(cue_path):
    """An album from a cue sheet over one image: (artist, title, year, [(title, seconds)], discs, disc id)."""
    try:
        with open(cue_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return None
    performer = re.search(r'^PERFORMER "(.*)"', text, re.M)
    title = re.search(r'^TITLE "(.*)"', text, re.M)
    year = re.search(r"^REM DATE (\d{4})", text, re.M)
    image = re.search(r'^FILE "(.*)"', text, re.M)
    if not (performer and title and image):
        return None
    probed = probe(os.path.join(os.path.dirname(cue_path), image.group(1)))
    if not probed:
        return None
    starts, names, sectors = [], [], []
    for block in re.split(r"^\s*TRACK \d+ AUDIO", text, flags=re.M)[1:]:
        name = re.search(r'TITLE "(.*)"', block)
        index = re.search(r"INDEX 01 (\d+):(\d+):(\d+)", block)
        if not index:
            return None
        names.append(name.group(1) if name else "")
        starts.append(int(index.group(1)) * 60 + int(index.group(2)) + int(index.group(3)) / 75)
        sectors.append((int(index.group(1)) * 60 + int(index.group(2))) * 75 + int(index.group(3)))
    ends = starts[1:] + [probed[1]]
    tracks = [(n, max(1, round(e - s))) for n, s, e in zip(names, starts, ends)]
    lead_out = image_sectors(os.path.join(os.path.dirname(cue_path), image.group(1)))
    discid = disc_id(sectors, lead_out) if lead_out and sectors and sectors[-1] < lead_out else ""
    return (performer.group(1), title.group(1), year.group(1) if year else "", tracks, str(len(tracks)), discid,
            probed[2])


def collect(music):
    files, cues = [], []
    for root, _, names in os.walk(music):
        for name in names:
            lower = name.lower()
            if lower.endswith(".cue"):
                cues.append(os.path.join(root, name))
            elif lower.endswith(AUDIO) and not name.startswith("."):
                files.append(os.path.join(root, name))
    cue_images = set()
    albums = {}
    for cue in sorted(cues):
        album = cue_album(cue)
        if album:
            albums[("cue", cue)] = album
            with open(cue, encoding="utf-8", errors="replace") as f:
                image = re.search(r'^FILE "(.*)"', f.read(), re.M)
            cue_images.add(os.path.join(os.path.dirname(cue), image.group(1)))
    files = [f for f in files if f not in cue_images]
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        probed = list(pool.map(probe, files))
    groups = {}
    for path, result in zip(files, probed):
        if not result:
            continue
        tags, seconds, medium = result
        album = tags.get("album", "").strip()
        artist = (tags.get("album_artist") or tags.get("albumartist") or tags.get("artist") or "").strip()
        if not album or not artist:
            continue
        # Two editions of one album (a CD and a 24/96 copy, say) sit in folders of their own and stay
        # two releases.
        key = (artist, album, (tags.get("date") or tags.get("year") or "")[:4], album_folder(path))
        disc, track = number(tags.get("disc") or tags.get("discnumber")), number(tags.get("track") or
                                                                                 tags.get("tracknumber"))
        folder = os.path.basename(os.path.dirname(path))
        if not disc and DISC_FOLDER.match(folder):
            disc = number(re.sub(r"\D+", " ", folder))
        groups.setdefault(key, []).append((disc or 1, track, tags.get("title", ""), max(1, round(seconds)), medium))
    for (artist, album, year, folder), tracks in groups.items():
        tracks.sort()
        discs = {}
        for disc, _, _, _, _ in tracks:
            discs[disc] = discs.get(disc, 0) + 1
        medium = "Digital Media" if any(t[4] != "CD" for t in tracks) else "CD"
        albums[("tags", artist, album, year, folder)] = (artist, album, year,
                                                         [(t[2], t[3]) for t in tracks],
                                                         ",".join(str(discs[d]) for d in sorted(discs)), "", medium)
    return albums


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("music")
    parser.add_argument("--data-dir")
    parser.add_argument("--unknown", type=int, default=5, help="leave out every Nth album (0: none)")
    args = parser.parse_args()
    data_home = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    data_dir = args.data_dir or os.path.join(data_home, "velmora")
    records = os.path.join(data_dir, "records")
    os.makedirs(records, exist_ok=True)

    fixture = fixture_module()
    albums = collect(args.music)
    if not albums:
        sys.exit(f"no tagged albums or cue sheets found in {args.music}")

    epoch = "de4d0e000000"
    version = 1
    name = f"records-{epoch}-v{version}.db"
    path = os.path.join(records, name)
    work = path + ".part"
    if os.path.exists(work):
        os.remove(work)
    import sqlite3
    db = sqlite3.connect(work)
    db.executescript(fixture.SCHEMA)
    distill = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%d-%H%M%S-demo")
    meta = {"schema": "11", "distill": distill, "data_version": str(version), "id_epoch": epoch + "demo",
            "fold": ""}
    db.executemany("insert into meta values(?, ?)", meta.items())
    db.executemany("insert into format values(?, ?)", fixture.FORMATS)
    format_ids = {name: fid for fid, name in fixture.FORMATS}
    kept = left_out = 0
    album_ids = {}
    # Each album artist once, so that a recognised record names its artist among its people.
    artists = {}

    def artist_gid(name):
        if not name:
            return None
        if name not in artists:
            aid = len(artists) + 1
            artists[name] = fixture.blob(fixture.mbid(aid, 1))
            db.execute("insert into artist(id, gid, name, type) values(?, ?, ?, 1)", (aid, artists[name], name))
            db.execute("insert into artist_name values(?, ?)", (aid, name))
        return artists[name]

    for n, key in enumerate(sorted(albums, key=str), 1):
        if args.unknown and n % args.unknown == 0:
            left_out += 1
            continue
        album = albums[key]
        artist, title, year, tracks = album[0], album[1], album[2], album[3]
        discs, discid = album[4], album[5]
        formats = str(format_ids.get(album[6], format_ids["CD"]))
        # Editions of one album are releases of one album row.
        if (artist, title) not in album_ids:
            album_ids[(artist, title)] = n
            db.execute("insert into album(id, first_date, stypes) values(?, ?, 0)", (n, year))
        rel = dict(id=n, artist=artist, title=title, album=album_ids[(artist, title)], date=year, art=0, barcode="",
                   formats=formats,
                   status=None, tracklist=([t[0] for t in tracks], [t[1] for t in tracks], discs, None),
                   discids=(discid,) if discid else (), catnos=(), ntracks=len(tracks))
        fixture.insert_release(db, rel, fixture.blob(fixture.mbid(n)))
        db.execute("update release set artist_gid=? where id=?", (artist_gid(artist), n))
        kept += 1
    db.commit()
    db.close()

    for old in (path, path + "-wal", path + "-shm"):
        if os.path.exists(old):
            os.remove(old)
    os.replace(work, path)
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    mark = {"schema": 11, "distill": distill, "data_version": version, "id_epoch": epoch + "demo", "fold": "",
            "plain_sha256": digest}
    with open(path[:-3] + ".ok", "w", encoding="utf-8") as f:
        json.dump(mark, f, indent=4)
    with open(os.path.join(records, "current"), "w", encoding="utf-8") as f:
        f.write(name + "\n")
    print(f"{path}: {kept} releases, {left_out} albums left out as unknown")


if __name__ == "__main__":
    main()
