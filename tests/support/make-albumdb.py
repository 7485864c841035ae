#!/usr/bin/python3
"""Writes a small album database for the tests: schema 11, every table the matcher reads, a meta
that identifies it, a curated set of releases that each show one case, and optionally a synthetic
table of any number of generated releases. Every name and number here is made up."""

import argparse
import os
import random
import sqlite3
import struct
import sys

SEP = "\x1f"

SCHEMA = """
create table meta(key text primary key, value text);
create table release(id integer primary key, gid blob, artist text, title text, ntracks integer, date text,
    art integer, album integer, barcode text, formats text, country text, status integer, disamb text,
    dur integer, artist_gid blob);
create table tracklist(id integer primary key, titles text, secs blob, discs text, compositions blob);
create table album(id integer primary key, first_date text, stypes integer);
create table discid(discid text, release integer);
create table catno(release integer, catno text);
create table label(id integer primary key, name text);
create table rel_label(release integer, label integer, catno text);
create table artist(id integer primary key, gid blob unique, name text, type integer, life_begin text, life_end text);
create table artist_name(artist integer, name text);
create table artist_band(artist integer, band integer);
create table rel_artist(release integer, artist integer);
create table credit(release integer, artist integer, role integer);
create table role(id integer primary key, name text);
create table photo(artist integer primary key, file text unique, author text, licence text);
create table genre(id integer primary key, name text);
create table album_genre(album integer, genre integer, share integer);
create table composition(id integer primary key, title text, type integer, catno text, canon integer);
create table composition_parent(composition integer, parent integer, ordinal integer);
create table composition_artist(composition integer, artist integer, role integer);
create table boxmedium(release integer, medium integer, album integer);
create table format(id integer primary key, name text);
create index i_rel_gid on release(gid);
create index i_bar on release(barcode);
create index i_rel_artist on release(artist);
create index i_rel_dur on release(dur);
create index i_disc on discid(discid);
create index i_catno on catno(catno);
create index i_aname on artist_name(name collate nocase);
create index i_artist_name on artist(name);
create index i_ag_album on album_genre(album);
create index i_ag_genre on album_genre(genre);
create index i_comp_canon on composition(canon);
create index i_cp_comp on composition_parent(composition);
create index i_cp_parent on composition_parent(parent);
create index i_ca_comp on composition_artist(composition);
create index i_ca_artist on composition_artist(artist);
create index i_ra_release on rel_artist(release);
create index i_ra_artist on rel_artist(artist);
create index i_ab_artist on artist_band(artist);
create index i_ab_band on artist_band(band);
create index i_bm_release on boxmedium(release);
create index i_bm_album on boxmedium(album);
"""

FORMATS = [(1, "CD"), (2, "Digital Media"), (3, "SACD"), (4, "Vinyl"), (5, "DVD-Audio"), (6, "Blu-ray")]


def mbid(number, kind=0):
    """The MBID text of fixture row `number`; kind 0 releases, 1 artists."""
    return "%08x-0000-4000-8%03x-%012x" % (number, kind, number)


def blob(mbid_text):
    return bytes.fromhex(mbid_text.replace("-", ""))


def secs(lengths):
    return struct.pack("<%dH" % len(lengths), *lengths)


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def pairs(items):
    return b"".join(varint(gap) + varint(work) for gap, work in items)


def titles(prefix, n):
    return [f"{prefix} {k + 1}" for k in range(n)]


# Curated releases: (id, artist, title, album, date, art, barcode, formats, status, tracklist or None,
# disc ids, catalogue numbers). A tracklist is (titles, lengths, discs, compositions).
LANTERN = [241, 198, 305, 222, 187, 264, 230, 201, 276, 318]
SIX = [201, 245, 187, 312, 263, 229]
COPPER = [212, 198, 244, 231, 205, 266, 190, 238]
WINTER = [511, 523, 537, 549]
THREE_WINTERS = [431, 442, 453, 464, 475, 486, 497, 508, 519]


