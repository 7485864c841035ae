// The release and album lookups on the curated album database, and the empty answers of a closed
// matcher and of empty keys.
#include "albumdbfixture.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "testmain.h"

#include <memory>

using namespace velmora;
using velmora::test::fixtureMbid;

// Asks mb::Matcher for releases, track lists, editions, albums and works and compares the answers
// with a generated database whose contents are known. initTestCase builds two databases in one
// temporary directory and opens a matcher on each: the curated one, which must open, and one made
// with schema 10, which must be refused. QtTest runs that slot first, then each lookup slot once
// per row of its _data table, and cleanupTestCase last. The lookup slots share both matchers
// without altering their databases; only syntheticReleases opens a matcher of its own. Several
// slots also compare mb::askFailures() before and after, so that an empty answer is told apart
// from a failed question.
class TestMatcherLookups : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void releaseRows_data();
    void releaseRows();
    void trackLists_data();
    void trackLists();
    void editions_data();
    void editions();
    void albums();
    void compositions_data();
    void compositions();
    void closedOrEmptyKeyAnswersEmpty_data();
    void closedOrEmptyKeyAnswersEmpty();
    void syntheticReleases();
    void cleanupTestCase();

private:
    // Declared before the matchers, so it is destroyed after them and the databases outlive the
    // objects that read them.
    QTemporaryDir m_dir;
    std::unique_ptr<mb::Matcher> m_matcher;
    // A real object whose isOpen() is false, not a null pointer: the lookups are called on it to
    // see what they answer without a database.
    std::unique_ptr<mb::Matcher> m_closed;
};

void TestMatcherLookups::initTestCase()
{
    // When a check in initTestCase fails, QtTest runs none of the test slots, so they never
    // dereference a matcher that was not created.
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("curated.db"));
    QVERIFY(test::makeAlbumDb(path));
    m_matcher = std::make_unique<mb::Matcher>(path);
    QVERIFY(m_matcher->isOpen());
    const QString old = m_dir.filePath(QStringLiteral("schema10.db"));
    // The 0 asks for no generated releases, as the 300 in syntheticReleases asks for 300; it has
    // to be written out to reach the argument list behind it.
    QVERIFY(test::makeAlbumDb(old, 0, {QStringLiteral("--schema"), QStringLiteral("10")}));
    m_closed = std::make_unique<mb::Matcher>(old);
    // The database itself was made successfully, so the refusal comes from its schema and not from
    // an absent or unreadable path.
    QVERIFY(!m_closed->isOpen());
}

void TestMatcherLookups::cleanupTestCase()
{
    // Both matchers go before the temporary directory is deleted with the test object, since some
    // platforms refuse to delete a file that is still open.
    m_matcher.reset();
    m_closed.reset();
}

