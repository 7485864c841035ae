// The matcher's questions about people, photographs, genres, credits and editions, on the curated
// album database's people set, and the empty answers of a closed matcher and empty keys.
#include "albumdbfixture.h"
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "testmain.h"

#include <memory>

using namespace velmora;

namespace {

// As make-albumdb.py writes the MBIDs of the people set; kind 0 releases, 1 artists.
QString peopleMbid(int number, int kind = 0)
{
    // The number appears twice in hexadecimal, padded with zeros. 7101 is 1bbd, so the release is
    // 70001bbd-0000-4000-8000-000000001bbd; kind 1 changes the fourth group to 8001, which keeps
    // an artist and a release of the same number apart.
    return QStringLiteral("7%1-0000-4000-8%2-%3")
        .arg(number, 7, 16, QLatin1Char('0'))
        .arg(kind, 3, 16, QLatin1Char('0'))
        .arg(number, 12, 16, QLatin1Char('0'));
}

QByteArray artistGid(int id)
{
    // The artist lookups take and return the id in binary form, not as text. Kind 1 matters:
    // without it the bytes would be those of a release.
    return mb::mbidBlob(peopleMbid(id, 1));
}

QStringList releases(std::initializer_list<int> ids)
{
    // Keeps the order of the ids, which lets the rows of mainArtistOfReleases mix the releases of
    // two artists on purpose.
    QStringList list;
    for (int id : ids)
        list << peopleMbid(id);
    return list;
}

QStringList creditLines(const QList<mb::Credit> &credits)
{
    QStringList lines;
    for (const mb::Credit &c : credits)
        lines << QStringLiteral("%1|%2|%3|%4").arg(c.name, c.role, c.photo.file).arg(c.libraryAlbums);
    return lines;
}

} // namespace

// Runs the questions about people against two shared matchers, one open on the curated database
// and one refused for its schema. The slots leave both databases unaltered;
// creditsWithoutPhotoTable, which drops a table, builds a database of its own.
class TestMatcherPeople : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void photosByName_data();
    void photosByName();
    void photoByIdAndCredit();
    void mainArtistOfReleases_data();
    void mainArtistOfReleases();
    void datesAndYears_data();
    void datesAndYears();
    void artistsOfRelease();
    void namesAndBands();
    void genres();
    void credits_data();
    void credits();
    void creditsWithoutPhotoTable();
    void edition();
    void closedOrEmptyKeyAnswersEmpty();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<mb::Matcher> m_matcher;
    // Exists but is not open. The last slot asks it with keys that would find something in the
    // curated database.
    std::unique_ptr<mb::Matcher> m_closed;
};

void TestMatcherPeople::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("curated.db"));
    QVERIFY(test::makeAlbumDb(path));
    m_matcher = std::make_unique<mb::Matcher>(path);
    QVERIFY(m_matcher->isOpen());
    const QString old = m_dir.filePath(QStringLiteral("schema10.db"));
    // Schema 10 is what makes the matcher refuse the database; the 0 asks for no generated
    // releases beside the fixed ones.
    QVERIFY(test::makeAlbumDb(old, 0, {QStringLiteral("--schema"), QStringLiteral("10")}));
    m_closed = std::make_unique<mb::Matcher>(old);
    QVERIFY(!m_closed->isOpen());
}

void TestMatcherPeople::photosByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("one artist, any case") << "rhea SOLANO" << "Rhea_Solano.jpg";
    // A shared name is ambiguous only when more than one of its bearers has a photograph. Here one
    // has, so it is used; in the next row two have, and nothing is answered instead of a guess.
    QTest::newRow("two named alike, one with a photograph") << "Twin Name" << "Twin_Name.jpg";
    QTest::newRow("two named alike, both with photographs") << "Double Face" << QString();
    // A photograph that cannot be credited with a licence is held back as if there were none.
    QTest::newRow("a photograph without a licence") << "No Licence" << QString();
    QTest::newRow("no photograph") << "Cole Bram" << QString();
    QTest::newRow("nobody") << "Nobody Here" << QString();
}