def curated():
    r = []

    def add(rid, artist, title, album=None, date="", art=0, barcode="", formats="1", status=None,
            tracklist=None, discids=(), catnos=(), ntracks=None):
        if ntracks is None:
            ntracks = len(tracklist[1]) if tracklist and tracklist[1] else (len(tracklist[0]) if tracklist else 0)
        r.append(dict(id=rid, artist=artist, title=title, album=album, date=date, art=art, barcode=barcode,
                      formats=formats, status=status, tracklist=tracklist, discids=discids, catnos=catnos,
                      ntracks=ntracks))

    lantern_titles = ["Lamplight", "Harbour Wall", "Slow Bells", "Paper Boats", "North Window",
                      "Salt Road", "The Long Quay", "Tin Roof", "Evening Ferry", "Last Lantern"]
    add(1, "Mira Okafor", "Night Lanterns", album=1, date="2001-04-12", art=1, barcode="724301234567",
        tracklist=(lantern_titles, LANTERN, "10", None), discids=("LanternDiscIdAAAAAAAAAAAAAA-",))
    add(2, "Mira Okafor", "Night Lanterns (Remastered)", album=1, date="2011-09-01", art=0,
        barcode="5012345678900",
        tracklist=(lantern_titles + ["Lamplight (demo)", "Salt Road (live)"], LANTERN + [250, 301], "12", None))
    add(3, "Mira Okafor", "Night Lanterns", album=1, date="2006-03-03", art=1, formats="2",
        tracklist=(lantern_titles, LANTERN, "10", None))
    harbour = (titles("Harbour Song", 8), [200 + 11 * k for k in range(8)], "8", None)
    add(4, "Tomas Vey", "Harbour Songs", album=2, date="1994", art=0, tracklist=harbour,
        discids=("HarbourSharedDiscIdBBBBBBBB-",))
    add(5, "Tomas Vey", "Harbour Songs", album=2, date="1996-02", art=1, tracklist=harbour,
        discids=("HarbourSharedDiscIdBBBBBBBB-",))
    add(6, "Quiet Field", "Loose Ends", album=None, date="2003", ntracks=7)
    add(7, "Lena Marsh", "Études in Five", album=3, date="2015-05-05", art=1,
        tracklist=(["Étude I", "Étude I (reprise)", "Interlude", "Song", "Étude II"], [180, 175, 60, 200, 240],
                   "5", pairs([(0, 700), (0, 700), (2, 300)])))
    add(8, "Lena Marsh", "Broken Works", album=4, date="2016", tracklist=(
        titles("Piece", 5), [100, 110, 120, 130, 140], "5", pairs([(5, 900)])))
    add(9, "Lena Marsh", "Late Works", album=4, date="2017", tracklist=(
        titles("Late Piece", 5), [100, 110, 120, 130, 140], "5", pairs([(4, 900)])))
    add(10, "Various Artists", "The Northern Box", album=9, date="2019-11-22", art=1, formats="1,1,1",
        tracklist=(titles("Box Track", 25), [150 + 3 * k for k in range(25)], "12,3,10", None))
    add(11, "Ada Linde", "Twin Layers", album=5, date="2004", art=1, formats="3",
        tracklist=(titles("Layer Piece", 10) * 2, [301, 256, 198, 277, 242, 219, 288, 305, 230, 264] * 2,
                   "10,10", None))
    add(12, "Ada Linde", "Gap Discs", album=6, date="2008", tracklist=(
        titles("Gap", 22), [120 + k for k in range(22)], "12,,10", None))
    add(13, "Various Artists", "Neon Coast (Original Soundtrack)", album=7, date="2012-07-01", art=1,
        tracklist=(titles("Cue", 6), [95, 120, 88, 143, 101, 77], "6", None))
    add(14, "Νίκος Καλλέργης", "Θάλασσα της νύχτας", album=8, date="1999", art=1,
        tracklist=(["Το λιμάνι", "Φεγγάρι", "Η βάρκα"], [210, 195, 240], "3", None))
    add(15, "Анна Белова", "Ночной город", album=10, date="2009", art=1,
        tracklist=(["Огни", "Дорога", "Река"], [222, 204, 260], "3", None))
    add(16, "Orla Finch", "First Light", album=11, date="2013", art=1, catnos=("VLM1001",),
        tracklist=(titles("Dawn", 4), [200, 210, 220, 230], "4", None))
    add(17, "Bram Osei", "Low Tide", album=12, date="2014", art=0, catnos=("VLM1001",),
        tracklist=(titles("Tide", 4), [190, 180, 170, 160], "4", None))
    add(18, "Quiet Field", "Quiet Field", album=13, date="2000", art=1,
        tracklist=(["Open", "Field", "Quiet"], [180, 200, 220], "3", None))
    add(19, "Ines Calder", "Six Rooms", album=14, date="2018", art=1,
        tracklist=(["Hall", "Kitchen", "Study", "Attic", "Cellar", "Garden"], SIX, "6", None))
    add(20, "June Harlow", "Copper Sky", album=15, date="2010", art=1,
        tracklist=(titles("Copper", 8), COPPER, "8", None))
    add(21, "Dex Ferro", "Paper Moon", album=16, date="2010", art=1,
        tracklist=(titles("Paper", 8), COPPER, "8", None))
    add(23, "Tomas Vey", "Harbour Demos", album=2, date=None, status=3,
        tracklist=(titles("Demo", 2), [61, 62], "2", None))
    # Sets of discs: two editions of one album whose second discs differ, a set whose disc counts
    # miss its tracks, and three editions of a three-CD box, the third with another last disc.
    add(24, "Harlan Dusk", "Winter Sessions", album=17, date="2007", art=1, formats="1,1",
        tracklist=(titles("Session", 8), WINTER + [561, 573, 587, 599], "4,4", None))
    add(25, "Harlan Dusk", "Winter Sessions", album=17, date="2009", art=1, formats="1,1",
        tracklist=(titles("Session", 8), WINTER + [612, 626, 638, 652], "4,4", None))
    add(26, "Odile Marchetti", "Misprinted Set", album=18, date="2011", art=1, formats="1,1",
        tracklist=(titles("Misprint", 8), [533, 541, 559, 567, 575, 583, 591, 609], "4,5", None))
    add(27, "Sunniva Brekke", "Three Winters", album=19, date="2014", art=1, formats="1,1,1",
        tracklist=(titles("Winter", 9), THREE_WINTERS, "3,3,3", None))
    add(28, "Sunniva Brekke", "Three Winters", album=19, date="2015", art=1, formats="1,1,1",
        tracklist=(titles("Winter", 9), THREE_WINTERS, "3,3,3", None))
    add(29, "Sunniva Brekke", "Three Winters", album=19, date="2016", art=1, formats="1,1,1",
        tracklist=(titles("Winter", 9), THREE_WINTERS[:6] + [600, 611, 622], "3,3,3", None))
    return r