// One table serves three lookups, and the first column picks which is called. Rows with id 0 spell
// out a Match with nothing found: empty texts, 0 tracks, no art, certainty 0.
void TestMatcherLookups::releaseRows_data()
{
    QTest::addColumn<QString>("how"); // "mbid", "find" or "disc"
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("mbid");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<bool>("art");
    QTest::addColumn<int>("certainty");
    QTest::addColumn<QString>("reason");
    const QString lantern = fixtureMbid(1);
    QTest::newRow("by MBID: answers the text as asked") << "mbid" << lantern.toUpper() << qint64(1) << lantern.toUpper()
                                                        << "Night Lanterns" << "2001" << 10 << true << 2 << QString();
    // Upper case and absent dashes do not matter for finding the release. Unlike releaseByMbid in
    // the row above, findRelease answers the stored spelling instead of the caller's.
    QTest::newRow("find: the stored MBID, certainty 0") << "find" << QString(lantern.toUpper()).remove(QLatin1Char('-'))
                                                        << qint64(1) << lantern << "Night Lanterns" << "2001" << 10
                                                        << true << 0 << QString();
    // A gid that is not 16 bytes names no release, even asked for by its own bytes.
    QTest::newRow("find: a gid of 12 bytes names nothing") << "find" << "01020304-0506-0708-090a-0b0c" << qint64(0)
                                                           << QString() << QString() << QString() << 0 << false << 0
                                                           << QString();
    // A release without a date gives an empty year text, not a zero, and is otherwise a full match
    // with certainty 2.
    QTest::newRow("by MBID: no date, no year") << "mbid" << fixtureMbid(23) << qint64(23) << fixtureMbid(23)
                                               << "Harbour Demos" << QString() << 2 << false << 2 << QString();
    QTest::newRow("by MBID: unknown") << "mbid" << fixtureMbid(999) << qint64(0) << QString() << QString() << QString()
                                      << 0 << false << 0 << QString();
    // The reason repeats the disc id that matched behind the words "disc id "; the lookups by MBID
    // leave the reason empty.
    QTest::newRow("by disc id") << "disc" << "LanternDiscIdAAAAAAAAAAAAAA-" << qint64(1) << lantern << "Night Lanterns"
                                << "2001" << 10 << true << 2 << "disc id LanternDiscIdAAAAAAAAAAAAAA-";
    QTest::newRow("shared disc id: the one with cover art") << "disc" << "HarbourSharedDiscIdBBBBBBBB-" << qint64(5)
                                                            << fixtureMbid(5) << "Harbour Songs" << "1996" << 8 << true
                                                            << 2 << "disc id HarbourSharedDiscIdBBBBBBBB-";
    // The stored id has 28 characters. This key is the stored id without its last character and
    // the next is the stored id with one more, so neither a prefix nor a longer text may match.
    QTest::newRow("disc id of 27 characters") << "disc" << "LanternDiscIdAAAAAAAAAAAAAA" << qint64(0) << QString()
                                              << QString() << QString() << 0 << false << 0 << QString();
    QTest::newRow("disc id of 29 characters") << "disc" << "LanternDiscIdAAAAAAAAAAAAAA-x" << qint64(0) << QString()
                                              << QString() << QString() << 0 << false << 0 << QString();
}

void TestMatcherLookups::releaseRows()
{
    QFETCH(QString, how);
    QFETCH(QString, key);
    QFETCH(qint64, id);
    QFETCH(QString, mbid);
    QFETCH(QString, title);
    QFETCH(QString, year);
    QFETCH(int, tracks);
    QFETCH(bool, art);
    QFETCH(int, certainty);
    QFETCH(QString, reason);
    // Taken as a baseline because the counter belongs to the process, not to this matcher; only
    // its change says something about this row.
    const int failures = mb::askFailures();
    // Any word other than "mbid" and "find" falls through to the disc id lookup, so a mistyped
    // first column would silently test that one.
    const mb::Match m = how == QLatin1String("mbid")   ? m_matcher->releaseByMbid(key)
                        : how == QLatin1String("find") ? m_matcher->findRelease(key)
                                                       : m_matcher->releaseByDiscId(key);
    QCOMPARE(m.releaseId, id);
    QCOMPARE(m.mbid, mbid);
    QCOMPARE(m.title, title);
    QCOMPARE(m.year, year);
    QCOMPARE(m.trackCount, tracks);
    QCOMPARE(m.hasArt, art);
    QCOMPARE(m.certainty, certainty);
    QCOMPARE(m.reason, reason);
    // What a lookup leaves alone keeps its default.
    QCOMPARE(m.discCount, 1);
    QCOMPARE(m.largestDifference, -1);
    // The artist has no column of its own: it must be filled exactly when a release was found,
    // that is when id is not 0.
    QCOMPARE(m.artist.isEmpty(), id == 0);
    QCOMPARE(mb::askFailures(), failures);
}

