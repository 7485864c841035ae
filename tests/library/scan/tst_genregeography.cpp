/*
 * Checks how genre text is normalised, matched to a shelf and tied to a region, using both the
 * shipped map and small maps built from inline JSON. Two matchers are compared: coarseShelfFor,
 * which accepts stems, and shelfFor, which accepts whole words only. Both answer "World" for many
 * regional names while the region is closed, and can name the region's own shelf once setOpenKeys
 * has opened it. The map returned by genreGeography() is shared by the tests, so those that open
 * regions close them again with setOpenKeys({}).
 */
#include "library/scan/genregeography.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// runs before its namesake and fills the table of rows; the namesake then runs once per row. A new
// test has to be declared among these slots to be run.
class TestGenreGeography : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalise_data();
    void normalise();
    void shippedMap();
    void coarseShelf_data();
    void coarseShelf();
    void shelfOrSelf_data();
    void shelfOrSelf();
    void strictShelf_data();
    void strictShelf();
    void loading_data();
    void loading();
    void emptyStemMatchesEverything();
    void wordOnTwoShelves();
    void strictShelfOfTheMap_data();
    void strictShelfOfTheMap();
    void strictOrderOfRegions();
    void openRegions_data();
    void openRegions();
    void knownNames();
    void regionTally();
};

// Normalising lowers the case, strips accents, turns punctuation into blanks and then trims and
// collapses the blanks. "Soul / R&B" shows the steps together: slash and ampersand become blanks,
// the run around the slash shrinks to one, and "soul r b" is left.
void TestGenreGeography::normalise_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("hyphen") << "Hip-Hop" << "hip hop";
    QTest::newRow("slash and ampersand") << "Soul / R&B" << "soul r b";
    QTest::newRow("drum & bass") << "Drum & Bass" << "drum bass";
    QTest::newRow("greek dialytika") << "Λαϊκό" << "λαικο";
    QTest::newRow("greek capitals") << "ΡΕΜΠΈΤΙΚΑ" << "ρεμπετικα";
    // A final sigma becomes the ordinary one, so a word compares equal whether or not its sigma
    // stands at the end.
    QTest::newRow("final sigma") << "ρεμπέτικος" << "ρεμπετικοσ";
    QTest::newRow("turkish") << "Türkü" << "turku";
    QTest::newRow("blanks and punctuation") << "   Raï!" << "rai";
    QTest::newRow("macron") << "Kayōkyoku" << "kayokyoku";
    QTest::newRow("only punctuation") << "!?!" << "";
    // The star that marks a stem does not survive normalising, yet the loaded map still holds keys
    // such as "turk*". Loading therefore has to treat the star apart from the rest of the word.
    QTest::newRow("star becomes blank") << "metal*" << "metal";
}

void TestGenreGeography::normalise()
{
    QFETCH(QString, in);
    QTEST(GenreGeography::normalise(in), "out");
}

// Pins the content of the shipped genres.json by exact counts, so an edit to that file usually
// means updating the numbers here too.
void TestGenreGeography::shippedMap()
{
    const GenreGeography *map = genreGeography();
    QFile file(":/genres/genres.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // mapv is the first 12 hex digits of the SHA-1 over the raw bytes of the file, so it follows
    // the shipped file without being updated by hand.
    QCOMPARE(map->mapv, QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex().left(12)));
    QStringList keys;
    for (const GenreRegion &r : map->regions)
        keys << r.key;
    // Regions come in key order, and the positions used below rely on it: AR is 0 and GR is 5. A
    // new region whose key sorts before GR would shift at(5).
    QCOMPARE(keys, QStringList({"AR", "BR", "DE", "ES", "FR", "GR", "IN", "IR", "JP", "KR", "MA", "PT", "TR"}));
    const GenreRegion &gr = map->regions.at(5);
    QStringList shelves;
    for (const GenreShelf &s : gr.shelves)
        shelves << s.name;
    QCOMPARE(shelves, QStringList({"Έντεχνο", "Βυζαντινή", "Κρητικά", "Λαϊκό", "Νησιώτικα", "Παραδοσιακό", "Ποντιακά",
                                   "Ρεμπέτικο"}));
    QVERIFY(gr.countries.contains("CY"));
    int regionalShelves = 0, regionalWords = 0, coarseWords = 0;
    for (const GenreRegion &r : map->regions) {
        regionalShelves += r.shelves.size();
        // Loading appends the shelf's own normalised name as the last word, as the check on
        // "folklore" at the end of this test shows. Taking one off per shelf leaves the words
        // listed in the file.
        for (const GenreShelf &s : r.shelves)
            regionalWords += s.words.size() - 1; // less the shelf's own name
    }
    for (const GenreShelf &s : map->coarse)
        coarseWords += s.words.size();
    QCOMPARE(regionalShelves, 47);
    QCOMPARE(regionalWords, 133);
    QCOMPARE(map->coarse.size(), 18);
    QCOMPARE(coarseWords, 345);
    QCOMPARE(map->coarse.first().name, QStringLiteral("Metal"));
    QVERIFY(map->coarse.at(2).words.contains("hip hop"));
    // Repeated words stay in the list after normalising, so the coarse total of 345 counts repeats
    // as well.
    QCOMPARE(map->coarse.at(2).words.count("hip hop"), 2);
    QCOMPARE(map->nationality.value("turk*"), QStringLiteral("TR"));
    QCOMPARE(map->nationality.value("ελληνικα"), QStringLiteral("GR"));
    QCOMPARE(map->strictSkip.size(), 37); // "poesia" and "poesía" normalise alike
    QCOMPARE(map->regionMinAlbums, 10);
    const GenreRegion &ar = map->regions.at(0);
    QCOMPARE(ar.shelves.at(0).name, QStringLiteral("Folklore"));
    QCOMPARE(ar.shelves.at(0).words.last(), QStringLiteral("folklore"));
}