def people_mbid(number, kind=0):
    """The MBID text of a row of the people set; kind 0 releases, 1 artists."""
    return "7%07x-0000-4000-8%03x-%012x" % (number, kind, number)


def people(db):
    """Artists, photographs, genres, credits, labels and works, rows 7000-7999: the people set."""
    def artist(aid, name, kind=1, begin=None, end=None, names=None):
        db.execute("insert into artist(id, gid, name, type, life_begin, life_end) values(?, ?, ?, ?, ?, ?)",
                   (aid, blob(people_mbid(aid, 1)), name, kind, begin, end))
        for other in (names if names is not None else [name]):
            db.execute("insert into artist_name values(?, ?)", (aid, other))

    def photo(aid, file, licence="CC BY-SA 4.0"):
        db.execute("insert into photo values(?, ?, ?, ?)", (aid, file, "Author of " + file, licence))

    def release(rid, artist_text, title, album=None, artist_id=None, date="2005", barcode="", formats="1",
                status=None, country="XE", disamb=""):
        gid = blob(people_mbid(artist_id, 1)) if artist_id else None
        db.execute("insert into release(id, gid, artist, title, ntracks, date, art, album, barcode, formats, country, "
                   "status, disamb, dur, artist_gid) values(?, ?, ?, ?, 3, ?, 0, ?, ?, ?, ?, ?, ?, NULL, ?)",
                   (rid, blob(people_mbid(rid)), artist_text, title, date, album, barcode, formats, country, status,
                    disamb, gid))

    artist(7001, "Rhea Solano", begin="1685-03-21", end="1750-07-28", names=["Rhea Solano", "R. Solano"])
    photo(7001, "Rhea_Solano.jpg")
    artist(7002, "Twin Name")
    photo(7002, "Twin_Name.jpg")
    artist(7003, "Twin Name")
    artist(7004, "Double Face")
    artist(7005, "Double Face")
    photo(7004, "Double_Face_1.jpg")
    photo(7005, "Double_Face_2.jpg")
    artist(7006, "No Licence")
    photo(7006, "No_Licence.jpg", licence="")
    artist(7007, "Cole Bram")
    artist(7008, "Nia Stroud")
    artist(7009, "Odd Birth", begin="c. 1700")
    artist(7010, "Half Credited", begin="1970")
    artist(7011, "Half Credited")
    artist(7012, "The Lanterns", kind=2)
    artist(7013, "Pia Lund", names=["Pia Lund", "P. Lund"])
    artist(7014, "Ole Dahl")
    artist(7015, "Guest Player")
    artist(7016, "Side Project", kind=2)
    artist(7017, "[unknown]")
    db.executemany("insert into artist_band values(?, ?)", [(7013, 7012), (7014, 7012), (7013, 7016)])

    db.executemany("insert into album(id, first_date, stypes) values(?, ?, 0)",
                   [(7001, "1999-01-01"), (7002, "0999"), (7003, "2003-02-02"), (7004, "2010")])
    for rid in (7101, 7102, 7103):
        release(rid, "Rhea Solano", "Solano Works %d" % rid, album=7001 if rid == 7101 else 7002, artist_id=7001)
    for rid in (7104, 7105):
        release(rid, "Cole Bram", "Bram %d" % rid, artist_id=7007)
    release(7106, "Rhea Solano", "Tie A1", album=7003, artist_id=7001)
    release(7107, "Rhea Solano", "Tie A2", album=7003, artist_id=7001)
    release(7108, "Cole Bram", "Tie B1", artist_id=7007)
    release(7109, "Cole Bram", "Tie B2", artist_id=7007)
    release(7110, "Twin Name", "Tie C1", artist_id=7002)
    release(7111, "Twin Name", "Tie C2", artist_id=7002)
    release(7112, "Nia Stroud", "Tie D1", artist_id=7008)
    release(7113, "Nia Stroud", "Tie D2", artist_id=7008)
    release(7114, "The Lanterns", "Lantern Light", album=7004, artist_id=7012)
    db.execute("insert into rel_artist values(7114, 7015)")
    release(7115, "Half Credited", "Half Album", album=7003)
    release(7116, "", "Nobody's Album", album=7004)
    release(7117, "Rhea Solano", "No Album Here", album=None, artist_id=7001)
    db.executemany("insert into credit values(?, ?, 1)", [(7110, 7002), (7111, 7003), (7115, 7010)])

    # A release crediting thirty artists.
    release(7120, "Many Hands", "Crowd")
    for k in range(30):
        artist(7200 + k, "Hand %02d" % k, begin="19%02d-01-01" % (40 + k))
        db.execute("insert into rel_artist values(7120, ?)", (7200 + k,))

    db.executemany("insert into genre values(?, ?)", [(7001, "folk"), (7002, "baroque"), (7003, "ambient"),
                                                     (7004, "drone")])
    db.executemany("insert into album_genre values(?, ?, ?)",
                   [(7001, 7001, 500), (7001, 7002, 300), (7001, 7003, 300), (7002, 7004, 1000),
                    (7003, 7001, 250)])

    # Credits: roles, photographs, the release's own artist and placeholders.
    roles = [(7001, "producer"), (7002, "instrument (guitar)"), (7003, "mastering"), (7004, "guitar"),
             (7005, "instrument (electric guitar (fretless))"), (7006, "vocal (lead vocals)"), (7007, "mix"),
             (7008, "composer")]
    db.executemany("insert into role values(?, ?)", roles)
    artist(7040, "Ana Quill")
    artist(7041, "Bo Reed")
    photo(7041, "Bo_Reed.jpg")
    artist(7042, "Cy Tamm")
    photo(7042, "Cy_Tamm.jpg")
    artist(7043, "Di Voss")
    artist(7044, "Fret Man")
    artist(7045, "Lead Singer")
    artist(7046, "Ed Marr")
    artist(7047, "abc")
    artist(7048, "Zed")
    release(7130, "Ana Quill", "Four People", artist_id=7040)
    db.executemany("insert into credit values(7130, ?, ?)",
                   [(7040, 7001), (7041, 7002), (7042, 7003), (7043, 7004), (7017, 7004)])
    release(7131, "Rhea Solano; Small Orchestra, Conductor", "Concerto Night", artist_id=7001)
    db.executemany("insert into credit values(7131, ?, ?)", [(7044, 7005), (7045, 7006), (7046, 7007), (7046, 7001)])
    release(7132, "Rhea Solano; Small Orchestra, Conductor", "Concerto Day", artist_id=7001)
    db.execute("insert into credit values(7132, 7001, 7001)")
    release(7133, "[unknown]", "Nameless", artist_id=7017)
    db.execute("insert into credit values(7133, 7017, 7004)")
    release(7134, "abc", "Case", artist_id=7047)
    db.executemany("insert into credit values(7134, ?, 7004)", [(7047,), (7048,)])

    # Editions: labels, catalogue numbers, formats.
    db.executemany("insert into label values(?, ?)", [(7001, "Birch Records"), (7002, "Alder Music")])
    release(7140, "Rhea Solano", "Edition Full", album=7001, date="1999-05-03", barcode="0724301234567",
            formats="1,1", country="GB", disamb="first pressing")
    db.executemany("insert into catno values(7140, ?)", [("ABC1",), ("ABC2",)])
    db.executemany("insert into rel_label values(7140, ?, ?)", [(7001, "B-1"), (7002, None)])
    release(7141, "Rhea Solano", "Edition Bare", date="2001", formats="1,99", status=3, country="")

    # Composers and works. Filler credits all name work 7999 so that only the counts grow.
    db.execute("insert into composition(id, title, type, catno, canon) values(7999, 'Filler', 0, '', NULL)")

    def composer(aid, name, works, kind=1, releases=0, names=None):
        artist(aid, name, kind=kind, names=names)
        db.executemany("insert into composition_artist values(7999, ?, 1)", [(aid,)] * works)
        db.executemany("insert into rel_artist values(7999, ?)", [(aid,)] * releases)

    composer(7020, "Maren Holt", 395)
    composer(7021, "Ivo Holt", 350)
    composer(7022, "Teo Vance", 120, releases=500)
    composer(7023, "Lio Marsh", 50, releases=151)
    composer(7024, "Ari Penn", 50, releases=150)
    composer(7025, "Holt Ensemble", 500, kind=2)
    composer(7026, "Uma Brandt", 299)
    composer(7027, "Ilse Keller", 300)
    composer(7028, "Vera Holt", 14)
    composer(7029, "Иван Орлов", 20, names=["Иван Орлов", "Ivan Orlov", "I. Orlov", "Ivan Orlov & Friends"])
    composer(7030, "Олег Сомов", 20)
    artist(7031, "Second Author")
    artist(7032, "Ninth Author")
    artist(7033, "Low Id")
    artist(7034, "High Id")
    works = [(7300, "Sonata in A major", "K. 331"), (7301, "Harbour Nocturne Evening", ""),
             (7302, "Quartet Morning Light Rising", ""), (7303, "Coastal Suite: II. Adagio", ""),
             (7304, "Coastal Suite: IV. Finale", ""), (7305, "Evening Harbour Nocturne Again", ""),
             (7310, "Small Movement", ""), (7311, "Parent Without", ""), (7312, "Parent With", ""),
             (7313, "Two Authors", ""), (7314, "Two Composers", ""), (7315, "Orlov Dance", ""),
             (7316, "Somov Song", "")]
    db.executemany("insert into composition(id, title, type, catno, canon) values(?, ?, 1, ?, NULL)",
                   [(wid, title, catno or None) for wid, title, catno in works])
    db.execute("update composition set canon = 7300, type = NULL where id = 7305")
    db.executemany("insert into composition_artist values(?, 7020, 1)",
                   [(7300,), (7301,), (7302,), (7303,), (7304,)])
    db.execute("insert into composition_artist values(7305, 7020, 2)")
    db.executemany("insert into composition_parent values(?, ?, ?)",
                   [(7310, 7311, 2), (7310, 7312, None), (7303, 7312, 1)])
    db.execute("insert into composition_artist values(7312, 7022, 1)")
    db.executemany("insert into composition_artist values(?, ?, ?)",
                   [(7313, 7031, 2), (7313, 7032, 1), (7314, 7034, 1), (7314, 7033, 1), (7315, 7029, 1),
                    (7316, 7030, 1)])

    # Releases whose tracks carry compositions: a symphony in four movements beside a serenade and
    # an interlude without a work, a songwriter's own songs, and a singer's covers of them.
    artist(7060, "Oskar Brandl")
    artist(7061, "Tilde Aas")
    artist(7062, "Pim Sorel")
    db.executemany("insert into composition(id, title, type, catno, canon) values(?, ?, ?, NULL, NULL)",
                   [(7340, "Symphony No. 1", 0), (7341, "Symphony No. 1: I. Allegro", 0),
                    (7342, "Symphony No. 1: II. Andante", 0), (7343, "Symphony No. 1: III. Scherzo", 0),
                    (7344, "Symphony No. 1: IV. Finale", 0), (7345, "Night Song", 0), (7346, "Morning Song", 0),
                    (7347, "Little Dance", 7), (7348, "Serenade", 8)])
    db.executemany("insert into composition_parent values(?, 7340, ?)", [(7341 + k, k + 1) for k in range(4)])
    db.executemany("insert into composition_artist values(?, ?, 1)",
                   [(7340, 7060), (7348, 7060), (7347, 7060), (7345, 7061), (7346, 7061)])

    def works_release(rid, artist_text, title, names, lengths, works):
        release(rid, artist_text, title)
        db.execute("update release set ntracks = ? where id = ?", (len(names), rid))
        db.execute("insert into tracklist values(?, ?, ?, ?, ?)",
                   (rid, SEP.join(names), secs(lengths), str(len(names)), pairs(works)))

    works_release(7150, "Harbour Philharmonic", "Brandl: Symphony No. 1",
                  ["I. Allegro", "II. Andante", "III. Scherzo", "IV. Finale", "Serenade", "Interlude"],
                  [600, 420, 380, 700, 300, 60], [(0, 7341), (0, 7342), (0, 7343), (0, 7344), (0, 7348)])
    works_release(7151, "Tilde Aas", "Own Songs", ["Night Song", "Morning Song", "Little Dance"], [200, 210, 220],
                  [(0, 7345), (0, 7346), (0, 7347)])
    works_release(7152, "Pim Sorel", "Covers", ["Night Song", "Little Dance", "Pim's Tune"], [190, 230, 250],
                  [(0, 7345), (0, 7347)])

    # Latin names of artists written in other scripts.
    artist(7050, "Имя Фамилия", names=["Имя Фамилия", "F. Surname", "Firstname Surname",
                                       "Firstname Surname & Friends"])
    artist(7051, "Фамилия", names=["Фамилия", "Surname", "F. Surname"])
    artist(7052, "Σάμπλ Νέιμ", names=["Σάμπλ Νέιμ", "Sámple Námé", "Sample Name"])
    middle = ["Middlename Surname"] + ["Middlename Surname (%d)" % k for k in range(9)]
    artist(7053, "Мидл Сёрнейм", names=middle + ["Firstname Middlename Surname", "Firstname Middlename Surname (live)"])
    artist(7054, "Мидл Сёрнейм", names=middle + ["Firstname Middlename Surname"])
    artist(7055, "Только Кириллица", names=["Только Кириллица"])