void TestMatcherPeople::photosByName()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    const mb::Photo photo = m_matcher->artistPhotosByName(name);
    QCOMPARE(photo.file, file);
    // A found photograph must come with author and licence, since both are needed to show it with
    // its credit; with no file expected, the whole Photo must count as empty.
    if (!file.isEmpty()) {
        QCOMPARE(photo.author, QStringLiteral("Author of ") + file);
        QCOMPARE(photo.licence, QStringLiteral("CC BY-SA 4.0"));
    } else {
        QVERIFY(photo.isEmpty());
    }
}

void TestMatcherPeople::photoByIdAndCredit()
{
    QCOMPARE(m_matcher->artistPhotoById(artistGid(7001)).file, QStringLiteral("Rhea_Solano.jpg"));
    QVERIFY(m_matcher->artistPhotoById(artistGid(7006)).isEmpty());
    QVERIFY(m_matcher->artistPhotoById(artistGid(7007)).isEmpty());
    // Starts from the file name instead of an artist, for a caller that already knows which
    // photograph it shows.
    const mb::Photo credit = m_matcher->photoCredit(QStringLiteral("Bo_Reed.jpg"));
    QCOMPARE(credit.author, QStringLiteral("Author of Bo_Reed.jpg"));
    QCOMPARE(credit.licence, QStringLiteral("CC BY-SA 4.0"));
    // The rule about a licence holds here as well as in the lookup by name.
    QVERIFY(m_matcher->photoCredit(QStringLiteral("No_Licence.jpg")).isEmpty());
    QVERIFY(m_matcher->hasPhotos());
    QVERIFY(m_matcher->hasGenres());
}

void TestMatcherPeople::mainArtistOfReleases_data()
{
    QTest::addColumn<QStringList>("releases");
    QTest::addColumn<int>("artist"); // 0: none
    // The releases of the two artists alternate, so the answer has to come from counting and not
    // from which artist is met first.
    QTest::newRow("three of five credit A") << releases({7101, 7104, 7102, 7105, 7103}) << 7001;
    // With two releases each the count decides nothing, and the artist who has a photograph wins
    // the tie.
    QTest::newRow("two and two, only A has a photograph") << releases({7106, 7108, 7107, 7109}) << 7001;
    // A photograph on both sides leaves the tie standing, and so does none on either side in the
    // next row. The answer is then empty, not the first artist met.
    QTest::newRow("two and two, both with photographs") << releases({7106, 7110, 7107, 7111}) << 0;
    QTest::newRow("two and two, neither with a photograph") << releases({7108, 7112, 7109, 7113}) << 0;
    QTest::newRow("releases without an artist id") << releases({7115, 7116}) << 0;
    QTest::newRow("unknown releases") << releases({7998}) << 0;
}

void TestMatcherPeople::mainArtistOfReleases()
{
    // Inside this function the fetched variable hides the helper function releases(), which
    // therefore cannot be called here.
    QFETCH(QStringList, releases);
    QFETCH(int, artist);
    // The table holds plain artist numbers; 0 becomes the empty byte array that stands for no main
    // artist.
    QCOMPARE(m_matcher->mainArtistOfReleases(releases), artist ? artistGid(artist) : QByteArray());
}

void TestMatcherPeople::datesAndYears_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("born");
    QTest::addColumn<int>("firstYear");
    QTest::newRow("a life, an album dated 0999 left out") << "Rhea Solano" << "1685-03-21" << "1750-07-28" << 1685 << 1999;
    // The life keeps its text as stored, "c. 1700", while the birth year is 0 because the text
    // does not begin with a year.
    QTest::newRow("a birth that is no year") << "Odd Birth" << "c. 1700" << "" << 0 << 0;
    // Two artists who both have credits cannot be told apart by name, so life, birth year and
    // first year all stay empty or 0.
    QTest::newRow("two credited artists of the name") << "Twin Name" << "" << "" << 0 << 0;
    // A namesake without credits does not make the name ambiguous: the answers are those of the
    // credited one.
    QTest::newRow("one credited, one not: unambiguous") << "Half Credited" << "1970" << "" << 1970 << 2003;
    QTest::newRow("nobody") << "Nobody Here" << "" << "" << 0 << 0;
}