// "closed" is the shelf expected with no region open, "open" the one expected with the region of
// the row open. Rows without a region expect the same answer twice.
void TestGenreGeography::coarseShelf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QString>("open");
    QTest::newRow("empty") << "" << "" << "" << "";
    QTest::newRow("blanks") << "   " << "" << "" << "";
    QTest::newRow("punctuation") << "!!" << "" << "" << "";
    QTest::newRow("soul jazz") << "soul jazz" << "" << "Soul / R&B" << "Soul / R&B";
    // A word equal to the whole text is preferred to a stem, even one on an earlier shelf. Without
    // an equal word the map's order decides: "funk metal" goes to Metal, the first coarse shelf.
    QTest::newRow("dream pop exact beats dream") << "dream pop" << "" << "Pop" << "Pop";
    QTest::newRow("funk metal earlier shelf") << "funk metal" << "" << "Metal" << "Metal";
    QTest::newRow("psychedelic rock") << "psychedelic rock" << "" << "Rock" << "Rock";
    QTest::newRow("jazz rock") << "jazz rock" << "" << "Jazz" << "Jazz";
    QTest::newRow("deep house") << "deep house" << "" << "Electronic" << "Electronic";
    QTest::newRow("Country House") << "Country House" << "" << "Electronic" << "Electronic";
    QTest::newRow("Soul Kitchen") << "Soul Kitchen" << "" << "Soul / R&B" << "Soul / R&B";
    QTest::newRow("rap") << "rap" << "" << "Hip-Hop" << "Hip-Hop";
    QTest::newRow("R&B") << "R&B" << "" << "Soul / R&B" << "Soul / R&B";
    QTest::newRow("Symphony No. 5") << "Symphony No. 5" << "" << "Classical" << "Classical";
    QTest::newRow("Entekhno") << "Entekhno" << "GR" << "World" << "Έντεχνο";
    QTest::newRow("Greek") << "Greek" << "GR" << "World" << "World";
    QTest::newRow("Greek Folk Songs") << "Greek Folk Songs" << "GR" << "World" << "World";
    QTest::newRow("Folklore") << "Folklore" << "AR" << "World" << "Folklore";
    QTest::newRow("MPB") << "MPB" << "BR" << "World" << "MPB";
    // This matcher takes a regional word only when it is the whole text. "MPB" is found, but
    // "Bossa Nova Nights" and "Fado Live" get no shelf even with their region open, and "City Pop
    // Classics" lands on the coarse shelf Pop.
    QTest::newRow("Bossa Nova Nights") << "Bossa Nova Nights" << "BR" << "" << "";
    QTest::newRow("Fado Live") << "Fado Live" << "PT" << "" << "";
    QTest::newRow("City Pop Classics") << "City Pop Classics" << "JP" << "Pop" << "Pop";
    QTest::newRow("Turkish Folk Music") << "Turkish Folk Music" << "TR" << "World" << "World";
}

