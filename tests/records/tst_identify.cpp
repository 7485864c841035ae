// Identifying a folder over the curated album database with every derived index built: one row
// per road, each with the release, the certainty and the reason in words.
#include "albumdbfixture.h"
#include "audiofixtures.h"
#include "logcollector.h"
#include "records/albumdbopen.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

// Gives lengths in equal steps: lengthsFrom(195, 3, 10) is 195, 198 and so on up to 222. A count
// of 0 gives an empty list.
mb::Durations lengthsFrom(int first, int step, int count)
{
    mb::Durations d;
    for (int k = 0; k < count; ++k)
        d.append(first + step * k);
    return d;
}

} // namespace

// The database is built once and shared by the tests. A test that changes a database works on a
// copy or builds its own, so the order of the tests does not matter to the shared one.
class TestIdentify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roads_data();
    void roads();
    void editionFit_data();
    void editionFit();
    void fitsCompared_data();
    void fitsCompared();
    void closedMatcherAnswersEmpty();
    void badInput_data();
    void badInput();
    void withoutTheSearchIndex();
    void editionsOfLaterProbes_data();
    void editionsOfLaterProbes();
    void mbidOfAnotherLengthIdentifiesNothing_data();
    void mbidOfAnotherLengthIdentifiesNothing();

private:
    // Has to live as long as the test object: the folder is deleted with everything in it when
    // this member is destroyed.
    QTemporaryDir m_dir;
    QString m_db;
};

// Qt Test calls this before the other slots and skips them all if it fails, so no test runs on a
// database with an index missing.
void TestIdentify::initTestCase()
{
    m_db = m_dir.filePath(QStringLiteral("records.db"));
    QVERIFY(test::makeAlbumDb(m_db, 0, {QStringLiteral("--text-rows")}));
    mb::Matcher builder(m_db);
    QVERIFY(builder.isOpen());
    QString error;
    // Each build reports its own error text, which shows which index failed and why.
    QVERIFY2(builder.buildLookupIndexes(&error), qPrintable(error));
    QVERIFY2(builder.buildSearchIndex({}, {}, &error), qPrintable(error));
    QVERIFY2(builder.buildNonLatinIndex({}, &error), qPrintable(error));
    QVERIFY2(builder.buildWordBag({}, {}, &error), qPrintable(error));
    QVERIFY2(builder.buildLengthsIndex({}, {}, &error), qPrintable(error));
    QVERIFY2(builder.buildBoxSetIndex({}, {}, &error), qPrintable(error));
    // The builds wrote through the journal: fold it in, so that a plain copy of the file holds them.
    QVERIFY(test::alterAlbumDb(m_db, {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}));
}