void TestMatcherPeople::datesAndYears()
{
    QFETCH(QString, name);
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(int, born);
    QFETCH(int, firstYear);
    // first is the beginning and second the end, both as text; a life without a known end leaves
    // second empty, as in the row with 1970.
    const auto life = m_matcher->artistLife(name);
    QCOMPARE(life.first, begin);
    QCOMPARE(life.second, end);
    QCOMPARE(m_matcher->artistBornYear(name), born);
    QCOMPARE(m_matcher->artistFirstYear(name), firstYear);
}

void TestMatcherPeople::artistsOfRelease()
{
    // The band by its name, the guest through rel_artist, the band's members one level out; the
    // members' other band is not followed.
    QCOMPARE(m_matcher->artistIdsOfRelease(peopleMbid(7114)), (QSet<qint64>{7012, 7015, 7013, 7014}));
    // An unknown release gives an empty set, the same answer a failed question gives; only
    // mb::askFailures() separates the two.
    QVERIFY(m_matcher->artistIdsOfRelease(peopleMbid(7998)).isEmpty());

    const QList<mb::ReleaseArtist> crowd = m_matcher->artistOfRelease(peopleMbid(7120));
    // The ids accepted below span 30 numbers while exactly 24 artists must come back, so the test
    // leaves open which of them are answered.
    QCOMPARE(crowd.size(), 24);
    for (const mb::ReleaseArtist &a : crowd) {
        QVERIFY(a.id >= 7200 && a.id < 7230);
        // The fixture derives birth year and name from the id: 7205 was born in 1945 and is called
        // "Hand 05". The cast is there because QCOMPARE wants both sides of one type.
        QCOMPARE(a.bornYear, int(1940 + a.id - 7200));
        QCOMPARE(a.names, QStringList{QStringLiteral("Hand %1").arg(a.id - 7200, 2, 10, QLatin1Char('0'))});
    }
    const QList<mb::ReleaseArtist> band = m_matcher->artistOfRelease(peopleMbid(7114));
    // Only the band and the guest come back here. artistIdsOfRelease above also adds the band's
    // members 7013 and 7014 for the same release.
    QCOMPARE(band.size(), 2);
    QSet<qint64> ids;
    for (const mb::ReleaseArtist &a : band)
        ids.insert(a.id);
    QCOMPARE(ids, (QSet<qint64>{7012, 7015}));
}

void TestMatcherPeople::namesAndBands()
{
    QVERIFY(m_matcher->artistNamesAndBands(QStringLiteral("Nobody Here")).isEmpty());
    // Lower case finds the artist as well. A known artist without bands or members gives one entry
    // with two empty lists, whereas an unknown name gives no entry at all.
    const QList<mb::ArtistGroups> solo = m_matcher->artistNamesAndBands(QStringLiteral("rhea solano"));
    QCOMPARE(solo.size(), 1);
    QVERIFY(solo.first().bands.isEmpty());
    QVERIFY(solo.first().members.isEmpty());

    // Asked by one of her other names, which must lead to the same artist as the main name.
    const QList<mb::ArtistGroups> pia = m_matcher->artistNamesAndBands(QStringLiteral("P. Lund"));
    QCOMPARE(pia.size(), 1);
    QCOMPARE(pia.first().bands.size(), 2);
    // Each band is itself a list of names. contains is used because the order of the bands is left
    // open.
    QVERIFY(pia.first().bands.contains(QStringList{"The Lanterns"}));
    QVERIFY(pia.first().bands.contains(QStringList{"Side Project"}));
    QVERIFY(pia.first().members.isEmpty());

    const QList<mb::ArtistGroups> band = m_matcher->artistNamesAndBands(QStringLiteral("The Lanterns"));
    QCOMPARE(band.size(), 1);
    QCOMPARE(band.first().members.size(), 2);
    // A member's main name first, then its other names.
    QVERIFY(band.first().members.contains((QStringList{"Pia Lund", "P. Lund"})));
    QVERIFY(band.first().members.contains(QStringList{"Ole Dahl"}));
}