void TestGenreGeography::coarseShelf()
{
    QFETCH(QString, text);
    QFETCH(QString, region);
    GenreGeography *map = genreGeography();
    // Start from closed regions whatever ran before: a failing QTEST returns at once, so the reset
    // at the end of a test may be skipped.
    map->setOpenKeys({});
    QTEST(GenreGeography::coarseShelfFor(*map, text), "closed");
    if (!region.isEmpty())
        map->setOpenKeys({region});
    QTEST(GenreGeography::coarseShelfFor(*map, text), "open");
    map->setOpenKeys({});
}

// Same columns as for the coarse matcher, but shelfFor looks for whole words or phrases anywhere
// in the text and ignores stems. "Rock" thus finds nothing, while "Grunge Classics" reaches Rock
// through "grunge".
void TestGenreGeography::strictShelf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QString>("open");
    QTest::newRow("empty") << "" << "" << "" << "";
    QTest::newRow("a stem never matches") << "Rock" << "" << "" << "";
    QTest::newRow("a whole coarse word inside") << "Grunge Classics" << "" << "Rock" << "Rock";
    QTest::newRow("a word of three letters") << "Pop" << "" << "Pop" << "Pop";
    QTest::newRow("a word held back by strictSkip") << "Indie" << "" << "" << "";
    // strictSkip holds back single words, not the longer phrases that contain them, so "dream pop"
    // can still match as a phrase.
    QTest::newRow("a longer phrase past a held-back word") << "Dream Pop" << "" << "Pop" << "Pop";
    QTest::newRow("a word inside a longer word is no word") << "Technological" << "" << "" << "";
    QTest::newRow("a regional word") << "Entekhno Hits" << "GR" << "World" << "Έντεχνο";
}

void TestGenreGeography::strictShelf()
{
    QFETCH(QString, text);
    QFETCH(QString, region);
    GenreGeography *map = genreGeography();
    map->setOpenKeys({});
    QTEST(GenreGeography::shelfFor(*map, text), "closed");
    if (!region.isEmpty())
        map->setOpenKeys({region});
    QTEST(GenreGeography::shelfFor(*map, text), "open");
    map->setOpenKeys({});
}

// Text that finds no shelf is kept as a genre of its own, with blanks tidied and each word
// capitalised. Only a blank starts a new word here, hence "Nu-gaze". The lookup itself uses the
// normalised text, where the hyphen is a blank, so "nu-disco" does find a shelf.
void TestGenreGeography::shelfOrSelf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shelf");
    QTest::newRow("blanks") << "   " << "";
    QTest::newRow("unknown kept in title case") << "Vaporwave" << "Vaporwave";
    QTest::newRow("blanks around and inside") << "  zouk LOVE " << "Zouk Love";
    QTest::newRow("two blanks inside") << "kizomba  GHETTO" << "Kizomba Ghetto";
    QTest::newRow("hyphen kept") << "nu-gaze" << "Nu-gaze";
    QTest::newRow("hyphen splits for the map") << "nu-disco" << "Soul / R&B";
}

void TestGenreGeography::shelfOrSelf()
{
    QFETCH(QString, text);
    QTEST(GenreGeography::shelfOrSelf(*genreGeography(), text), "shelf");
}

// Input that cannot be used must leave a usable map: regionMinAlbums falls back to 10 unless the
// JSON holds a whole number, so "12" as a string and 12.5 both give 10.
void TestGenreGeography::loading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("minAlbums");
    QTest::addColumn<int>("coarseCount");
    QTest::newRow("min as string") << QByteArray(R"({"regionMinAlbums":"12"})") << 10 << 0;
    QTest::newRow("min whole") << QByteArray(R"({"regionMinAlbums":12})") << 12 << 0;
    QTest::newRow("min not whole") << QByteArray(R"({"regionMinAlbums":12.5})") << 10 << 0;
    QTest::newRow("not an object") << QByteArray("[1,2]") << 10 << 0;
    QTest::newRow("broken json") << QByteArray("{\"coarse\": [") << 10 << 0;
    // The coarse entry with a number for a name still counts as a shelf, hence 2. Dropping it
    // would change the count. The string given for "regions" yields no regions.
    QTest::newRow("wrong types") << QByteArray(R"({"coarse":[[1,"x"],["Jazz",["jazz*"]]],"regions":"x"})") << 10 << 2;
}