// Each row is made to be answered by one road, and the reason text proves which one it was.
// Certainty 2 is a sure find, 1 a doubtful one and 0 none. A certainty of -1 asks only that no
// query fails.
void TestIdentify::roads_data()
{
    QTest::addColumn<QString>("folder"); // below a folder of the test; made empty on disk
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QStringList>("codes"); // barcode, catalogue number, disc id
    QTest::addColumn<mb::Durations>("durations");
    QTest::addColumn<bool>("greekSpellings");
    QTest::addColumn<int>("release");       // curated id; 0 for none
    QTest::addColumn<int>("certainty");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("trackNames"); // files made in the folder, named and tagged with these titles

    const QList<int> lantern{241, 198, 305, 222, 187, 264, 230, 201, 276, 318};
    const QList<int> six{201, 245, 187, 312, 263, 229};
    const QList<int> copper{212, 198, 244, 231, 205, 266, 190, 238};
    // The title and artist tags are of no record like it, so the disc id alone has to carry the
    // answer, and it still gives certainty 2.
    QTest::newRow("disc id") << "Lanterns" << "Whatever" << "Someone" << 10
                             << QStringList{"", "", "LanternDiscIdAAAAAAAAAAAAAA-"} << mb::Durations() << false << 1 << 2
                             << "disc id LanternDiscIdAAAAAAAAAAAAAA-" << QStringList();
    // The names agree with the same release, but the reason shows that the barcode is asked before
    // them.
    QTest::newRow("barcode of 12 digits") << "Lanterns" << "Night Lanterns" << "Mira Okafor" << 10
                                          << QStringList{"724301234567", "", ""} << mb::Durations() << false << 1 << 2
                                          << "barcode 724301234567" << QStringList();
    // Shared by two artists the number says nothing, and the names decide.
    QTest::newRow("catalogue number of two artists") << "Tide" << "Low Tide" << "Bram Osei" << 4
                                                     << QStringList{"", "VLM1001", ""} << mb::Durations() << false << 17
                                                     << 2 << "name agrees" << QStringList();
    // The letters are put in upper case and the space and hyphen dropped, so "lbl srcd-2510" is
    // looked up as LBLSRCD2510. The title tag is empty, which leaves the number to decide.
    QTest::newRow("catalogue number written loosely") << "Engines" << "" << "Ravi Solberg" << 8
                                                      << QStringList{"", "lbl srcd-2510", ""} << mb::Durations() << false
                                                      << 5036 << 2 << "catalogue number LBLSRCD2510" << QStringList();
    // With no tags at all, six lengths that agree to the second are enough for a sure answer.
    QTest::newRow("six lengths exactly") << "Rooms" << "" << "" << 6 << QStringList{"", "", ""} << mb::Durations(six)
                                         << false << 19 << 2 << "same lengths, 6 tracks within 0 s" << QStringList();
    // The third length is 191 against 187, and the other five agree. The largest difference of a
    // single track is what the reason reports, not the sum.
    QTest::newRow("one length off by 4 s, names agree") << "Rooms" << "Six Rooms" << "Ines Calder" << 6
                                                        << QStringList{"", "", ""}
                                                        << mb::Durations({201, 245, 191, 312, 263, 229}) << false << 19
                                                        << 2 << "same lengths, 6 tracks within 4 s" << QStringList();
    // These eight lengths belong to records of different names, so on their own they cannot tell
    // which one it is. The reason is therefore the name and not the lengths.
    QTest::newRow("same lengths under two names: the names decide")
        << "Copper" << "Copper Sky" << "June Harlow" << 8 << QStringList{"", "", ""} << mb::Durations(copper) << false
        << 20 << 2 << "name agrees" << QStringList();
    QTest::newRow("name agrees") << "Night" << "Night Lanterns" << "Mira Okafor" << 10 << QStringList{"", "", ""}
                                 << mb::Durations() << false << 1 << 2 << "name agrees" << QStringList();
    // A title equal to the artist's name is weak evidence, since it says nothing beyond the
    // artist. The certainty stays at 1 although both tags agree.
    QTest::newRow("self-titled") << "QF" << "Quiet Field" << "Quiet Field" << 3 << QStringList{"", "", ""}
                                 << mb::Durations() << false << 18 << 1
                                 << "the name agrees, but the entry is titled with the artist's own name" << QStringList();
    // Without an artist the title could belong to anyone. The answer is sure because a single
    // record matches it.
    QTest::newRow("no artist tag: only one match") << "HS" << "Harbour Songs" << "" << 8 << QStringList{"", "", ""}
                                                   << mb::Durations() << false << 4 << 2 << "only one match" << QStringList();
    // Both tags are empty, so the title is read from the folder's name "Six Rooms". A reading from
    // the folder alone is held at certainty 1.
    QTest::newRow("read from the folder alone") << "Six Rooms" << "" << "" << 6 << QStringList{"", "", ""}
                                                << mb::Durations() << false << 19 << 1 << "from the folder" << QStringList();
    // The reason goes on after "common writing", so the test compares only its beginning in this
    // row.
    QTest::newRow("Greek record with Latin tags") << "Thalassa" << "Thalassa tis nychtas" << "Nikos Kallergis" << 3
                                                  << QStringList{"", "", ""} << mb::Durations() << true << 14 << 2
                                                  << "common writing" << QStringList();
    // The tags and the track count are those of the row above. Without the spelling scripts the
    // Latin letters do not reach the Greek title, and nothing is found.
    QTest::newRow("the same without Greek spellings") << "Thalassa" << "Thalassa tis nychtas" << "Nikos Kallergis" << 3
                                                      << QStringList{"", "", ""} << mb::Durations() << false << 0 << 0
                                                      << "" << QStringList();
    // The folder's lengths run from 195 to 222 s in steps of 3. The lengths of a single disc have
    // to be found inside the set, as the folder's name "Box" gives no title to search for.
    QTest::newRow("third disc of a box") << "Box" << "" << "" << 10 << QStringList{"", "", ""}
                                         << lengthsFrom(150 + 3 * 15, 3, 10) << false << 10 << 2
                                         << "disc 3 of 3 in a set, same lengths within 0 s" << QStringList();
    QTest::newRow("nothing like it") << "Unknown" << "Nothing Like It" << "Nobody Known" << 5 << QStringList{"", "", ""}
                                     << mb::Durations({100, 200, 300, 400, 500}) << false << 0 << 0 << "" << QStringList();
    // The quotes, the star, NEAR, OR and the minus sign are operators in an FTS5 query. They have
    // to be searched as plain text, or the query fails and raises the failure count.
    QTest::newRow("FTS syntax in the tags") << "Odd" << "\"Night* NEAR -Lanterns" << "Mira\" OR Okafor" << 10
                                            << QStringList{"", "", ""} << mb::Durations() << false << -1 << -1 << "" << QStringList();
    // The artist tag is "Ina" where the record has "Ines Calder". The track names settle it, and
    // the answer is sure.
    const QStringList rooms{"Hall", "Kitchen", "Study", "Attic", "Cellar", "Garden"};
    QTest::newRow("the track names bear witness") << "Witness" << "Six Rooms" << "Ina Calder" << 6
                                                  << QStringList{"", "", ""} << mb::Durations() << false << 19 << 2
                                                  << "same tracks 100%" << rooms;
    // Another cellist's record of the same suites shares every movement's name: the names of its
    // tracks never make it that cellist's record for sure.
    const QStringList suites{"Suite No. 1 in G major, BWV 1007: I. Prélude", "Suite No. 1 in G major, BWV 1007: II. Allemande",
                             "Suite No. 1 in G major, BWV 1007: III. Courante", "Suite No. 2 in D minor, BWV 1008: I. Prélude",
                             "Suite No. 2 in D minor, BWV 1008: II. Allemande", "Suite No. 2 in D minor, BWV 1008: III. Courante"};
    // All three names are on the record, but Aurel Voss is not its artist. Full agreement of the
    // names is then worth no more than certainty 1.
    QTest::newRow("three movements by another cellist")
        << "Voss Suite" << "Bach: Cello Suite No. 1" << "Aurel Voss" << 3 << QStringList{"", "", ""}
        << mb::Durations({151, 262, 171}) << false << 6013 << 1 << "same tracks 100%, but the artist is another"
        << suites.mid(0, 3);
    // The lengths differ as well in this row, yet the reason names the artist: that objection
    // comes before the one about lengths.
    QTest::newRow("six movements by another cellist, other lengths")
        << "Voss Suites" << "Bach: Cello Suites Nos. 1 & 2" << "Aurel Voss" << 6 << QStringList{"", "", ""}
        << mb::Durations({151, 262, 171, 240, 250, 140}) << false << 6013 << 1
        << "same tracks 100%, but the artist is another" << suites;
    // With no artist to object to, the lengths are the next witness, and a difference of 16 s
    // keeps the answer at 1.
    QTest::newRow("six movements without an artist, other lengths")
        << "Unnamed Suites" << "Bach: Cello Suites Nos. 1 & 2" << "" << 6 << QStringList{"", "", ""}
        << mb::Durations({151, 262, 171, 240, 250, 140}) << false << 6013 << 1
        << "same tracks 100%, but the lengths differ by up to 16 s" << suites;
    // Neither an artist nor lengths are given here. The count is what speaks against it: the
    // folder has 3 of the record's 6 tracks.
    QTest::newRow("three movements without an artist")
        << "Unnamed Suite" << "Bach: Cello Suite No. 1" << "" << 3 << QStringList{"", "", ""} << mb::Durations()
        << false << 6013 << 1 << "same tracks 100%, but 6 tracks against 3" << suites.mid(0, 3);
    // The artist and the count agree and no lengths are given, so nothing speaks against the names
    // and the certainty is 2.
    QTest::newRow("the cellist's own six movements")
        << "Holt Suites" << "Bach: Cello Suites Nos. 1 & 2" << "Maren Holt" << 6 << QStringList{"", "", ""}
        << mb::Durations() << false << 6013 << 2 << "same tracks 100%" << suites;
    // The tags are those of the "Witness" row, which finds release 19. Six track names that do not
    // fit are enough to drop that find altogether.
    QTest::newRow("the track names speak against every find")
        << "Against" << "Six Rooms" << "Ina Calder" << 6 << QStringList{"", "", ""} << mb::Durations() << false << 0 << 0
        << "" << QStringList{"Alpha Waves", "Bravo Night", "Charlie Horse", "Delta Blues", "Echo Chamber", "Foxtrot Lane"};
}