void TestMatcherPeople::genres()
{
    const QStringList names = m_matcher->genreNames();
    QVERIFY(names.contains("folk") && names.contains("drone"));
    QCOMPARE(names.size(), 4);

    const QList<mb::GenreShare> shares = m_matcher->releaseGenres(peopleMbid(7101));
    QStringList lines;
    for (const mb::GenreShare &g : shares)
        lines << QStringLiteral("%1 %2").arg(g.name).arg(g.share);
    // Compared without sorting, so the order counts: the largest share first, and "ambient" before
    // "baroque" at an equal 300. The shares add up to 1100, so they are not parts of a fixed 1000.
    QCOMPARE(lines, (QStringList{"folk 500", "ambient 300", "baroque 300"}));

    // The artist's releases on other albums: 7102 and 7103 on album 7002, 7106 and 7107 on 7003.
    const QList<mb::OtherAlbumGenre> others = m_matcher->artistOtherGenres(peopleMbid(7101));
    QStringList otherLines;
    for (const mb::OtherAlbumGenre &g : others)
        otherLines << QStringLiteral("%1 %2 %3").arg(g.album).arg(g.name).arg(g.share);
    // The order of these entries is left open, so the lines are sorted before the comparison.
    otherLines.sort();
    // Each release contributes its own entry and nothing is merged per album. That is why 7102 and
    // 7103 give the same line twice, and 7106 and 7107 likewise.
    QCOMPARE(otherLines, (QStringList{"7002 drone 1000", "7002 drone 1000", "7003 folk 250", "7003 folk 250"}));
    QVERIFY(m_matcher->artistOtherGenres(peopleMbid(7117)).isEmpty()); // no album
    QVERIFY(m_matcher->artistOtherGenres(peopleMbid(7116)).isEmpty()); // no artist text
}

void TestMatcherPeople::credits_data()
{
    QTest::addColumn<QString>("mbid");
    QTest::addColumn<QStringList>("library"); // folded album artists of the listener's library
    QTest::addColumn<QStringList>("lines");   // name|role|photo|library albums
    // Ana Quill leads through her 2 library albums, although producer is one of the roles that
    // otherwise go behind. Between the two guitarists, both with 0 albums, the photograph puts Bo
    // Reed first. Cy Tamm stays last because mastering weighs more than his photograph.
    QTest::newRow("library, other roles, photographs, then names; [unknown] left out")
        << peopleMbid(7130) << QStringList{"ana quill"}
        << QStringList{"Ana Quill|producer||2", "Bo Reed|guitar|Bo_Reed.jpg|0", "Di Voss|guitar||0",
                       "Cy Tamm|mastering|Cy_Tamm.jpg|0"};
    // With no counts Ana Quill falls behind even Cy Tamm: both have roles that go behind, and he
    // has a photograph. The key without dashes and in upper case must still find the release.
    QTest::newRow("without library counts the producer goes behind")
        << peopleMbid(7130).remove(QLatin1Char('-')).toUpper() << QStringList()
        << QStringList{"Bo Reed|guitar|Bo_Reed.jpg|0", "Di Voss|guitar||0", "Cy Tamm|mastering|Cy_Tamm.jpg|0",
                       "Ana Quill|producer||0"};
    QTest::newRow("roles from parentheses; the release's composer appended once")
        << peopleMbid(7131) << QStringList()
        << QStringList{"Rhea Solano|composer|Rhea_Solano.jpg|0", "Fret Man|electric guitar||0",
                       "Lead Singer|lead vocals||0", "Ed Marr|*||0"};
    // The release's artist is appended as composer only when not credited yet. Here the credit as
    // producer exists, so no second line appears.
    QTest::newRow("the release's artist already credited: its own role")
        << peopleMbid(7132) << QStringList() << QStringList{"Rhea Solano|producer|Rhea_Solano.jpg|0"};
    QTest::newRow("a placeholder artist is never answered") << peopleMbid(7133) << QStringList() << QStringList();
    // Upper-case letters sort before lower-case ones by code, so "Zed" comes before "abc"; a
    // comparison that ignored case would turn them round.
    QTest::newRow("names compare case-sensitively") << peopleMbid(7134) << QStringList()
                                                    << QStringList{"Zed|guitar||0", "abc|guitar||0"};
    QTest::newRow("a release the database does not hold") << peopleMbid(7998) << QStringList() << QStringList();
}

