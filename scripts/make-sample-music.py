#!/usr/bin/python3
"""Writes a music folder that looks like a listener's: a few hundred albums of short generated
tracks, with cue sheets, disc folders, compilations, sleeves and some damaged files.

    scripts/make-sample-music.py DEST [--albums N]

Everything is generated here (sox, ffmpeg, metaflac, ImageMagick); nothing is downloaded.
"""
import argparse
import colorsys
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


def hsv(h, s, v):
    """An ImageMagick colour from hue (turns), saturation and value (0-1)."""
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, s, v)
    return "#%02x%02x%02x" % (int(r * 255), int(g * 255), int(b * 255))


def sleeve_font():
    """The first font ImageMagick knows of a few; None leaves the sleeves without words."""
    try:
        fonts = subprocess.run(["convert", "-list", "font"], check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    for name in ("DejaVu-Sans-Bold", "DejaVu-Sans", "Noto-Sans-Bold", "Liberation-Sans-Bold"):
        if f"Font: {name}\n" in fonts:
            return name
    return None


FONT = None


def sleeve(path, rng, artist, name):
    """A front cover of its own: one of several layouts in a colour scheme of its own, with the
    album's words on it. The first-run mosaic leaves out sleeves that look alike at 9x8 grey
    pixels, so each layout puts light and dark in different places, not only different colours."""
    hue = rng.random()
    spread = rng.choice([0.08, 0.33, 0.5])  # neighbouring, a third round, opposite

    def colour(light):
        value = rng.uniform(0.75, 1.0) if light else rng.uniform(0.08, 0.35)
        return hsv(hue + rng.choice([0, spread, -spread]), rng.uniform(0.2, 1.0), value)

    def point():
        return f"{rng.randrange(600)},{rng.randrange(600)}"

    # A soft cloud in two colours of the scheme under everything: made small and enlarged, it costs
    # little and gives each sleeve its own lights and shadows.
    style = rng.choice(["bands", "blocks", "rings", "cloud", "shapes", "type"])
    args = ["convert", "-seed", str(rng.randrange(1 << 30)), "-size", "96x96", "plasma:", "-modulate", "100,0",
            "-auto-level", "-blur", "0x1" if style == "cloud" else "0x3", "-resize", "600x600!",
            "+level-colors", f"{colour(False)},{colour(rng.random() < 0.7)}"]
    light = rng.random() < 0.5
    if style == "bands":
        # Stripes across the sleeve, turned as a whole.
        y = rng.randrange(0, 200)
        while y < 900:
            h = rng.randrange(20, 140)
            args += ["-fill", colour(light), "-draw", f"rectangle -300,{y - 150} 900,{y - 150 + h}"]
            light = not light
            y += h + rng.randrange(10, 120)
        args += ["-distort", "SRT", str(rng.randrange(-60, 61))]
    elif style == "blocks":
        for _ in range(rng.randrange(3, 7)):
            x, y = rng.randrange(-100, 550), rng.randrange(-100, 550)
            args += ["-fill", colour(light), "-draw",
                     f"rectangle {x},{y} {x + rng.randrange(80, 400)},{y + rng.randrange(80, 400)}"]
            light = not light
    elif style == "rings":
        cx, cy = rng.randrange(100, 500), rng.randrange(100, 500)
        for r in range(rng.randrange(320, 520), 20, -rng.randrange(40, 90)):
            args += ["-fill", colour(light), "-draw", f"circle {cx},{cy} {cx + r},{cy}"]
            light = not light
    elif style == "type":
        # A field split in two or three, under the title in large letters.
        for _ in range(rng.randrange(1, 3)):
            at = rng.randrange(150, 450)
            box = f"0,{at} 600,600" if rng.random() < 0.5 else f"{at},0 600,600"
            args += ["-fill", colour(light), "-draw", f"rectangle {box}"]
            light = not light
    elif style == "shapes":
        for _ in range(rng.randrange(3, 8)):
            args += ["-fill", colour(light)]
            kind = rng.random()
            if kind < 0.4:
                cx, cy = rng.randrange(600), rng.randrange(600)
                args += ["-draw", f"circle {cx},{cy} {cx + rng.randrange(40, 220)},{cy}"]
            elif kind < 0.8:
                args += ["-draw", "polygon " + " ".join(point() for _ in range(rng.randrange(3, 6)))]
            else:
                args += ["-stroke", colour(light), "-strokewidth", str(rng.randrange(8, 40)),
                         "-draw", f"line {point()} {point()}", "+stroke"]
            light = not light
    if FONT:
        ink = hsv(hue + 0.5, rng.uniform(0, 0.4), 1.0 if rng.random() < 0.6 else 0.1)
        big = style == "type"
        words = name.upper() if big else name
        # Bold letters take about three quarters of their size in width, capitals a little more.
        fit = int(540 / ((0.8 if big else 0.65) * max(len(words), 1)))
        size = min(rng.randrange(90, 150) if big else rng.randrange(34, 60), fit)
        place = rng.choice(["north", "south", "center", "northwest", "southeast"])
        args += ["-font", FONT, "-fill", ink, "-gravity", place, "-pointsize", str(size),
                 "-annotate", f"+{rng.randrange(20, 40)}+{rng.randrange(20, 60)}", words]
        # The artist on the other edge from the title.
        args += ["-pointsize", str(rng.randrange(22, 34)), "-gravity", "north" if "south" in place else "south",
                 "-annotate", "+0+24", artist]
    args += ["-quality", "88", path]
    run(*args)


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
            sleeve(os.path.join(folder if not side_by_side else where, "cover.jpg"), rng, artist, name)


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
    global FONT
    FONT = sleeve_font()
    os.makedirs(a.dest, exist_ok=True)
    jobs = [(a.dest, i, a.seed * 100000 + i) for i in range(a.albums)]
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        for n, _ in enumerate(pool.map(album, jobs), 1):
            if n % 50 == 0:
                print(f"{n} albums", file=sys.stderr)
    damaged(a.dest)


if __name__ == "__main__":
    main()
