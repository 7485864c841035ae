// Judging a text-search hit against a folder's reading (title and artist likeness, numbers in the
// titles, track counts, an artist named in the folder's path) and ranking the hits identify keeps.
#include "records/textsearch.h"
#include "testmain.h"

#include <QtTest/QtTest>

#include <random>

using namespace velmora;

namespace {

// The defaults describe an official CD with cover art, so a row names only what it is testing.
// Hits that are compared by row id need ids of their own.
mb::SearchHit hitOf(const QString &title, const QString &artist, int tracks, qint64 id = 1, const QString &formats = "1",
                    int status = 1, bool art = true)
{
    mb::SearchHit hit;
    hit.rowId = id;
    hit.title = title;
    hit.artist = artist;
    hit.trackCount = tracks;
    hit.formats = formats;
    hit.status = status;
    hit.hasArt = art;
    return hit;
}

// A stand-in for the format names of the database: "3" is an SACD, anything else a CD; a hit whose
// formats are "3,3,3" lists its tracks over three layers of one SACD.
mb::HitMedia sacdMedia()
{
    mb::HitMedia media;
    // A lower fit is better. An SACD folder gives an SACD 0 and a CD 2, while a folder of another
    // kind gives a CD 0 and an SACD 1, so the wrong medium weighs more for an SACD folder.
    media.fit = [](int kind, const QString &formats) {
        const bool sacd = formats.startsWith(QLatin1Char('3'));
        if (kind == mb::sacdMediumKind)
            return sacd ? 0 : 2;
        return sacd ? 1 : 0;
    };
    // The layer count lets a listing of 27 tracks be read as 9 tracks over three layers. Any other
    // format text counts as one layer.
    media.sacdLayers = [](qint64, int, const QString &formats) { return formats == QLatin1String("3,3,3") ? 3 : 1; };
    return media;
}

} // namespace

class TestHitJudging : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void numbers_data();
    void numbers();
    void score_data();
    void score();
    void bestHit();
    void order();
    void sortStaysInTheList();
};

// The expected numbers stand in ascending order, because the test sorts what it gets before it
// compares.
void TestHitJudging::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("numbers");
    // 1999 falls among the years and is dropped, so a remaster can still match the plain title by
    // its 5. The next two rows lie on either side of the years: 1812 and 2031 both stay numbers.
    QTest::newRow("a remaster year left out") << "Symphony No. 5 (1999 Remaster)" << QList<int>{5};
    QTest::newRow("1812 is no year") << "1812 Overture" << QList<int>{1812};
    QTest::newRow("2031 is past the years") << "Live 2031" << QList<int>{2031};
    QTest::newRow("two numbers") << "Op. 27 No. 2" << QList<int>{2, 27};
    QTest::newRow("a leading zero") << "07" << QList<int>{7};
    // The value is past 2147483647, the largest a 32-bit int holds. It is kept as 0 and not left
    // out, so the text still counts as having a number.
    QTest::newRow("too long for 32 bits") << "x 99999999999 y" << QList<int>{0};
    QTest::newRow("no digits, Arabic-Indic digits are none") << "\u0661\u0662 abc" << QList<int>{};
}

void TestHitJudging::numbers()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, numbers);
    // The values come in no order to rely on, so they are sorted before the lists are compared.
    QList<int> got = mb::numbersIn(text).values();
    std::sort(got.begin(), got.end());
    QCOMPARE(got, numbers);
}