void TestMatcherPeople::credits()
{
    QFETCH(QString, mbid);
    QFETCH(QStringList, library);
    QFETCH(QStringList, lines);
    // Keys are the folded names, "ana quill" for "Ana Quill", and each gets 2 albums, which is the
    // 2 at the end of her expected line.
    QHash<QString, int> counts;
    for (const QString &name : library)
        counts.insert(name, 2);
    const QList<mb::Credit> credits = m_matcher->credits(mbid, counts);
    QStringList got = creditLines(credits);
    // Ed Marr is credited with mix and producer: once, with whichever the grouping lists first.
    for (QString &line : got) {
        if (line.startsWith(QLatin1String("Ed Marr|mix|")) || line.startsWith(QLatin1String("Ed Marr|producer|")))
            line = QStringLiteral("Ed Marr|*||0");
    }
    QCOMPARE(got, lines);
    QSet<QString> gids;
    for (const mb::Credit &c : credits) {
        // 36 characters is the length of an MBID written with dashes, so the id arrives as text
        // and not as the 16 bytes used by artistPhotoById.
        QCOMPARE(c.gid.size(), 36);
        gids.insert(c.gid);
    }
    // As many different ids as credits means that nobody is listed twice, however many roles the
    // release gives them.
    QCOMPARE(gids.size(), credits.size());
    if (!credits.isEmpty() && credits.first().name == QLatin1String("Rhea Solano"))
        QCOMPARE(credits.first().gid, peopleMbid(7001, 1));
}

void TestMatcherPeople::creditsWithoutPhotoTable()
{
    const QString path = m_dir.filePath(QStringLiteral("nophoto.db"));
    QVERIFY(test::makeAlbumDb(path));
    // The table goes before the matcher opens the database. Opening still succeeds, so its absence
    // shows only in hasPhotos and in the questions themselves.
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("drop table photo")}));
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    const int failures = mb::askFailures();
    QVERIFY(!matcher.hasPhotos());
    QVERIFY(matcher.artistPhotosByName(QStringLiteral("Rhea Solano")).isEmpty());
    // On the untouched database this release has four credits. The ordering needs to know who has
    // a photograph, and without that table the whole answer is empty.
    QVERIFY(matcher.credits(peopleMbid(7130)).isEmpty());
    // The counter must have grown over the calls since the baseline; the test does not say which
    // of them raised it.
    QVERIFY(mb::askFailures() > failures);
}