CELLO_SUITES = ["Suite No. 1 in G major, BWV 1007: I. Prélude", "Suite No. 1 in G major, BWV 1007: II. Allemande",
                "Suite No. 1 in G major, BWV 1007: III. Courante", "Suite No. 2 in D minor, BWV 1008: I. Prélude",
                "Suite No. 2 in D minor, BWV 1008: II. Allemande", "Suite No. 2 in D minor, BWV 1008: III. Courante"]
CELLO_LENGTHS = [138, 251, 163, 224, 236, 127]
HEATHLAND = ["Heron Call", "Gorse Bed", "Mudflat Morning", "Sandpiper", "Brine Pool", "Curlew Song", "Ebb Water",
             "Saltwort"]


def text_search_releases():
    """Releases for the search indexes, the word bag and the text probes: names in other scripts,
    full-text syntax in titles, albums whose track words overlap or are all stop words, two editions
    that only different probes find. Row ids 6001-6999, MBIDs beginning with 6."""
    def rel(rid, artist, title, album, names):
        return dict(id=rid, gid="6%07x-0000-4000-8000-%012x" % (rid, rid), artist=artist, title=title, album=album,
                    date="2021", art=1, barcode="", formats="1", status=None,
                    tracklist=(names, [200 + k for k in range(len(names))], str(len(names)), None) if names else None,
                    discids=(), catnos=(), ntracks=len(names))
    return [
        rel(6001, "Peter Lane", "Ωδή στη θάλασσα", 6001, ["Κύμα", "Άμμος"]),
        rel(6002, "Сергей Волков", "Winter Road", 6002, ["Snow", "Ice"]),
        rel(6003, "שלום כהן", "אור", 6003, ["אחת"]),
        rel(6004, "דוד לוי", "Νύχτα", 6004, ["Δύο"]),
        rel(6005, "Quote Band", 'Say "Hi"', 6005, ["Say Hi", "Hello Again"]),
        rel(6006, "Minus-Plus", "Star*Light NEAR Dawn", 6006, ["Dawn Chorus", "Morning Bells"]),
        rel(6007, "Wren Alder", "Rain Garden", 6007, ["Rain Falls", "Garden Path"]),
        rel(6008, "Wren Alder", "Rain Garden (Deluxe)", 6007, ["Rain Falls", "Hidden Song", "Rain Falls (Live)"]),
        rel(6009, "Count Off", "Numbers Only", 6009, ["The 1", "Of 2", "A 3"]),
        rel(6010, "Loose Wire", "Orphan Tunes", None, ["Orphan Tune"]),
        # One artist's CD, and an SACD of other tracks whose title only the artist's probe finds.
        rel(6011, "Odile Marchetti", "Heathland Hymns", 6011, ["Heath %d" % (k + 1) for k in range(8)]),
        dict(rel(6012, "Odile Marchetti", "Heathland Hymn", 6012, HEATHLAND), formats="3"),
        # One cellist's two suites, whose movements carry the names of every other cellist's.
        dict(rel(6013, "Maren Holt", "Bach: Cello Suites Nos. 1 & 2", 6013, CELLO_SUITES),
             tracklist=(CELLO_SUITES, CELLO_LENGTHS, "6", None)),
    ]