void TestMatcherLookups::trackLists_data()
{
    QTest::addColumn<int>("release");
    QTest::addColumn<int>("titles");
    QTest::addColumn<QString>("firstTitle");
    QTest::addColumn<QList<int>>("firstSeconds");
    // Running totals, not disc lengths: discs of 12, 3 and 10 tracks end at 12, 15 and 25, so the
    // last number equals the count of titles.
    QTest::addColumn<QList<int>>("discEnds");
    QTest::newRow("one disc") << 1 << 10 << "Lamplight" << QList<int>{241, 198, 305} << QList<int>{10};
    QTest::newRow("two layers 10,10") << 11 << 20 << "Layer Piece 1" << QList<int>{301, 256, 198} << QList<int>{10, 20};
    // The empty entry between the commas is skipped. Counting it as a disc of no tracks would give
    // 12, 12, 22.
    QTest::newRow("12,,10 gives two media") << 12 << 22 << "Gap 1" << QList<int>{120, 121, 122} << QList<int>{12, 22};
    QTest::newRow("box 12,3,10") << 10 << 25 << "Box Track 1" << QList<int>{150, 153, 156} << QList<int>{12, 15, 25};
    QTest::newRow("Greek titles") << 14 << 3 << "Το λιμάνι" << QList<int>{210, 195, 240} << QList<int>{3};
    // A known release without a track list and an unknown release give the same empty list, so a
    // caller cannot tell them apart by it.
    QTest::newRow("no track list row") << 6 << 0 << QString() << QList<int>{} << QList<int>{};
    QTest::newRow("unknown release") << 999 << 0 << QString() << QList<int>{} << QList<int>{};
}

void TestMatcherLookups::trackLists()
{
    QFETCH(int, release);
    QFETCH(int, titles);
    QFETCH(QString, firstTitle);
    QFETCH(QList<int>, firstSeconds);
    QFETCH(QList<int>, discEnds);
    const mb::TrackList list = m_matcher->trackList(fixtureMbid(release));
    QCOMPARE(list.titles.size(), titles);
    QCOMPARE(list.isEmpty(), titles == 0);
    // first() must not be called on an empty list, hence the guard. Only the first three lengths
    // are compared, while the size check covers the rest.
    if (titles > 0) {
        QCOMPARE(list.titles.first(), firstTitle);
        QCOMPARE(list.seconds.size(), titles);
        QCOMPARE(list.seconds.mid(0, 3), firstSeconds);
    }
    // Outside the guard on purpose: an empty track list must have no disc ends either.
    QCOMPARE(list.discEnds, discEnds);
}

void TestMatcherLookups::editions_data()
{
    QTest::addColumn<int>("release");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("sameTracksFirst"); // first title of the chosen edition's track list
    QTest::addColumn<int>("sameTracksSize");
    QTest::addColumn<QString>("sibling");
    // Album 1: release 1 (2001, art, 10 tracks), 2 (2011, no art, 12), 3 (2006, art, 10).
    QTest::newRow("the remaster: the earliest 10-track edition with art; nearest year with art")
        << 2 << 10 << "Lamplight" << 10 << fixtureMbid(3);
    // Releases 1 and 3 both have 10 tracks, 2 away from the 12 asked for, so the year decides the
    // sibling: 2006 is 5 years from 2011 and 2001 is 10.
    QTest::newRow("12 tracks: the remaster itself; same track distance, nearer year")
        << 2 << 12 << "Lamplight" << 12 << fixtureMbid(3);
    QTest::newRow("from the first: never the asked one") << 1 << 10 << "Lamplight" << 10 << fixtureMbid(3);
    // The count must match exactly for the track list but only ranks the sibling. No edition has 7
    // tracks, yet release 3 is still answered, as release 1 is the asked one and release 2 has no
    // art.
    QTest::newRow("no edition of that count") << 1 << 7 << QString() << 0 << fixtureMbid(3);
    QTest::newRow("count 0") << 1 << 0 << QString() << 0 << fixtureMbid(3);
    QTest::newRow("no album") << 6 << 7 << QString() << 0 << QString();
    // Release 5 may supply its own track list, but it never counts as its own sibling, even though
    // it has art.
    QTest::newRow("no other edition has art") << 5 << 8 << "Harbour Song 1" << 8 << QString();
}