void TestMatcherPeople::edition()
{
    const mb::Edition full = m_matcher->editionByMbid(peopleMbid(7140).toUpper());
    QVERIFY(full.found);
    QCOMPARE(full.date, QStringLiteral("1999-05-03"));
    // Kept as text, because a number would lose the leading zero.
    QCOMPARE(full.barcode, QStringLiteral("0724301234567"));
    QCOMPARE(full.catalogueKeys, (QStringList{"ABC1", "ABC2"}));
    QCOMPARE(full.trackCount, 3);
    QCOMPARE(full.albumId, qint64(7001));
    QCOMPARE(full.labels.size(), 2);
    QCOMPARE(full.labels[0].name, QStringLiteral("Alder Music"));
    // A label without a catalogue number is still listed, with an empty catno.
    QCOMPARE(full.labels[0].catno, QString());
    QCOMPARE(full.labels[1].name, QStringLiteral("Birch Records"));
    QCOMPARE(full.labels[1].catno, QStringLiteral("B-1"));
    // A repeated format is kept and not merged, so the list can be longer than the number of
    // different formats.
    QCOMPARE(full.formats, (QStringList{"CD", "CD"}));
    QCOMPARE(full.country, QStringLiteral("GB"));
    QCOMPARE(full.status, 0);
    QCOMPARE(full.disambiguation, QStringLiteral("first pressing"));

    const mb::Edition bare = m_matcher->editionByMbid(peopleMbid(7141));
    // An edition with hardly any details still counts as found. Empty fields alone therefore do
    // not mean that the release is unknown; only found does.
    QVERIFY(bare.found);
    QVERIFY(bare.catalogueKeys.isEmpty());
    QVERIFY(bare.labels.isEmpty());
    QCOMPARE(bare.albumId, qint64(0));
    QCOMPARE(bare.status, 3);
    QCOMPARE(bare.formats, QStringList{"CD"}); // format 99 names nothing

    const mb::Edition none = m_matcher->editionByMbid(peopleMbid(7998));
    QVERIFY(!none.found);
    QVERIFY(none.date.isEmpty() && none.formats.isEmpty() && none.trackCount == 0);
}

void TestMatcherPeople::closedOrEmptyKeyAnswersEmpty()
{
    const int failures = mb::askFailures();
    // Each question is asked twice: of the closed matcher with keys that are good in the curated
    // database, then of the open matcher with empty keys. Either reason alone must be enough for
    // an empty answer.
    for (mb::Matcher *m : {m_closed.get(), m_matcher.get()}) {
        const bool closed = m == m_closed.get();
        const QString name = closed ? QStringLiteral("Rhea Solano") : QString();
        const QString mbid = closed ? peopleMbid(7101) : QString();
        QVERIFY(m->artistPhotosByName(name).isEmpty());
        QVERIFY(m->artistPhotoById(closed ? artistGid(7001) : QByteArray()).isEmpty());
        QVERIFY(m->photoCredit(closed ? QStringLiteral("Bo_Reed.jpg") : QString()).isEmpty());
        QVERIFY(m->mainArtistOfReleases(closed ? QStringList{mbid} : QStringList()).isEmpty());
        QCOMPARE(m->artistLife(name), (QPair<QString, QString>()));
        QCOMPARE(m->artistBornYear(name), 0);
        QCOMPARE(m->artistFirstYear(name), 0);
        QVERIFY(m->artistIdsOfRelease(mbid).isEmpty());
        QVERIFY(m->artistOfRelease(mbid).isEmpty());
        QVERIFY(m->artistNamesAndBands(name).isEmpty());
        QVERIFY(m->releaseGenres(mbid).isEmpty());
        QVERIFY(m->artistOtherGenres(mbid).isEmpty());
        QVERIFY(m->credits(mbid).isEmpty());
        QVERIFY(!m->editionByMbid(mbid).found);
    }
    // These three take no key, so only the closed matcher can be expected to answer them empty.
    QVERIFY(!m_closed->hasPhotos());
    QVERIFY(!m_closed->hasGenres());
    QVERIFY(m_closed->genreNames().isEmpty());
    // An empty answer given for want of a database or a key is not a failure and must leave the
    // counter alone.
    QCOMPARE(mb::askFailures(), failures);
}

VELMORA_TEST_MAIN(TestMatcherPeople)
#include "tst_matcherpeople.moc"