void TestIdentify::roads()
{
    QFETCH(QString, folder);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(int, tracks);
    QFETCH(QStringList, codes);
    QFETCH(mb::Durations, durations);
    QFETCH(bool, greekSpellings);
    QFETCH(int, release);
    QFETCH(int, certainty);
    QFETCH(QString, reason);
    QFETCH(QStringList, trackNames);

    // The folders stay on disk from one row to the next. A row with track names therefore has a
    // folder of its own, or its files would speak for other rows too.
    const QString path = m_dir.filePath(QStringLiteral("music/") + folder);
    QVERIFY(QDir().mkpath(path));
    // The names become "01 Hall.flac", "02 Kitchen.flac" and so on. The two-digit number keeps the
    // files in track order.
    for (int i = 0; i < trackNames.size(); ++i) {
        // The folder spells its track names in the files' names.
        const QString file = path + QStringLiteral("/%1 %2.flac").arg(i + 1, 2, 10, QLatin1Char('0')).arg(trackNames.at(i));
        if (!QFileInfo::exists(file))
            QVERIFY(test::makeTaggedFlac(file, title, artist, trackNames.at(i)));
    }
    // A new matcher for each row, so that the spelling scripts set for one row do not carry over
    // to the next.
    mb::Matcher matcher(m_db);
    QVERIFY(matcher.isOpen());
    if (greekSpellings)
        matcher.setSpellingScripts({1, 3});
    // The count is compared before and after and not with 0, so a failure in an earlier row does
    // not fail this one as well.
    const int failures = mb::askFailures();
    const mb::Match m = matcher.identify(path, title, artist, tracks, codes.at(0), codes.at(1), codes.at(2), durations,
                                         mb::MediumNone);
    QCOMPARE(mb::askFailures(), failures);
    // The search-syntax row ends here: which record it finds, if it finds one, is left open.
    if (certainty < 0)
        return; // only that nothing failed on the way
    QCOMPARE(m.certainty, certainty);
    if (reason.startsWith(QLatin1String("common writing")))
        QVERIFY2(m.reason.startsWith(reason), qPrintable(m.reason));
    else
        QCOMPARE(m.reason, reason);
    // The id is written in hexadecimal into both ends of the MBID: 6013 is 177d, which gives
    // 6000177d-0000-4000-8000-00000000177d.
    if (release >= 6000) // the rows of the text search
        QCOMPARE(m.mbid, QStringLiteral("6%1-0000-4000-8000-%2").arg(release, 7, 16, QLatin1Char('0')).arg(release, 12, 16, QLatin1Char('0')));
    else if (release >= 5000) // rows of another numbering: known by their title
        QCOMPARE(m.title, QStringLiteral("Quiet Engines"));
    else
        QCOMPARE(m.mbid, release ? test::fixtureMbid(release) : QString());
}