void TestMatcherLookups::editions()
{
    QFETCH(int, release);
    QFETCH(int, count);
    QFETCH(QString, sameTracksFirst);
    QFETCH(int, sameTracksSize);
    QFETCH(QString, sibling);
    const mb::TrackList list = m_matcher->sameTracksEditions(fixtureMbid(release), count);
    QCOMPARE(list.titles.size(), sameTracksSize);
    if (sameTracksSize > 0)
        QCOMPARE(list.titles.first(), sameTracksFirst);
    QCOMPARE(m_matcher->siblingWithArt(fixtureMbid(release), count), sibling);
}

void TestMatcherLookups::albums()
{
    const mb::Matcher &m = *m_matcher;
    QCOMPARE(m.releaseAlbum(fixtureMbid(2)), qint64(1));
    // 0 stands for "no album"; the same 0 passed to editionsOfAlbum and albumName below gives
    // empty answers.
    QCOMPARE(m.releaseAlbum(fixtureMbid(6)), qint64(0));
    QStringList editions = m.editionsOfAlbum(1);
    // The order of the editions is left open. The expected list is not sorted here, so it has to
    // be written in text order.
    editions.sort();
    QCOMPARE(editions, (QStringList{fixtureMbid(1), fixtureMbid(2), fixtureMbid(3)}));
    QCOMPARE(m.editionsOfAlbum(0), QStringList());
    QCOMPARE(m.editionsOfAlbum(424242), QStringList());
    QCOMPARE(m.albumName(7), (QPair<QString, QString>{"Neon Coast (Original Soundtrack)", "Various Artists"}));
    QCOMPARE(m.albumName(0), (QPair<QString, QString>{}));
    QCOMPARE(m.releaseArtist(fixtureMbid(14)), QStringLiteral("Νίκος Καλλέργης"));
    QCOMPARE(m.releaseArtist(fixtureMbid(999)), QString());
    QVERIFY(m.hasAlbumTypes());
    QVERIFY(m.releaseAlbumTypes(fixtureMbid(13)));
    // Release 1 has an album and release 6 has none, and both answer false; hasAlbumTypes speaks
    // for the whole database and stays true.
    QVERIFY(!m.releaseAlbumTypes(fixtureMbid(1)));
    QVERIFY(!m.releaseAlbumTypes(fixtureMbid(6)));
    // Discs of a box count from 1. Release 10 has three discs, so 1 and 3 lead to albums while 4
    // and 0 lie outside and give 0.
    QCOMPARE(m.boxPartAlbum(fixtureMbid(10), 1), qint64(91));
    QCOMPARE(m.boxPartAlbum(fixtureMbid(10), 3), qint64(93));
    QCOMPARE(m.boxPartAlbum(fixtureMbid(10), 4), qint64(0));
    QCOMPARE(m.boxPartAlbum(fixtureMbid(10), 0), qint64(0));
}

void TestMatcherLookups::compositions_data()
{
    QTest::addColumn<int>("release");
    QTest::addColumn<QList<qint64>>("works");
    // The first number of a pair is how many tracks to skip before the work. Skipping 0, 0 and 2
    // puts the works at indexes 0, 1 and 4, and the skipped tracks hold 0.
    QTest::newRow("pairs (0,700) (0,700) (2,300)") << 7 << QList<qint64>{700, 700, 0, 0, 300};
    QTest::newRow("one pair (4,900)") << 9 << QList<qint64>{0, 0, 0, 0, 900};
    // Five titles have indexes 0 to 4, so a work at 5 does not fit. The whole answer is then
    // dropped, not just the pair that overshoots.
    QTest::newRow("position 5 of five titles: none at all") << 8 << QList<qint64>{};
    QTest::newRow("no compositions value") << 1 << QList<qint64>{};
    QTest::newRow("no track list row") << 6 << QList<qint64>{};
}

void TestMatcherLookups::compositions()
{
    QFETCH(int, release);
    QFETCH(QList<qint64>, works);
    QCOMPARE(m_matcher->compositionsOfRelease(fixtureMbid(release)), works);
}