# A release whose stored gid is not 16 bytes long.
ODD_GID = bytes.fromhex("0102030405060708090a0b0c")


def write(path, args):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(SCHEMA)
    if args.word_bag:
        db.execute("alter table album add column tracks text")
    meta = {"schema": str(args.schema), "distill": args.distill, "data_version": str(args.data_version),
            "id_epoch": args.id_epoch, "fold": args.fold}
    db.executemany("insert into meta values(?, ?)", meta.items())
    db.executemany("insert into format values(?, ?)", FORMATS)
    db.executemany("insert into composition(id, title, type, catno, canon) values(?, ?, ?, ?, ?)",
                   [(700, "Étude in C", 0, "Op. 7", None), (300, "Étude in G", 0, "Op. 3", None),
                    (900, "Late Piece", 0, "", None)])

    albums = {}
    rows = curated()
    for rel in rows:
        if rel["album"] is not None:
            albums.setdefault(rel["album"], (rel["date"] or "")[:10])
    albums[7] = albums.get(7, "")
    for album_id, first in sorted(albums.items()):
        stypes = 2 if album_id == 7 else 0
        db.execute("insert into album(id, first_date, stypes) values(?, ?, ?)", (album_id, first, stypes))
    # The albums the media of the box carry.
    for album_id in (91, 92, 93):
        db.execute("insert into album(id, first_date, stypes) values(?, ?, 0)", (album_id, "2019"))
    db.executemany("insert into boxmedium values(?, ?, ?)", [(10, 1, 91), (10, 2, 92), (10, 3, 93)])

    for rel in rows:
        insert_release(db, rel, blob(mbid(rel["id"])))
    for rel in text_search_releases() if args.text_rows else []:
        if rel["album"] is not None:
            db.execute("insert into album(id, first_date, stypes) values(?, ?, 0) on conflict do nothing",
                       (rel["album"], rel["date"]))
        insert_release(db, rel, blob(rel["gid"]))
    insert_release(db, dict(id=22, artist="Odd Id", title="Odd Id", album=None, date="2020", art=0, barcode="",
                            formats="", status=None, tracklist=None, discids=(), catnos=(), ntracks=0), ODD_GID)

    people(db)
    write_media_and_lengths_releases(db)

    if args.releases:
        synthetic(db, args.releases, args.seed)
    db.commit()
    db.close()