void TestGenreGeography::loading()
{
    QFETCH(QByteArray, json);
    const GenreGeography map(&json);
    QTEST(map.regionMinAlbums, "minAlbums");
    QTEST(int(map.coarse.size()), "coarseCount");
    // The version is taken from the bytes and not from the parsed content: broken JSON has one
    // too, and one added blank changes it although the meaning stays the same.
    QCOMPARE(map.mapv.size(), 12);
    QVERIFY(map.regions.isEmpty());
    const QByteArray spaced = json + ' ';
    QVERIFY(GenreGeography(&spaced).mapv != map.mapv);
    // Without any data there is no version at all, and every lookup has to cope with an empty map.
    const GenreGeography none(nullptr);
    QVERIFY(none.mapv.isEmpty());
    QCOMPARE(GenreGeography::coarseShelfFor(none, "Jazz"), QString());
}

void TestGenreGeography::wordOnTwoShelves()
{
    // A word on two shelves goes to the first in the map's order; a stem is no whole word.
    const QByteArray json = R"({"coarse":[["Alpha",["beat","wave*"]],["Beta",["beat","wave"]]],
        "regions":{"BB":{"shelves":{"Bee":["tune"]}},"AA":{"shelves":{"Zed":["tune"],"Arc":["arc tune"]}}}})";
    GenreGeography map(&json);
    QCOMPARE(GenreGeography::coarseShelfFor(map, "Beat"), QStringLiteral("Alpha"));
    // The whole text is compared with full words before stems are tried. Alpha comes first but has
    // only the stem "wave*", so "wave" goes to Beta. "new wave" equals no word, and the stem then
    // gives it to Alpha.
    QCOMPARE(GenreGeography::coarseShelfFor(map, "wave"), QStringLiteral("Beta"));
    QCOMPARE(GenreGeography::coarseShelfFor(map, "new wave"), QStringLiteral("Alpha"));
    QCOMPARE(GenreGeography::coarseShelfFor(map, "tune"), QStringLiteral("World"));
    map.setOpenKeys({QStringLiteral("BB")});
    // "tune" is listed in both regions, and AA, first in key order, owns it although the JSON
    // names BB first. Opening only BB therefore still gives "World" and never falls through to its
    // shelf Bee.
    QCOMPARE(GenreGeography::coarseShelfFor(map, "tune"), QStringLiteral("World"));
    map.setOpenKeys({QStringLiteral("AA")});
    QCOMPARE(GenreGeography::coarseShelfFor(map, "tune"), QStringLiteral("Zed"));
    QCOMPARE(GenreGeography::coarseShelfFor(map, "Arc-Tune"), QStringLiteral("Arc"));
    // The shelf's own name is one of its words.
    QCOMPARE(GenreGeography::coarseShelfFor(map, "zed"), QStringLiteral("Zed"));
}

// A lone "*" is a stem with nothing before the star, so it fits any text that is not empty after
// normalising. The test shows what still comes ahead of it.
void TestGenreGeography::emptyStemMatchesEverything()
{
    const QByteArray json = R"({"coarse":[["Any",["*"]],["Jazz",["jazz"]]],
        "regions":{"TR":{"countries":["tr"],"languages":["TR"],"shelves":{"Türkü":["türkü"]}},
                   "AA":{"shelves":{"Zed":[]}}}})";
    const GenreGeography map(&json);
    QCOMPARE(GenreGeography::coarseShelfFor(map, "jazz"), QStringLiteral("Jazz"));
    QCOMPARE(GenreGeography::coarseShelfFor(map, "bebop"), QStringLiteral("Any"));
    // Blank text must be turned away before the stems are tried, otherwise the empty stem would
    // put it on "Any".
    QCOMPARE(GenreGeography::coarseShelfFor(map, "  "), QString());
    QCOMPARE(map.regions.at(0).key, QStringLiteral("AA"));
    // A shelf with an empty word list can still be found, because its own name is added as a word.
    QCOMPARE(map.regions.at(0).shelves.at(0).words, QStringList({"zed"}));
    // Loading brings country codes to upper case and languages to lower case, whatever the JSON
    // uses.
    QVERIFY(map.regions.at(1).countries.contains("TR"));
    QVERIFY(map.regions.at(1).languages.contains("tr"));
    // Regional words are tried before coarse stems: "Turku" gives "World" for the closed region
    // TR, not "Any".
    QCOMPARE(GenreGeography::coarseShelfFor(map, "Turku"), QStringLiteral("World"));
}

