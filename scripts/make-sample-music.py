#!/usr/bin/python3
"""Writes a music folder that looks like a listener's: a few hundred albums of short generated
tracks, with cue sheets, disc folders, compilations, sleeves and some damaged files.

    scripts/make-sample-music.py DEST [--albums N]

Everything is generated here (sox, ffmpeg, metaflac, ImageMagick); nothing is downloaded.
"""
import argparse
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

GENRES = ["Rock", "Jazz", "Classical", "Electronic", "Folk", "Hip-Hop", "Soul", "Ambient",
          "Blues", "Reggae", "Pop", "Metal"]
WORDS = ["Blue", "Night", "River", "Glass", "Summer", "Echo", "Silver", "Paper", "Stone", "Golden",
         "Quiet", "Electric", "Winter", "Garden", "Shadow", "Velvet", "Northern", "Distant", "Wild",
         "Broken", "Morning", "Ocean", "Fire", "Light", "Dust", "Harbour", "Mirror", "Lantern"]
NAMES = ["The Harbour Lights", "Mira Solberg", "Kasimir Ott", "Los Pájaros", "Yuki Tanabe",
         "Ensemble Nord", "Dana Whitfield", "The Quiet Hours", "Björk Sæther", "Orquesta del Sur",
         "Amara Ndiaye", "Felix Brandt Trio", "Соня Волкова", "The Paper Kites Club", "Lea Moreau",
         "Tomás Ruiz", "Nightjar", "Hollow Pines", "Iris Kaplan", "Grey Weather", "陈静",
         "Ondine Quartet", "Rafael Costa", "Marlowe & Finch"]


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def title(rng, n=2):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def tone(path, seconds, freq, fmt="flac"):
    if fmt == "mp3":
        run("ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
            f"sine=frequency={freq}:duration={seconds}:sample_rate=44100", "-ac", "2",
            "-c:a", "libmp3lame", "-b:a", "128k", path)
    else:
        run("sox", "-n", "-r", "44100", "-b", "16", "-c", "2", path, "synth", str(seconds),
            "sine", str(freq), "vol", "0.3")


def tag_flac(path, tags):
    args = ["metaflac", "--remove-all-tags"]
    for k, v in tags.items():
        args.append(f"--set-tag={k}={v}")
    run(*args, path)


def tag_mp3(path, tags):
    tmp = path + ".tmp.mp3"
    args = ["ffmpeg", "-nostdin", "-y", "-i", path, "-c", "copy"]
    for k, v in tags.items():
        key = {"TRACKNUMBER": "track", "DISCNUMBER": "disc", "ALBUMARTIST": "album_artist",
               "DATE": "date"}.get(k, k.lower())
        args += ["-metadata", f"{key}={v}"]
    run(*args, tmp)
    os.replace(tmp, path)


def sleeve(path, rng):
    colour = "#%06x" % rng.randrange(0xffffff)
    run("convert", "-size", "600x600", f"xc:{colour}", "-fill", "white", "-draw",
        f"circle 300,300 300,{rng.randrange(60, 280)}", path)


def album(job):
    dest, i, seed = job
    rng = random.Random(seed)
    kind = rng.random()
    artist = rng.choice(NAMES)
    name = title(rng, rng.choice([1, 2, 3]))
    year = rng.randrange(1958, 2025)
    genre = rng.choice(GENRES)
    folder = os.path.join(dest, artist, f"{year} - {name}")
    tracks = rng.randrange(4, 11)
    fmt = "mp3" if rng.random() < 0.15 else "flac"

    if kind < 0.06:  # one image and a cue sheet
        os.makedirs(folder, exist_ok=True)
        lengths = [rng.randrange(3, 7) for _ in range(tracks)]
        image = os.path.join(folder, f"{artist} - {name}.flac")
        parts = []
        for n, sec in enumerate(lengths):
            p = os.path.join(folder, f".part{n}.wav")
            tone(p, sec, 220 + 40 * n, "wav")
            parts.append(p)
        run("sox", *parts, image)
        for p in parts:
            os.remove(p)
        lines = [f'REM GENRE "{genre}"', f"REM DATE {year}", f'PERFORMER "{artist}"',
                 f'TITLE "{name}"', f'FILE "{os.path.basename(image)}" WAVE']
        start = 0
        for n, sec in enumerate(lengths):
            lines += [f"  TRACK {n + 1:02d} AUDIO", f'    TITLE "{title(rng)}"',
                      f'    PERFORMER "{artist}"',
                      f"    INDEX 01 {start // 60:02d}:{start % 60:02d}:00"]
            start += sec
        with open(os.path.join(folder, f"{artist} - {name}.cue"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        return

    discs = 1
    if kind < 0.12:
        discs = rng.choice([2, 3])
    compilation = 0.12 <= kind < 0.17
    if compilation:
        artist = "Various Artists"
        folder = os.path.join(dest, "Compilations", f"{name} ({year})")
    side_by_side = discs > 1 and rng.random() < 0.5
    for d in range(1, discs + 1):
        if discs == 1:
            where = folder
        elif side_by_side:
            where = f"{folder} CD{d}"
        else:
            where = os.path.join(folder, f"Disc {d}")
        os.makedirs(where, exist_ok=True)
        for t in range(1, tracks + 1):
            performer = rng.choice(NAMES) if compilation else artist
            song = title(rng)
            path = os.path.join(where, f"{t:02d} - {song}.{fmt}")
            tone(path, rng.randrange(2, 6), 200 + 30 * t + d, fmt)
            tags = {"ARTIST": performer, "ALBUMARTIST": artist, "ALBUM": name,
                    "TITLE": song, "TRACKNUMBER": str(t), "DATE": str(year), "GENRE": genre}
            if discs > 1:
                tags["DISCNUMBER"] = str(d)
            (tag_flac if fmt == "flac" else tag_mp3)(path, tags)
        if rng.random() < 0.6 and (d == 1 or not side_by_side):
            sleeve(os.path.join(folder if not side_by_side else where, "cover.jpg"), rng)


def damaged(dest):
    bad = os.path.join(dest, "Damaged")
    os.makedirs(bad, exist_ok=True)
    tone(os.path.join(bad, "01 - Whole.flac"), 3, 330)
    tone(os.path.join(bad, "02 - Cut Short.flac"), 5, 440)
    with open(os.path.join(bad, "02 - Cut Short.flac"), "r+b") as f:
        f.truncate(9000)
    open(os.path.join(bad, "03 - Empty.flac"), "wb").close()
    with open(os.path.join(bad, "04 - Noise.mp3"), "wb") as f:
        f.write(os.urandom(20000))
    with open(os.path.join(bad, "broken.cue"), "w") as f:
        f.write('FILE "nowhere.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 -5:00:00\n')
    legacy = os.path.join(dest.encode(), b"Caf\xe9 Tacuba - Re")
    os.makedirs(legacy, exist_ok=True)
    tone(os.path.join(legacy, b"01 - Ojal\xe1.flac").decode("utf-8", "surrogateescape"), 3, 500)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--albums", type=int, default=300)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    os.makedirs(a.dest, exist_ok=True)
    jobs = [(a.dest, i, a.seed * 100000 + i) for i in range(a.albums)]
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        for n, _ in enumerate(pool.map(album, jobs), 1):
            if n % 50 == 0:
                print(f"{n} albums", file=sys.stderr)
    damaged(a.dest)


if __name__ == "__main__":
    main()