// Each measure is a distance, so 0 is best. For the medium 1 means that it cannot be told and 2
// that it is another one. A length difference of -1 means that lengths were not compared.
void TestIdentify::editionFit_data()
{
    QTest::addColumn<int>("release");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<mb::Durations>("durations");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("mediumFit");
    QTest::addColumn<int>("trackDifference");
    QTest::addColumn<int>("lengthDifference");

    const QList<int> lantern{241, 198, 305, 222, 187, 264, 230, 201, 276, 318};
    const QList<int> layer{301, 256, 198, 277, 242, 219, 288, 305, 230, 264};
    QTest::newRow("the edition itself") << 1 << 10 << mb::Durations(lantern) << int(mb::MediumCd) << 0 << 0 << 0;
    // The edition has two tracks more or fewer than the folder. The lengths cannot be paired one
    // to one then, so they are left at -1 although the folder has them.
    QTest::newRow("a longer edition") << 2 << 10 << mb::Durations(lantern) << int(mb::MediumCd) << 0 << 2 << -1;
    QTest::newRow("without lengths") << 1 << 10 << mb::Durations() << int(mb::MediumCd) << 0 << 0 << -1;
    QTest::newRow("a digital edition for a CD: cannot tell") << 3 << 10 << mb::Durations(lantern) << int(mb::MediumCd) << 1
                                                             << 0 << 0;
    // The tracks and lengths agree fully, but they do not improve the medium's measure: the three
    // are kept apart.
    QTest::newRow("a CD edition for an SACD") << 1 << 10 << mb::Durations(lantern) << int(mb::MediumSacd) << 2 << 0 << 0;
    // The disc lists its tracks once for each layer. The folder's 10 tracks are held against one
    // layer, so the difference is 0 and not 10.
    QTest::newRow("one layer of two on an SACD") << 11 << 10 << mb::Durations(layer) << int(mb::MediumSacd) << 0 << 0 << 0;
    // The folder's lengths are 186, 189 and 192 s. They are compared with the one medium of the
    // box that fits, not with the tracks of the whole box.
    QTest::newRow("a medium of a box") << 10 << 3 << lengthsFrom(150 + 36, 3, 3) << int(mb::MediumCd) << 0 << 0 << 0;
}