// The column names and types must match those of strictShelf_data, since strictShelf() does the
// fetching for this table too. Many texts repeat those of coarseShelf_data to show where the two
// matchers differ.
void TestGenreGeography::strictShelfOfTheMap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QString>("open");
    QTest::newRow("blanks") << "   " << "" << "" << "";
    QTest::newRow("punctuation") << "!!" << "" << "" << "";
    QTest::newRow("soul jazz") << "soul jazz" << "" << "Soul / R&B" << "Soul / R&B";
    QTest::newRow("dream pop") << "dream pop" << "" << "Pop" << "Pop";
    QTest::newRow("funk metal") << "funk metal" << "" << "" << "";
    QTest::newRow("psychedelic rock") << "psychedelic rock" << "" << "" << "";
    QTest::newRow("hard rock") << "hard rock" << "" << "" << "";
    QTest::newRow("jazz rock") << "jazz rock" << "" << "" << "";
    QTest::newRow("Jazz") << "Jazz" << "" << "" << "";
    QTest::newRow("deep house") << "deep house" << "" << "" << "";
    QTest::newRow("Country House") << "Country House" << "" << "" << "";
    QTest::newRow("Soul Kitchen") << "Soul Kitchen" << "" << "" << "";
    QTest::newRow("rap") << "rap" << "" << "" << "";
    QTest::newRow("Symphony No. 5") << "Symphony No. 5" << "" << "" << "";
    QTest::newRow("Entekhno") << "Entekhno" << "GR" << "World" << "Έντεχνο";
    // A nationality alone gives "World" only while its region is closed. Once it is open the rest
    // of the text decides: "Greek" has nothing left and gets no shelf, while "Greek Trance" goes
    // to Electronic.
    QTest::newRow("Greek alone stands aside when open") << "Greek" << "GR" << "World" << "";
    QTest::newRow("Greek Folk Songs") << "Greek Folk Songs" << "GR" << "World" << "Παραδοσιακό";
    QTest::newRow("Greek Trance") << "Greek Trance" << "GR" << "World" << "Electronic";
    QTest::newRow("Folklore") << "Folklore" << "AR" << "World" << "Folklore";
    // Length matters for regional words here: "MPB" finds nothing even with BR open, though the
    // coarse word "Pop", also three letters long, does match.
    QTest::newRow("MPB too short") << "MPB" << "BR" << "" << "";
    QTest::newRow("Bossa Nova Nights") << "Bossa Nova Nights" << "BR" << "World" << "Bossa Nova";
    QTest::newRow("Fado Live") << "Fado Live" << "PT" << "World" << "Fado";
    // A regional phrase inside the text goes ahead of a coarse word, so the closed answer is
    // "World" where coarseShelfFor says "Pop".
    QTest::newRow("City Pop Classics") << "City Pop Classics" << "JP" << "World" << "City Pop";
    QTest::newRow("Turkish Folk Music") << "Turkish Folk Music" << "TR" << "World" << "Türkü";
}

void TestGenreGeography::strictShelfOfTheMap()
{
    // QFETCH reads the table of the slot Qt is running, so the shared body sees the rows of
    // strictShelfOfTheMap_data here.
    strictShelf();
}

// When a text fits more than one open shelf, the map's order settles it. Within GR, "Κρητικά"
// stands before "Παραδοσιακό"; across regions, AR stands before ES.
void TestGenreGeography::strictOrderOfRegions()
{
    GenreGeography *map = genreGeography();
    map->setOpenKeys({"GR"});
    QCOMPARE(GenreGeography::shelfFor(*map, "Kritika Paradosiaka"), QStringLiteral("Κρητικά"));
    map->setOpenKeys({"AR", "ES"});
    QCOMPARE(GenreGeography::shelfFor(*map, "Tango Flamenco"), QStringLiteral("Tango"));
    map->setOpenKeys({});
}

// A region can open through the territory, through a language tag with its country, or for some
// languages through the language alone. German and French do the latter ("de-CH" opens DE, "fr-CA"
// opens FR), while Portuguese and Spanish need a matching country, so "pt" and "es-MX" open
// nothing.
void TestGenreGeography::openRegions_data()
{
    QTest::addColumn<QString>("territory");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QStringList>("open");
    QTest::newRow("territory CY") << "CY" << QStringList{"en-US"} << QStringList{"GR"};
    QTest::newRow("territory in lower case") << "cy" << QStringList{} << QStringList{"GR"};
    QTest::newRow("el-GR") << "US" << QStringList{"el-GR"} << QStringList{"GR"};
    QTest::newRow("pt-BR opens BR not PT") << "" << QStringList{"pt-BR"} << QStringList{"BR"};
    QTest::newRow("pt alone opens nothing") << "" << QStringList{"pt"} << QStringList{};
    QTest::newRow("de-CH") << "" << QStringList{"de-CH"} << QStringList{"DE"};
    QTest::newRow("es-MX opens neither ES nor AR") << "MX" << QStringList{"es-MX"} << QStringList{};
    QTest::newRow("fr-CA") << "CA" << QStringList{"fr-CA"} << QStringList{"FR"};
    QTest::newRow("US English") << "US" << QStringList{"en-US"} << QStringList{};
    QTest::newRow("territory and another language") << "JP" << QStringList{"ko-KR", "en"} << QStringList{"JP", "KR"};
}