def insert_release(db, rel, gid):
    tracklist = rel["tracklist"]
    dur = sum(tracklist[1]) if tracklist and tracklist[1] else None
    db.execute("insert into release(id, gid, artist, title, ntracks, date, art, album, barcode, formats, country, "
               "status, disamb, dur, artist_gid) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               (rel["id"], gid, rel["artist"], rel["title"], rel["ntracks"], rel["date"], rel["art"], rel["album"],
                rel["barcode"], rel["formats"], "XW", rel["status"], "", dur, None))
    if tracklist:
        names, lengths, discs, works = tracklist
        db.execute("insert into tracklist values(?, ?, ?, ?, ?)",
                   (rel["id"], SEP.join(names), secs(lengths), discs, works))
    for disc in rel["discids"]:
        db.execute("insert into discid values(?, ?)", (disc, rel["id"]))
    for number in rel["catnos"]:
        db.execute("insert into catno values(?, ?)", (rel["id"], number))


# Releases for media, exact codes, lengths and box shapes: ids, albums and MBIDs (first digit 5) of
# their own, from 5000.
GLASS = [233, 251, 198, 276, 305, 222, 241, 260, 219]
TIDE = [187, 243, 265, 199, 312, 228, 254, 201, 276, 233]
BLUE = [211, 236, 259, 184, 301, 227, 248, 195, 270, 240]
THREE = [244, 201, 288, 263, 219, 305, 232, 271, 256]
EIGHT_HOURS = [300, 302, 298, 301, 299, 303, 300, 297]
ZERO = [200, 210, 0, 230, 240, 250, 260]
SET_OF_FIVE = [181, 204, 233, 197, 251, 262, 199, 288, 240, 211, 230, 222, 209, 256, 241, 218, 275, 202, 264, 229, 247]
ORCHESTRAL = [402, 515, 388, 611, 477, 530]
CHAMBER = [331, 298, 405, 366, 312, 287]
LAYER_FORMATS = [(51, "Hybrid SACD (CD layer)"), (52, "Hybrid SACD (SACD layer, 2 channels)"),
                 (53, "Hybrid SACD (SACD layer, multichannel)")]