void TestIdentify::editionFit()
{
    QFETCH(int, release);
    QFETCH(int, tracks);
    QFETCH(mb::Durations, durations);
    QFETCH(int, kind);
    QFETCH(int, mediumFit);
    QFETCH(int, trackDifference);
    QFETCH(int, lengthDifference);
    mb::Matcher matcher(m_db);
    // The folder is passed for its track names. The test's own folder holds no audio files
    // directly, which is why the share below is -1.
    const mb::EditionFit fit = matcher.editionFit(test::fixtureMbid(release), m_dir.path(), tracks, durations, kind);
    QVERIFY(fit.valid);
    QCOMPARE(fit.mediumFit, mediumFit);
    QCOMPARE(fit.trackDifference, trackDifference);
    QCOMPARE(fit.lengthDifference, lengthDifference);
    QCOMPARE(fit.namesShare, -1.0); // an empty folder has no track names
    // An MBID that is not in the database gives an invalid fit, which must not be read as a
    // perfect one with all distances 0.
    QVERIFY(!matcher.editionFit(test::fixtureMbid(9999), m_dir.path(), tracks, durations, kind).valid);
}

// Each list holds the four measures of one fit, with -1 for a measure that was not taken. One fit
// is clearly better when it wins somewhere and loses nowhere.
void TestIdentify::fitsCompared_data()
{
    QTest::addColumn<QList<double>>("a"); // mediumFit, trackDifference, lengthDifference, namesShare
    QTest::addColumn<QList<double>>("b");
    QTest::addColumn<bool>("better");
    // Equal fits are not better than each other, so asking about two like editions gives no reason
    // to change from one to the other.
    QTest::newRow("equal in every measure") << QList<double>{0, 0, 2, 0.5} << QList<double>{0, 0, 2, 0.5} << false;
    QTest::newRow("on the folder's medium") << QList<double>{0, 1, -1, -1} << QList<double>{1, 1, -1, -1} << true;
    // The medium is a win, but the share of names, 0.4 against 0.5, is a loss and cancels it.
    QTest::newRow("on the medium, but fewer shared words")
        << QList<double>{0, 1, -1, 0.4} << QList<double>{1, 1, -1, 0.5} << false;
    // A difference of 2 s does not count as a win, while the 3 s of the next row do.
    QTest::newRow("lengths 3 against 5: within the margin") << QList<double>{1, 0, 3, -1} << QList<double>{1, 0, 5, -1}
                                                          << false;
    QTest::newRow("lengths 2 against 5: a win") << QList<double>{1, 0, 2, -1} << QList<double>{1, 0, 5, -1} << true;
    QTest::newRow("more shared words and no loss") << QList<double>{1, 0, -1, 0.7} << QList<double>{1, 0, -1, 0.6}
                                                   << true;
    // The share of names wins with 0.7 against 0.6, but the medium is worse with 2 against 1.
    QTest::newRow("more shared words but a loss") << QList<double>{2, 0, -1, 0.7} << QList<double>{1, 0, -1, 0.6}
                                                  << false;
    // One fit wins on the medium, 0 against 1, and loses on the tracks, 3 against 1. The measures
    // are not weighed against each other.
    QTest::newRow("a win and a loss") << QList<double>{0, 3, -1, -1} << QList<double>{1, 1, -1, -1} << false;
}

void TestIdentify::fitsCompared()
{
    QFETCH(QList<double>, a);
    QFETCH(QList<double>, b);
    QFETCH(bool, better);
    const auto fit = [](const QList<double> &v) {
        mb::EditionFit f;
        f.valid = true;
        f.mediumFit = int(v.at(0));
        f.trackDifference = int(v.at(1));
        f.lengthDifference = int(v.at(2));
        f.namesShare = v.at(3);
        return f;
    };
    QCOMPARE(fit(a).clearlyBetterThan(fit(b)), better);
    // The values stay as they were and only the flag changes. An invalid fit has to give false on
    // either side of the comparison, even in the rows where its numbers would win.
    mb::EditionFit invalid = fit(a);
    invalid.valid = false;
    QVERIFY(!invalid.clearlyBetterThan(fit(b)));
    QVERIFY(!fit(a).clearlyBetterThan(invalid));
}

void TestIdentify::closedMatcherAnswersEmpty()
{
    // The file does not exist, so the matcher stays closed. Its methods can still be called and
    // give their empty answers.
    mb::Matcher closed(m_dir.filePath(QStringLiteral("missing.db")));
    QVERIFY(!closed.isOpen());
    // Names, barcode, disc id and lengths are all passed, so that each road has something to ask
    // the closed database with.
    const mb::Match m = closed.identify(m_dir.path(), "Night Lanterns", "Mira Okafor", 10, "724301234567", "",
                                        "LanternDiscIdAAAAAAAAAAAAAA-", mb::Durations({241, 198, 305, 222}), 0);
    QCOMPARE(m.certainty, 0);
    QVERIFY(m.mbid.isEmpty());
    QVERIFY(!closed.editionFit(test::fixtureMbid(1), m_dir.path(), 10, {}, 0).valid);
    // -1 keeps "could not count" apart from a database with no such releases, which would give 0.
    QCOMPARE(closed.romanisedReleaseCount(), -1);
    QVERIFY(closed.sampleWordBags(10).isEmpty());
}