// Verdict 0 rejects the hit, 2 accepts it and 1 lies between. "strong" expects the mark of a hit
// whose title was close although it was rejected, and "outer" expects an artist found further up
// the path than the parent folder.
void TestHitJudging::score_data()
{
    QTest::addColumn<QString>("readingTitle");
    QTest::addColumn<QString>("readingArtist");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("folderTracks");
    QTest::addColumn<QString>("hitTitle");
    QTest::addColumn<QString>("hitArtist");
    QTest::addColumn<int>("hitTracks");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("strong");
    QTest::addColumn<bool>("outer");

    // One-word texts of known likeness: 9 of 10 characters shared is 0.90, 8 of 10 is 0.80, 19 of 20
    // is 0.95, 17 of 20 is 0.85, 11 of 18 is 0.61.
    const QString t10 = "abcdefghij", t09 = "abcdefghik", t08 = "abcdefghxy";
    // t95 shares its first 19 characters with t20 and t85 its first 17. The artist texts use other
    // letters than the titles, so that a likeness between them cannot arise by chance.
    const QString t20 = "abcdefghijklmnopqrst", t95 = "abcdefghijklmnopqrsx", t85 = "abcdefghijklmnopqxyz";
    const QString a10 = "klmnopqrst", a09 = "klmnopqrsu";
    const QString path = "/music/folder";

    // The texts share a to k, 11 of 18 characters. An equal artist and an equal track count do not
    // make up for it, and the reason names the title alone.
    QTest::newRow("title 0.61 is rejected") << "abcdefghijklmnopqr" << a10 << path << 10 << "abcdefghijkstuvwxy" << a10 << 10
                                            << 0 << "title 0.61" << false << false;
    // Without the full stop 12 of 13 characters agree, which is the 0.92. A likeness that high
    // would pass, so the differing 5 and 7 have to hold the verdict at 1.
    QTest::newRow("the numbers differ") << "Symphony No. 5" << "Karl Bohm" << path << 4 << "Symphony No. 7" << "Karl Bohm"
                                        << 4 << 1 << "title 0.92 but the numbers differ" << false << false;
    // 31 is more than three times 10, which rejects the hit although both names are at 0.90. The
    // next row shows that exactly three times, 30 against 10, still passes.
    QTest::newRow("31 tracks against 10") << t10 << a10 << path << 10 << t09 << a09 << 31 << 0
                                          << "title 0.90 · artist 0.90, but 31 tracks against 10" << true << false;
    QTest::newRow("30 tracks against 10") << t10 << a10 << path << 10 << t09 << a09 << 30 << 2
                                          << "title 0.90 · artist 0.90" << false << false;
    // 31 is more than four times 7, yet the hit is accepted: the test of far-apart counts does not
    // apply to a folder this small.
    QTest::newRow("a folder of 7 is never far apart") << t10 << a10 << path << 7 << t09 << a09 << 31 << 2
                                                      << "title 0.90 · artist 0.90" << false << false;
    // With the title at 0.80 the same counts do not reject the hit. It gets verdict 1 and the
    // reason does not mention the tracks.
    QTest::newRow("far apart, title 0.80") << t10 << a10 << path << 10 << t08 << a09 << 31 << 1
                                           << "title 0.80 · artist 0.90" << false << false;
    // "wxyz abcde" and "wxyz afghi" share 6 of 10 characters and the word "wxyz".
    QTest::newRow("13 tracks against 12 with a shared artist word")
        << t10 << "wxyz abcde" << path << 12 << t08 << "wxyz afghi" << 13 << 2 << "title 0.80 · same track count" << false
        << false;
    // A difference of one track still passes for the same count in the row above, but two tracks
    // do not. The artist at 0.60 then has to carry the hit and gives no more than verdict 1.
    QTest::newRow("14 tracks against 12") << t10 << "wxyz abcde" << path << 12 << t08 << "wxyz afghi" << 14 << 1
                                          << "title 0.80 · artist 0.60" << false << false;
    // Without an artist in the reading there is nothing to compare, and the artist is reported as
    // 1.00 although the hit names one. The title has to be closer in return: 0.95 passes here, and
    // 0.85 is rejected in the next row.
    QTest::newRow("no artist, same count, title 0.95") << t20 << "" << path << 12 << t95 << "zzzz yyyy" << 12 << 2
                                                       << "title 0.95 · artist 1.00" << false << false;
    QTest::newRow("no artist, title 0.85") << t20 << "" << path << 12 << t85 << "zzzz yyyy" << 12 << 0
                                           << "no artist: title 0.85, 12 tracks vs 12" << true << false;
    // The verdict and the reason are those of the row above, where the artist is empty.
    QTest::newRow("a placeholder artist is no artist") << t20 << "Various Artists" << path << 12 << t85 << "zzzz yyyy"
                                                       << 12 << 0 << "no artist: title 0.85, 12 tracks vs 12" << true
                                                       << false;
    // "Various Artists" on the hit counts as 0.80 whatever the folder's artist is, since a
    // compilation need not name him.
    QTest::newRow("a compilation's name") << t10 << a10 << path << 10 << t09 << "Various Artists" << 10 << 2
                                          << "title 0.90 · artist 0.80" << false << false;
    // The two artist texts have no letter in common. The title at 0.90 sets the strong flag even
    // though the hit is rejected.
    QTest::newRow("another artist, a strong title") << t10 << a10 << path << 10 << t09 << "Wbcdefghij" << 10 << 0
                                                    << "artist 0.00 (Wbcdefghij)" << true << false;
    // The titles share a to l, 12 of 18 characters or 0.67. That is enough to get as far as the
    // artist but not enough for a strong title.
    QTest::newRow("another artist, a weak title") << "abcdefghijklmnopqr" << a10 << path << 10 << "abcdefghijklxyzuvw"
                                                  << "Wbcdefghij" << 10 << 0 << "artist 0.00 (Wbcdefghij)" << false
                                                  << false;
    // Counted from Disc Album the parent is Live, and the artist stands one folder above it. The
    // hit is accepted, but the outer flag marks that the name came from further away.
    QTest::newRow("an artist named three folders up") << t10 << "" << "/music/Zorn Quartet/Live/Disc Album" << 12 << t10
                                                       << "Zorn Quartet" << 12 << 2 << "title 1.00 · artist 1.00" << false
                                                       << true;
    QTest::newRow("an artist named in the parent folder") << t10 << "" << "/music/Zorn Quartet/Disc Album" << 12 << t10
                                                          << "Zorn Quartet" << 12 << 2 << "title 1.00 · artist 1.00"
                                                          << false << false;
    // Once "Zorn Quartet" is taken off the reading's title, "Blue Hours" is left and agrees fully.
    // A folder count of 0 means unknown, so the hit's 9 tracks do not count against it.
    QTest::newRow("the title carries the artist's name") << "Zorn Quartet Blue Hours" << "" << "/m/x/y" << 0
                                                         << "Blue Hours" << "Zorn Quartet" << 9 << 2
                                                         << "title 1.00 · artist 0.80" << false << false;
}