def mbid5(number):
    return "5%07x-0000-4000-8000-%012x" % (number, number)


def write_media_and_lengths_releases(db):
    db.executemany("insert into format values(?, ?)", LAYER_FORMATS)
    rows = []

    def add(rid, artist, title, album, lengths, discs=None, date="2000", art=1, barcode="", formats="1",
            status=None, catnos=(), ntracks=None):
        names = titles(title.split()[0], len(lengths))
        rows.append(dict(id=rid, artist=artist, title=title, album=album, date=date, art=art, barcode=barcode,
                         formats=formats, status=status, discids=(), catnos=catnos,
                         ntracks=len(lengths) if ntracks is None else ntracks,
                         tracklist=(names, lengths, discs or str(len(lengths)), None)))

    # Lengths: nearly all alike; one and two layers of the same programme; one disc holding two
    # layers; a track of no length; a hybrid SACD of three layers and one whose discs do not fit.
    add(5000, "Sela Brandt", "Eight Hours", 5000, EIGHT_HOURS)
    add(5010, "Corin Vale", "Glass Rivers", 5010, GLASS, date="2001", formats="3")
    add(5011, "Corin Vale", "Glass Rivers", 5010, GLASS * 2, discs="9,9", date="2003", formats="3,3")
    add(5012, "Pell Oduya", "Tide Tables", 5012, TIDE * 2, discs="20", formats="5")
    add(5040, "Noor Aziz", "Rooms Apart", 5040, sorted(SIX))
    add(5013, "Mara Quist", "Zero Point", 5013, ZERO)
    add(5014, "Ilse Warrender", "Three Layers", 5014, THREE * 3, discs="9,9,9", formats="51,52,53")
    add(5015, "Ilse Warrender", "Uneven Layers", 5015, [x + 7 for x in THREE] * 3, discs="9,9,8",
        formats="51,52,53")
    # Barcodes and catalogue numbers.
    add(5030, "Hollis Grey", "Blue Signal", 5030, BLUE, date="2002", art=0, barcode="4006381333931", formats="1")
    add(5031, "Hollis Grey", "Blue Signal", 5030, BLUE, date="2005", art=1, barcode="4006381333931", formats="3")
    add(5032, "Hollis Grey", "Blue Signal (Expanded)", 5030, BLUE + [200, 210, 220, 230], date="1999", art=1,
        barcode="4006381333931", formats="1")
    add(5033, "Pia Lund", "Salt Flats", 5033, GLASS[:6], barcode="093624921327")
    add(5034, "Pia Lund", "Coldwater", 5034, GLASS[:7], barcode="0075678123457")
    add(5035, "Ode Mantell", "Thirty Pieces", 5035, [120 + k for k in range(30)], barcode="5099749534728")
    add(5036, "Ravi Solberg", "Quiet Engines", 5036, THREE[:8], date="2010", catnos=("LBLSRCD2510",), formats="1")
    add(5037, "Ravi Solberg", "Quiet Engines", 5036, THREE[:8], date="2012", catnos=("LBLSRCD2510",), formats="3")
    # Box sets: the second disc of five; two sets whose first disc fits 2 s and 1 s apart; two whose
    # first disc fits exactly.
    add(5020, "Tamsin Reyes", "Complete Recordings", 5020, SET_OF_FIVE, discs="4,5,4,4,4")
    add(5021, "Aldo Pirsig", "Orchestral Box", 5021, [ORCHESTRAL[0] + 2] + ORCHESTRAL[1:] + [100, 110, 120, 130],
        discs="6,4")
    add(5022, "Aldo Pirsig", "Orchestral Box", 5022, [ORCHESTRAL[0] + 1] + ORCHESTRAL[1:] + [140, 150, 160, 170],
        discs="6,4")
    add(5023, "Wenke Thal", "Chamber Box", 5023, CHAMBER + [101, 102, 103, 104], discs="6,4")
    add(5024, "Wenke Thal", "Chamber Box", 5024, CHAMBER + [105, 106, 107, 108], discs="6,4")

    for album in sorted({rel["album"] for rel in rows}):
        db.execute("insert into album(id, first_date, stypes) values(?, ?, 0)", (album, "2000"))
    for rel in rows:
        insert_release(db, rel, blob(mbid5(rel["id"])))