// The first row damages nothing. It shows that the same questions do get answers from a sound
// copy, without which the other rows would prove little.
void TestIdentify::badInput_data()
{
    QTest::addColumn<QString>("damage"); // what is done to a copy of the database
    QTest::newRow("none") << QString();
    QTest::newRow("file cut in half") << "truncate";
    QTest::newRow("track lengths cut to an odd byte") << "secs";
    QTest::newRow("titles and discs of nonsense") << "titles";
    QTest::newRow("meta of nonsense") << "meta";
}

void TestIdentify::badInput()
{
    QFETCH(QString, damage);
    const QString path = m_dir.filePath(QStringLiteral("damaged-%1.db").arg(damage));
    // QFile::copy does not overwrite an existing file, so an old copy has to go first.
    QFile::remove(path);
    QVERIFY(QFile::copy(m_db, path));
    if (damage == QLatin1String("truncate")) {
        QFile file(path);
        // The header survives the cut, but pages that the tables and indexes point to are gone, so
        // reading can fail at any point of a query.
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == QLatin1String("secs")) {
        // Taking one byte off each list of lengths means that its size is no longer a whole number
        // of entries. A reader that trusts the size would run past the end.
        QVERIFY(test::alterAlbumDb(path, {"update tracklist set secs = substr(secs, 1, length(secs) - 1)"}));
    } else if (damage == QLatin1String("titles")) {
        // The bytes ff 00 fe are not valid UTF-8. The disc list holds a negative count, an empty
        // one, one that is no number and one too large for 32 bits.
        QVERIFY(test::alterAlbumDb(path, {"update tracklist set titles = x'ff00fe', discs = '-3,,x,99999999999'"}));
    } else if (damage == QLatin1String("meta")) {
        // A leading x stops a value from being read as a number, and a zero byte is put behind it.
        QVERIFY(test::alterAlbumDb(path, {"update meta set value = 'x' || value || char(0)"}));
    }

    // Long names, a folder of 2,000 tracks, search syntax: an answer or none, never a failure.
    const QString path2000 = m_dir.filePath(QStringLiteral("music/Two Thousand"));
    QVERIFY(QDir().mkpath(path2000));
    // One arg call fills both places, giving "0000 Track 0000.flac" and so on. The rows share the
    // folder, so files that exist are left as they are.
    for (int i = 0; i < 2000; i += 1) {
        QFile track(path2000 + QStringLiteral("/%1 Track %1.flac").arg(i, 4, 10, QLatin1Char('0')));
        if (!track.exists())
            QVERIFY(track.open(QIODevice::WriteOnly));
    }
    // Whether it opens is not checked, since a damaged copy may be refused. The calls below have
    // to return in either case.
    mb::Matcher matcher(path);
    // The name is 5,000 letters long and ends in search syntax with an unclosed quote. It serves
    // as title and artist at once.
    const QString longName = QString(5000, QLatin1Char('x')) + QStringLiteral(" NEAR \"*");
    const mb::Match a = matcher.identify(path2000, longName, longName, 2000, QString(5000, '7'), QString(5000, 'Z'),
                                         QString(5000, 'd'), lengthsFrom(100, 1, 2000), mb::MediumSacd);
    const mb::Match b = matcher.identify(path2000, "Night Lanterns", "Mira Okafor", 10, QString(), QString(), QString(),
                                         mb::Durations({241, 198, 305, 222, 187, 264, 230, 201, 276, 318}), mb::MediumCd);
    // Fixed answers are asked of the undamaged copy alone. For a damaged one the test is that the
    // calls come back at all.
    if (damage.isEmpty()) {
        QCOMPARE(a.certainty, 0);
        QCOMPARE(b.certainty, 2);
    }
    const mb::EditionFit fit = matcher.editionFit(test::fixtureMbid(1), path2000, 2000, lengthsFrom(100, 1, 2000), 0);
    if (damage.isEmpty())
        QVERIFY(fit.valid);
}