void TestHitJudging::score()
{
    QFETCH(QString, readingTitle);
    QFETCH(QString, readingArtist);
    QFETCH(QString, path);
    QFETCH(int, folderTracks);
    QFETCH(QString, hitTitle);
    QFETCH(QString, hitArtist);
    QFETCH(int, hitTracks);
    QFETCH(int, verdict);
    QFETCH(QString, reason);
    QFETCH(bool, strong);
    QFETCH(bool, outer);
    const mb::FolderReading reading = mb::folderReading(readingTitle, readingArtist, path);
    QString said;
    // Starts false because scoreHit sets this flag but does not clear it. Starting from true, the
    // rows that expect false would fail.
    bool strongTitle = false;
    bool outerPath = !outer; // always assigned
    QCOMPARE(mb::scoreHit(hitOf(hitTitle, hitArtist, hitTracks), reading, folderTracks, &said, &strongTitle, &outerPath),
             verdict);
    QCOMPARE(said, reason);
    QCOMPARE(strongTitle, strong);
    QCOMPARE(outerPath, outer);
    // The strong-title flag is only ever set.
    strongTitle = true;
    // The same hit is judged again with the flag already true. It has to stay true also in the
    // rows that expect false, so that one flag can be carried over several hits.
    mb::scoreHit(hitOf(hitTitle, hitArtist, hitTracks), reading, folderTracks, &said, &strongTitle, &outerPath);
    QVERIFY(strongTitle);
}

void TestHitJudging::bestHit()
{
    const mb::HitMedia media = sacdMedia();
    // An SACD folder prefers the SACD to an earlier CD.
    const QList<mb::SearchHit> cdFirst{hitOf("A", "X", 9, 1, "1"), hitOf("A", "X", 9, 2, "3")};
    // Both hits have 9 tracks, so the medium decides: the SACD fits at 0 and the CD at 2.
    QCOMPARE(mb::bestHitOf(cdFirst, 9, mb::sacdMediumKind, media).rowId, 2);
    // A hybrid SACD of 9 tracks listed over three layers (27 in all) is at distance 0.
    const QList<mb::SearchHit> layers{hitOf("A", "X", 10, 1, "3"), hitOf("A", "X", 27, 2, "3,3,3")};
    // The first hit is one track away, 10 against 9. The second counts as 27 / 3 = 9 tracks, and
    // both are SACDs.
    QCOMPARE(mb::bestHitOf(layers, 9, mb::sacdMediumKind, media).rowId, 2);
    // A CD folder: the nearest count, then official before unofficial; ties keep the earlier.
    const QList<mb::SearchHit> counts{hitOf("A", "X", 12, 1), hitOf("A", "X", 10, 2, "1", 3), hitOf("A", "X", 10, 3),
                                      hitOf("A", "X", 10, 4)};
    // Row 1 is two tracks away and rows 2 to 4 are at distance 0. Row 2 has status 3 and falls
    // behind, and row 3 comes before its equal, row 4.
    QCOMPARE(mb::bestHitOf(counts, 10, 2, media).rowId, 3);
    // No track count in the folder: every distance is 0, the first official hit wins.
    QCOMPARE(mb::bestHitOf(counts, 0, 2, media).rowId, 1);
    // An empty list gives a default hit, whose row id 0 stands for none.
    QCOMPARE(mb::bestHitOf({}, 10, 2, media).rowId, 0);
}