void TestGenreGeography::openRegions()
{
    QFETCH(QString, territory);
    QFETCH(QStringList, languages);
    QFETCH(QStringList, open);
    GenreGeography *map = genreGeography();
    // IR is opened first as a marker. It must neither leak into the answer nor be replaced by it.
    map->setOpenKeys({"IR"});
    const QSet<QString> answer = map->openRegionsFor(territory, languages);
    QCOMPARE(QSet<QString>(open.begin(), open.end()), answer);
    QCOMPARE(map->openKeys(), QSet<QString>{"IR"}); // asking changes nothing
    map->setOpenKeys({});
}

// The set holds normalised names: full words and shelf names, "world" included, but no stems and
// no empty string. Callers have to normalise a name before looking it up.
void TestGenreGeography::knownNames()
{
    const QSet<QString> known = genreGeography()->knownNames();
    for (const char *name : {"ρεμπετικο", "rebetiko", "metal", "soul r b", "hip hop", "folklore", "world", "turku"})
        QVERIFY2(known.contains(QString::fromUtf8(name)), name);
    for (const char *name : {"metal*", "greek folk songs", "bluez", ""})
        QVERIFY2(!known.contains(QString::fromUtf8(name)), name);
}

// RegionTally counts records per region, and a region qualifies once its count reaches a minimum.
// The caller sets geography before adding records, because the map supplies both the names and the
// default minimum.
void TestGenreGeography::regionTally()
{
    const GenreGeography *map = genreGeography();
    QCOMPARE(map->regionOfName("rebetiko"), QStringLiteral("GR"));
    QCOMPARE(map->regionOfName("Rebetiko"), QString()); // the name comes normalised
    QCOMPARE(map->regionOfName("rock"), QString());
    RegionTally tally;
    tally.geography = map;
    for (int k = 0; k < 9; ++k)
        tally.addRecord({"Rebetiko", "Laiko", "Rock"});
    tally.addRecord({"Fado"});
    // A record counts once per region however many of its genres belong there: nine records with
    // both "Rebetiko" and "Laiko" make 9, not 18. "Rock" belongs to no region and adds no entry,
    // so only GR and PT are present.
    QCOMPARE(tally.counts.value("GR"), 9);
    QCOMPARE(tally.counts.size(), 2);
    // -1 stands for the map's own regionMinAlbums, which is 10 here. GR has 9 and misses it; the
    // next record brings it to exactly 10, which is enough.
    QCOMPARE(tally.regionsWithAtLeast(-1), QSet<QString>{});
    tally.addRecord({"ΡΕΜΠΈΤΙΚΑ"});
    QCOMPARE(tally.regionsWithAtLeast(-1), QSet<QString>{"GR"});
    // Even with a minimum of 0 only regions that were counted are returned. The extra parentheses
    // keep the comma between the braces from splitting the macro's arguments.
    QCOMPARE(tally.regionsWithAtLeast(0), (QSet<QString>{"GR", "PT"}));
    const QByteArray json = R"({"regionMinAlbums":2,"regions":{"PT":{"shelves":{"Fado":[]}}}})";
    const GenreGeography small(&json);
    RegionTally own;
    own.geography = &small;
    own.addRecord({"fado"});
    QCOMPARE(own.regionsWithAtLeast(-1), QSet<QString>{});
    // addRecord normalises the names itself, unlike regionOfName, so "fado" and "FADO!" add up to
    // the minimum of 2 set by this small map.
    own.addRecord({"FADO!"});
    QCOMPARE(own.regionsWithAtLeast(-1), QSet<QString>{"PT"});
}

// The class has Q_OBJECT inside a .cpp file, so its generated .moc has to be included here, after
// the class definition.
VELMORA_TEST_MAIN(TestGenreGeography)
#include "tst_genregeography.moc"