// The first column is an SQL expression and not a value, so a row can derive the new MBID from the
// old one, as substr(gid, 1, 15) does.
void TestIdentify::mbidOfAnotherLengthIdentifiesNothing_data()
{
    QTest::addColumn<QString>("gid");  // the SQL value release 1 is given
    QTest::addColumn<QString>("mbid"); // what the barcode then identifies; empty for nothing
    QTest::newRow("2 bytes") << "x'0102'" << QString();
    // The text form has 32 characters, two for each byte. It spells the right MBID but has the
    // wrong length, so it does not count as one.
    QTest::newRow("hex text of the MBID") << "cast(lower(hex(gid)) as blob)" << QString();
    QTest::newRow("15 bytes") << "substr(gid, 1, 15)" << QString();
    QTest::newRow("17 bytes") << "gid || x'00'" << QString();
    // A blob of this size also shows that the length is tested before the bytes are turned into
    // text.
    QTest::newRow("5 MB blob") << "zeroblob(5000000)" << QString();
    // The length is right, so the value is accepted although it is not the one the release had.
    // Its 16 bytes are written in groups of 4, 2, 2, 2 and 6.
    QTest::newRow("16 bytes of another MBID") << "x'102030405060708090a0b0c0d0e0f001'"
                                              << "10203040-5060-7080-90a0-b0c0d0e0f001";
}

void TestIdentify::mbidOfAnotherLengthIdentifiesNothing()
{
    QFETCH(QString, gid);
    QFETCH(QString, mbid);
    const QString path = m_dir.filePath(QStringLiteral("gid-%1.db").arg(QTest::currentDataTag()));
    QFile::remove(path);
    QVERIFY(QFile::copy(m_db, path));
    // Release 1 alone is changed. Its barcode, disc id, names and lengths still lead to it, so
    // each road meets the altered MBID.
    QVERIFY(test::alterAlbumDb(path, {QStringLiteral("update release set gid = %1 where id = 1").arg(gid)}));
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());

    const mb::Match byBarcode = matcher.identify(m_dir.path(), "Night Lanterns", "Mira Okafor", 10, "724301234567",
                                                 "", "", mb::Durations(), mb::MediumNone);
    if (mbid.isEmpty()) {
        // The names may still find another release, so an answer as such is no failure. It must
        // not be the barcode's, which belongs to release 1.
        QVERIFY2(!byBarcode.reason.startsWith("barcode"), qPrintable(byBarcode.reason));
    } else {
        QCOMPARE(byBarcode.mbid, mbid);
        QCOMPARE(byBarcode.reason, QStringLiteral("barcode 724301234567"));
    }
    // Every other road either finds nothing or names a release by a whole MBID.
    const mb::Durations lantern{241, 198, 305, 222, 187, 264, 230, 201, 276, 318};
    // One question for each of three other roads: the disc id under foreign names, the names
    // alone, and the lengths alone. The disc id comes first because its answer is looked at
    // separately below.
    QList<mb::Match> others{
        matcher.identify(m_dir.path(), "Whatever", "Someone", 10, "", "", "LanternDiscIdAAAAAAAAAAAAAA-",
                         mb::Durations(), mb::MediumNone),
        matcher.identify(m_dir.path(), "Night Lanterns", "Mira Okafor", 10, "", "", "", mb::Durations(), mb::MediumNone),
        matcher.identify(m_dir.path(), "", "", 10, "", "", "", lantern, mb::MediumNone),
    };
    others.append(byBarcode);
    for (const mb::Match &m : others) {
        // A written MBID has 32 hexadecimal digits and 4 hyphens. The message is cut to 80
        // characters, since a 5 MB blob written out would flood the log.
        if (m.certainty > 0)
            QVERIFY2(m.mbid.size() == 36, qPrintable(m.mbid.left(80)));
    }
    // The disc id belongs to release 1 alone.
    QCOMPARE(others.first().mbid, mbid);
    // The album is reached through release 2, whose own MBID is unchanged. An edition in the list
    // with a malformed MBID would show here by its length.
    for (const QString &edition : matcher.editionsOfAlbum(matcher.releaseAlbum(test::fixtureMbid(2))))
        QCOMPARE(edition.size(), 36);
}

// What a database gets where SQLite has no trigram search: no search index. The text roads find
// nothing, say so once, and the other roads still answer.
void TestIdentify::withoutTheSearchIndex()
{
    const QString path = m_dir.filePath(QStringLiteral("no-search.db"));
    QVERIFY(test::makeAlbumDb(path));
    {
        // The inner block closes the builder before the log is collected and the matcher under
        // test opens the file.
        mb::Matcher builder(path);
        // The search index, the non-Latin index and the word bag are left out on purpose. The
        // three built here serve the barcode and the lengths.
        QVERIFY(builder.buildLookupIndexes() && builder.buildLengthsIndex() && builder.buildBoxSetIndex());
    }
    // Has to exist before the matcher, or a message written while the database opens would be
    // missed.
    test::LogCollector log;
    mb::Matcher matcher(path);
    QVERIFY(matcher.isOpen());
    const QString folder = m_dir.filePath(QStringLiteral("music/Rooms"));
    QVERIFY(QDir().mkpath(folder));
    // The names are given too, but they need the text search. The lengths have to bring the answer
    // without it.
    const mb::Match byLengths = matcher.identify(folder, "Six Rooms", "Ines Calder", 6, {}, {}, {},
                                                 mb::Durations({201, 245, 187, 312, 263, 229}), mb::MediumNone);
    QCOMPARE(byLengths.certainty, 2);
    QCOMPARE(byLengths.mbid, test::fixtureMbid(19));
    const mb::Match byBarcode = matcher.identify(folder, "", "", 10, "724301234567", {}, {}, {}, mb::MediumNone);
    QCOMPARE(byBarcode.mbid, test::fixtureMbid(1));
    // Neither a code nor lengths are passed here, so without the text search no road is left. The
    // result is an empty answer, not an error.
    const mb::Match byName = matcher.identify(folder, "Night Lanterns", "Mira Okafor", 10, {}, {}, {}, {}, mb::MediumNone);
    QCOMPARE(byName.certainty, 0);
    // Three folders were asked, but the message appears once for the matcher and not once for each
    // question.
    QCOMPARE(log.count(QStringLiteral("the candidate search could not be prepared")), 1);
}