void TestMatcherLookups::closedOrEmptyKeyAnswersEmpty_data()
{
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("mbid");
    QTest::addColumn<QString>("discId");
    // These keys do find something in the curated database, so the empty answers can only come
    // from the matcher being closed.
    QTest::newRow("closed matcher, good keys") << true << fixtureMbid(10) << "LanternDiscIdAAAAAAAAAAAAAA-";
    QTest::newRow("open matcher, empty keys") << false << QString() << QString();
}

void TestMatcherLookups::closedOrEmptyKeyAnswersEmpty()
{
    QFETCH(bool, closed);
    QFETCH(QString, mbid);
    QFETCH(QString, discId);
    const mb::Matcher &m = closed ? *m_closed : *m_matcher;
    const int failures = mb::askFailures();
    QCOMPARE(m.releaseByMbid(mbid).mbid, QString());
    QCOMPARE(m.findRelease(mbid).releaseId, qint64(0));
    QCOMPARE(m.releaseByDiscId(discId).certainty, 0);
    QVERIFY(m.trackList(mbid).isEmpty());
    // 25 is the real track count of release 10, so on the closed matcher the count is no reason
    // for an empty answer.
    QVERIFY(m.sameTracksEditions(mbid, 25).isEmpty());
    QCOMPARE(m.siblingWithArt(mbid, 25), QString());
    QCOMPARE(m.editionsOfAlbum(closed ? 1 : 0), QStringList());
    QCOMPARE(m.albumName(closed ? 1 : 0), (QPair<QString, QString>{}));
    QCOMPARE(m.releaseAlbum(mbid), qint64(0));
    QCOMPARE(m.releaseArtist(mbid), QString());
    // Release 13 is used because the open matcher answers true for it in albums(); a release that
    // answers false anyway would prove nothing.
    QVERIFY(!m.releaseAlbumTypes(closed ? fixtureMbid(13) : mbid));
    // Takes no key, so the open matcher still answers true in the row with empty keys.
    QCOMPARE(m.hasAlbumTypes(), !closed);
    QCOMPARE(m.boxPartAlbum(mbid, 1), qint64(0));
    QCOMPARE(m.compositionsOfRelease(closed ? fixtureMbid(7) : mbid), QList<qint64>());
    QCOMPARE(m.identity().isEmpty(), closed);
    // Neither a closed matcher nor an empty key counts as a failed question.
    QCOMPARE(mb::askFailures(), failures);
}

void TestMatcherLookups::syntheticReleases()
{
    // Generated releases follow the curated ones from row id 100000, three to an album.
    const QString path = m_dir.filePath(QStringLiteral("synthetic.db"));
    QVERIFY(test::makeAlbumDb(path, 300));
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    // Two databases with different paths and different numbers of releases share one identity, so
    // it cannot serve to tell them apart.
    QCOMPARE(matcher.identity(), m_matcher->identity());
    // The first, a middle and the last of the 300 generated ids; 100300 below is the first one
    // past the end.
    for (const int id : {100000, 100150, 100299}) {
        const mb::Match m = matcher.releaseByMbid(fixtureMbid(id));
        QCOMPARE(m.releaseId, qint64(id));
        const mb::TrackList list = matcher.trackList(m.mbid);
        QCOMPARE(list.seconds.size(), m.trackCount);
        QCOMPARE(list.titles.size(), m.trackCount);
        QCOMPARE(list.discEnds, QList<int>{m.trackCount});
        // 300 divides evenly by three, so even the last generated release belongs to a full album.
        QCOMPARE(matcher.editionsOfAlbum(matcher.releaseAlbum(m.mbid)).size(), 3);
    }
    QCOMPARE(matcher.releaseByMbid(fixtureMbid(100300)).releaseId, qint64(0));
    QCOMPARE(matcher.releaseByMbid(fixtureMbid(1)).title, QStringLiteral("Night Lanterns"));
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
VELMORA_TEST_MAIN(TestMatcherLookups)
#include "tst_matcherlookups.moc"