void TestHitJudging::order()
{
    const mb::HitMedia media = sacdMedia();
    const auto scored = [](double score, const mb::SearchHit &hit, bool preferred = false) {
        return mb::ScoredHit{score, hit, preferred};
    };
    const QString folder = "Blue Hours";
    // The folder's side is fixed for the whole test: the title "Blue Hours", 10 tracks and a
    // medium that is not SACD.
    const auto before = [&](const mb::ScoredHit &a, const mb::ScoredHit &b) {
        return mb::hitGoesBefore(a, b, folder, 10, 2, media);
    };
    // A preferred hit goes first whatever its score.
    QVERIFY(before(scored(0.1, hitOf("Other", "X", 3), true), scored(1.0, hitOf("Blue Hours", "X", 10))));
    // The same pair is asked the other way round, since an order that said yes both times could
    // not be sorted by.
    QVERIFY(!before(scored(1.0, hitOf("Blue Hours", "X", 10)), scored(0.1, hitOf("Other", "X", 3), true)));
    // Both scores high: the title decides before the score.
    QVERIFY(before(scored(0.92, hitOf("Blue Hours", "X", 10)), scored(0.95, hitOf("Blue Hour Sessions", "X", 10))));
    // Scores apart: the higher first whatever the titles.
    QVERIFY(before(scored(0.80, hitOf("Other", "X", 10)), scored(0.50, hitOf("Blue Hours", "X", 10))));
    // The exact title does not help a hit whose score is this far behind.
    QVERIFY(!before(scored(0.50, hitOf("Blue Hours", "X", 10)), scored(0.80, hitOf("Other", "X", 10))));
    // Equal scores and titles: track count, medium, official, cover art, then the titles' order.
    QVERIFY(before(scored(1, hitOf("Blue Hours", "X", 10)), scored(1, hitOf("Blue Hours", "X", 12))));
    // For this folder the fit is 0 for format "1" and 1 for format "3". The track counts are
    // equal, so the medium is the first measure to differ.
    QVERIFY(before(scored(1, hitOf("Blue Hours", "X", 10, 1, "1")), scored(1, hitOf("Blue Hours", "X", 10, 2, "3"))));
    QVERIFY(before(scored(1, hitOf("Blue Hours", "X", 10, 1, "1", 1)), scored(1, hitOf("Blue Hours", "X", 10, 2, "1", 4))));
    QVERIFY(before(scored(1, hitOf("Blue Hours", "X", 10, 1, "1", 1, true)),
                   scored(1, hitOf("Blue Hours", "X", 10, 2, "1", 1, false))));
    // The two titles differ in their last sign alone, and "!" sorts before "?".
    QVERIFY(before(scored(1, hitOf("Blue Hours!", "X", 10)), scored(1, hitOf("Blue Hours?", "X", 10))));
    // Two equal hits are in neither order. A sort needs this: an element that goes before itself
    // breaks it.
    QVERIFY(!before(scored(1, hitOf("Blue Hours", "X", 10)), scored(1, hitOf("Blue Hours", "X", 10))));
}

// Titles whose likeness to the folder's differ by less than the tolerance make the order go round
// in circles; the sort still ends with every hit once.
void TestHitJudging::sortStaysInTheList()
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(7);
    QList<mb::ScoredHit> hits;
    for (int i = 0; i < 400; ++i) {
        QString title = QStringLiteral("blue hours of the long evening ");
        // Adds none to four copies of a, b or c. The titles thus differ slightly from one another,
        // which is what makes their likenesses fall within the tolerance.
        title += QString(int(random() % 5), QChar(u'a' + int(random() % 3)));
        // The scores are 0.90, 0.95 or 1.00, the counts run from 8 to 12, and about one hit in 17
        // is preferred. The loop index serves as row id, so each hit can be told apart after the
        // sort.
        hits.append({0.9 + 0.1 * double(random() % 3) / 2.0, hitOf(title, "X", 8 + int(random() % 5), i),
                     random() % 17 == 0});
    }
    QList<mb::ScoredHit> sorted = hits;
    // std::sort may read outside the list when its order goes round in circles, so the hits go
    // through sortScoredHits and not through a plain sort by hitGoesBefore.
    mb::sortScoredHits(sorted, QStringLiteral("Blue Hours of the Long Evening"), 10, 2, sacdMedia());
    QCOMPARE(sorted.size(), hits.size());
    QSet<qint64> ids;
    for (const mb::ScoredHit &hit : std::as_const(sorted))
        ids.insert(hit.hit.rowId);
    // An equal size alone would not notice one hit lost and another doubled. With 400 distinct ids
    // in 400 places each hit is there once.
    QCOMPARE(ids.size(), hits.size());
    // Preferred hits come first.
    const auto firstUnpreferred = std::find_if(sorted.begin(), sorted.end(), [](const mb::ScoredHit &h) { return !h.preferred; });
    // No preferred hit may stand behind the first one that is not preferred. The order inside the
    // two groups is left open, because the circles allow more than one.
    QVERIFY(std::none_of(firstUnpreferred, sorted.end(), [](const mb::ScoredHit &h) { return h.preferred; }));
}

VELMORA_TEST_MAIN(TestHitJudging)
#include "tst_hitjudging.moc"