// One artist's CD "Heathland Hymns", which the title's probe finds, and SACD "Heathland Hymn" of
// other tracks, which only the artist's probe finds after it: the first answers a folder of no
// medium, but an SACD folder, or one whose track names are the SACD's, is answered by the SACD
// however late its probe comes.
void TestIdentify::editionsOfLaterProbes_data()
{
    QTest::addColumn<int>("medium");
    QTest::addColumn<QString>("folder"); // below a folder of the test; made empty on disk
    QTest::addColumn<QStringList>("trackNames"); // files made in the folder, named with these titles
    QTest::addColumn<int>("release");
    QTest::addColumn<QString>("reason");

    // Both records are by the same artist and of similar title. With no medium to choose by, the
    // exact title, found first, is kept.
    QTest::newRow("no medium: the first found") << int(mb::MediumNone) << "Hymns" << QStringList() << 6011 << "name agrees";
    QTest::newRow("a CD: the first found") << int(mb::MediumCd) << "Hymns" << QStringList() << 6011 << "name agrees";
    // The tags are the same as in the rows above, and they agree better with the CD. The medium
    // alone moves the answer to 6012.
    QTest::newRow("an SACD: the SACD found later") << int(mb::MediumSacd) << "Hymns" << QStringList() << 6012
                                                   << "name agrees";
    const QStringList heath{"Heron Call", "Gorse Bed", "Mudflat Morning", "Sandpiper", "Brine Pool", "Curlew Song",
                            "Ebb Water", "Saltwort"};
    // No medium is given, so the eight track names alone have to move the answer. The folder is
    // another one than "Hymns", which has to stay empty for the rows above.
    QTest::newRow("the later one's track names") << int(mb::MediumNone) << "Heath" << heath << 6012 << "same tracks 100%";
}

void TestIdentify::editionsOfLaterProbes()
{
    QFETCH(int, medium);
    QFETCH(QString, folder);
    QFETCH(QStringList, trackNames);
    QFETCH(int, release);
    QFETCH(QString, reason);

    const QString path = m_dir.filePath(QStringLiteral("music/") + folder);
    QVERIFY(QDir().mkpath(path));
    for (int i = 0; i < trackNames.size(); ++i) {
        const QString file = path + QStringLiteral("/%1 %2.flac").arg(i + 1, 2, 10, QLatin1Char('0')).arg(trackNames.at(i));
        // The files are tagged with the CD's title, so their tags speak for 6011. Only their track
        // names belong to the SACD.
        if (!QFileInfo::exists(file))
            QVERIFY(test::makeTaggedFlac(file, QStringLiteral("Heathland Hymns"), QStringLiteral("Odile Marchetti"),
                                         trackNames.at(i)));
    }
    mb::Matcher matcher(m_db);
    QVERIFY(matcher.isOpen());
    const mb::Match m = matcher.identify(path, QStringLiteral("Heathland Hymns"), QStringLiteral("Odile Marchetti"), 8,
                                         {}, {}, {}, {}, medium);
    // Each row expects a sure answer: choosing the edition that was found later must not cost any
    // certainty.
    QCOMPARE(m.certainty, 2);
    QCOMPARE(m.reason, reason);
    // In hexadecimal 6011 is 177b and 6012 is 177c, so the two MBIDs differ in the last digit of
    // their first and last groups.
    QCOMPARE(m.mbid, QStringLiteral("6%1-0000-4000-8000-%2").arg(release, 7, 16, QLatin1Char('0')).arg(release, 12, 16, QLatin1Char('0')));
}

VELMORA_TEST_MAIN(TestIdentify)
#include "tst_identify.moc"