FIRST_SYNTHETIC = 100000


def synthetic(db, count, seed):
    """Generated releases from row id 100000: one album per three releases, lengths and names drawn
    from a seeded generator so that every run writes the same file."""
    rnd = random.Random(seed)
    syllables = ["ka", "lo", "mi", "ren", "ta", "vo", "shi", "dal", "ur", "bex", "nor", "ist"]

    def word():
        return "".join(rnd.choice(syllables) for _ in range(rnd.randint(2, 3))).capitalize()

    for k in range(count):
        rid = FIRST_SYNTHETIC + k
        album = FIRST_SYNTHETIC + k // 3
        if k % 3 == 0:
            db.execute("insert into album(id, first_date, stypes) values(?, ?, 0)", (album, str(1960 + k % 60)))
        n = rnd.randint(4, 16)
        lengths = [rnd.randint(60, 600) for _ in range(n)]
        artist = f"{word()} {word()}"
        rel = dict(id=rid, artist=artist, title=f"{word()} {word()}", album=album,
                   date="%04d-%02d-%02d" % (1960 + k % 60, 1 + k % 12, 1 + k % 28), art=k % 2,
                   barcode="%013d" % (9000000000000 + k), formats="1", status=None,
                   tracklist=([f"{word()} {word()}" for _ in range(n)], lengths, str(n), None),
                   discids=(("Synth%023d" % k)[:27] + "-",), catnos=("SYN%d" % k,), ntracks=n)
        insert_release(db, rel, blob(mbid(rid)))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path")
    parser.add_argument("--releases", type=int, default=0, help="synthetic releases to add")
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--schema", type=int, default=11)
    parser.add_argument("--fold", default="000000000000", help="the fold stamp meta carries")
    parser.add_argument("--distill", default="20260101-fixture")
    parser.add_argument("--data-version", type=int, default=1)
    parser.add_argument("--id-epoch", default="fixture-1")
    parser.add_argument("--word-bag", action="store_true", help="give album its tracks column")
    parser.add_argument("--text-rows", action="store_true",
                        help="add the releases of the text search (ids 6001-6012; they raise the highest id)")
    args = parser.parse_args()
    write(args.path, args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
