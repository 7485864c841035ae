// "--paritytest" and "--tagtest" on a library the test fills from music files it makes: the search
// indexes agree with their columns until the test damages one, and a tag correction is written,
// outlives a full look and goes away again; both run in the process and in the built program.
#include "common/settings.h"
#include "app/startup/selftest.h"
#include "library/schema/dbutil.h"
#include "library/library.h"

#include "../../support/audiofixtures.h"
#include "../../support/childprogram.h"
#include "../../support/libraryfixture.h"
#include "../../support/testmain.h"
#include "logcollector.h"
#include "selftestrun.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

using namespace velmora;

namespace {

const QRegularExpression paritySummary(QStringLiteral("^parity: (\\d+) checks, (\\d+) MISMATCHES \\((\\d+) short/quote terms skipped\\)$"));

using Run = test::SelfTestRun;

Run runMode(const QList<selftest::Mode> &group, const QString &option, Library *library)
{
    return test::runSelfTest(group, {option}, library);
}

QRegularExpressionMatch summaryOf(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = paritySummary.match(line);
        if (m.hasMatch())
            return m;
    }
    return {};
}

// Title, artist and genre of the album's row.
QString fromFiles(const QString &dir)
{
    return test::lib::value("SELECT title||'|'||artist||'|'||genre FROM albums WHERE dir=?", {dir}).toString();
}

} // namespace

class TestSelfTestLibrary : public QObject
{
    Q_OBJECT

    QTemporaryDir temp;
    QString music;
    QString pristine; // the library as the look wrote it

    // The library file as the look wrote it, under the next Library the test opens.
    void restoreLibrary()
    {
        test::lib::removeLibraryFiles();
        QVERIFY(QFile::copy(pristine, libraryDbPath()));
    }

    // No album and nothing in the indexes, the music folder still chosen.
    static void emptyAlbums()
    {
        for (const char *table : {"albums", "albums_fts", "tracks_fts"})
            test::lib::run(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }

private Q_SLOTS:
    // Before any library is open in this process there is no connection to read.
    void withoutDatabase_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("warning");
        QTest::newRow("paritytest") << 2 << "--paritytest" << "paritytest: db not open";
        QTest::newRow("tagtest") << 3 << "--tagtest" << "tagtest: db not open";
    }
    void withoutDatabase()
    {
        QFETCH(int, group);
        QFETCH(QString, option);
        QFETCH(QString, warning);
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("velmora")));
        const Run run = runMode(group == 2 ? selftest::secondGroup() : selftest::thirdGroup(), option, nullptr);
        QVERIFY(run.ran);
        QCOMPARE(run.status, int(selftest::cannotRun));
        QCOMPARE(run.lines, QStringList{warning});
    }

    void initTestCase()
    {
        QVERIFY(temp.isValid());
        music = temp.path() + "/Music";
        const struct
        {
            const char *path, *album, *artist, *title, *genre;
        } files[] = {
            {"Quiet Trio/Jazz at Night/01 Blue Moon.flac", "Jazz at Night", "Quiet Trio", "Blue Moon", "Jazz"},
            {"Quiet Trio/Jazz at Night/02 Limehouse Blues.flac", "Jazz at Night", "Quiet Trio", "Limehouse Blues", "Jazz"},
            {"Νίκος/Φως και Σκιά/01 Αγάπη.flac", "Φως και Σκιά", "Νίκος Παπαδόπουλος", "Αγάπη", "Έντεχνο"},
            {"Strauss Band/Rock Ghosts/01 Don't Stop.flac", "Rock Ghosts", "The Strauss Band", "Don't Stop", "Rock"},
            {"Strauss Band/Rock Ghosts/02 Dark Side.flac", "Rock Ghosts", "The Strauss Band", "Dark Side", "Rock"},
        };
        for (const auto &f : files)
            QVERIFY(test::makeTaggedFlac(music + '/' + QString::fromUtf8(f.path), QString::fromUtf8(f.album),
                                         QString::fromUtf8(f.artist), QString::fromUtf8(f.title), QString::fromUtf8(f.genre)));
        test::lib::startFromNothing();
        Library library;
        library.waitForTidy();
        QSignalSpy settled(&library, &Library::scanSettled);
        library.addFolder(music);
        if (library.scanning() || settled.isEmpty())
            QVERIFY(settled.wait(120000));
        QCOMPARE(library.albumCount(), 3);
        pristine = temp.path() + "/pristine.db";
        test::lib::run(QStringLiteral("VACUUM INTO '%1'").arg(pristine));
    }

    // The indexes as the look wrote them agree with the columns; an index row lost, gone stale or
    // left behind is found and named.
    void paritytest_data()
    {
        QTest::addColumn<QString>("damage"); // a statement with the id of "Jazz at Night" bound, or none
        QTest::addColumn<QStringList>("expected"); // warnings that must be among the lines
        QTest::newRow("as the look wrote them") << QString() << QStringList{};
        QTest::newRow("an album left out of the album index")
            << "DELETE FROM albums_fts WHERE rowid=?"
            << QStringList{"  MISMATCH albums_fts term= jazz fold= jazz fts= 0 like= 1"};
        QTest::newRow("track words the track index no longer holds")
            << "UPDATE tracks_fts SET track='nothing of the sort' WHERE rowid=?"
            << QStringList{"  MISMATCH tracks_fts term= limehouse blues fold= limehouse blues fts= 0 like= 1",
                           "  MISMATCH token-AND term= limehouse blues fts= 0 like= 1"};
        QTest::newRow("an index row for an album that is not there")
            << "INSERT INTO albums_fts(rowid,search) VALUES(?+1000,'rock ghosts again')"
            << QStringList{"  MISMATCH albums_fts term= rock fold= rock fts= 2 like= 1"};
    }
    void paritytest()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, expected);
        restoreLibrary();
        Library library;
        library.waitForTidy();
        if (!damage.isEmpty())
            test::lib::run(damage, {test::lib::value("SELECT id FROM albums WHERE title='Jazz at Night'")});
        const Run run = runMode(selftest::secondGroup(), QStringLiteral("--paritytest"), &library);
        QVERIFY(run.ran);
        const QRegularExpressionMatch summary = summaryOf(run.lines);
        QVERIFY2(summary.hasMatch(), qPrintable(run.lines.join('\n')));
        // Terms were sampled from the library's own texts besides the 26 fixed ones.
        QVERIFY2(summary.captured(1).toInt() > 60, qPrintable(summary.captured(0)));
        const QStringList mismatches = run.lines.filter(QRegularExpression("^  MISMATCH "));
        QCOMPARE(summary.captured(2).toInt(), mismatches.size());
        for (const QString &line : expected)
            QVERIFY2(mismatches.contains(line), qPrintable(line + "\n--\n" + mismatches.join('\n')));
        QCOMPARE(run.status, expected.isEmpty() ? int(selftest::passed) : int(selftest::failed));
        if (expected.isEmpty()) {
            QVERIFY(mismatches.isEmpty());
            // The seed is fixed: the same library asks the same terms again.
            QCOMPARE(runMode(selftest::secondGroup(), QStringLiteral("--paritytest"), &library).lines, run.lines);
        }
    }

    // With no album nothing is sampled: every fixed term is checked on both indexes or skipped,
    // and each phrase adds one check.
    void paritytestOnAnEmptyLibrary()
    {
        restoreLibrary();
        Library library;
        library.waitForTidy();
        emptyAlbums();
        const Run run = runMode(selftest::secondGroup(), QStringLiteral("--paritytest"), &library);
        QCOMPARE(run.status, int(selftest::passed));
        const QRegularExpressionMatch summary = summaryOf(run.lines);
        QVERIFY2(summary.hasMatch(), qPrintable(run.lines.join('\n')));
        const int checks = summary.captured(1).toInt();
        const int skipped = summary.captured(3).toInt();
        QCOMPARE(summary.captured(2), QStringLiteral("0"));
        QCOMPARE((checks - 4) % 2, 0);
        QCOMPARE((checks - 4) / 2 + skipped, 26);
    }

    void tagtest_data()
    {
        QTest::addColumn<bool>("leftover");
        QTest::newRow("a clean library") << false;
        QTest::newRow("a correction left by an interrupted run") << true;
    }
    void tagtest()
    {
        QFETCH(bool, leftover);
        restoreLibrary();
        Library library;
        library.waitForTidy();
        const QString dir = test::lib::value("SELECT dir FROM albums ORDER BY id LIMIT 1").toString();
        const QString rowBefore = fromFiles(dir);
        if (leftover)
            test::lib::run("INSERT INTO overrides(dir,track_index,title,updated_at) VALUES(?,-1,'Zqxv Corrected Album',1)", {dir});
        const Run run = runMode(selftest::thirdGroup(), QStringLiteral("--tagtest"), &library);
        QVERIFY(run.ran);
        const QString all = run.lines.join('\n');
        QVERIFY2(run.lines.filter(QRegularExpression("^  FAIL  ")).isEmpty(), qPrintable(all));
        QCOMPARE(run.lines.filter(QRegularExpression("^  PASS   \\S")).size(), 14);
        QCOMPARE(run.lines.contains("(clearing a leftover correction from an earlier run)"), leftover);
        QVERIFY2(run.lines.contains("album: " + dir), qPrintable(all));
        QVERIFY2(run.lines.contains("before: " + rowBefore.split('|').join(" / ")), qPrintable(all));
        QCOMPARE(run.lines.constLast(), QStringLiteral("tagtest: ALL PASSED"));
        QCOMPARE(run.status, int(selftest::passed));
        // Nothing of the test is left: no correction, and the album's title, artist and genre as
        // the files give them.
        QCOMPARE(test::lib::value("SELECT COUNT(*) FROM overrides WHERE dir=?", {dir}).toInt(), 0);
        QCOMPARE(test::lib::value("SELECT COUNT(*) FROM albums WHERE title LIKE 'Zqxv%' OR artist LIKE 'Zqxv%'").toInt(), 0);
        QCOMPARE(fromFiles(dir), rowBefore);
        QVERIFY2(QStringList({"Jazz at Night|Quiet Trio|Jazz", "Φως και Σκιά|Νίκος Παπαδόπουλος|Έντεχνο",
                              "Rock Ghosts|The Strauss Band|Rock"})
                     .contains(rowBefore),
                 qPrintable(rowBefore));
    }

    // The album's files went away after the last look: the looks of the test drop its row, and the
    // test says so instead of passing.
    void tagtestOnAnAlbumWhoseFilesAreGone()
    {
        restoreLibrary();
        Library library;
        library.waitForTidy();
        const QString title = test::lib::value("SELECT title FROM albums ORDER BY id LIMIT 1").toString();
        const QMap<QString, QString> artistFolder{
            {"Jazz at Night", "Quiet Trio"}, {"Φως και Σκιά", "Νίκος"}, {"Rock Ghosts", "Strauss Band"}};
        QVERIFY2(artistFolder.contains(title), qPrintable(title));
        const QString folder = music + '/' + artistFolder.value(title);
        const QString moved = temp.path() + "/Elsewhere";
        QVERIFY(QDir().rename(folder, moved));
        const Run run = runMode(selftest::thirdGroup(), QStringLiteral("--tagtest"), &library);
        QVERIFY(QDir().rename(moved, folder));
        const QString all = run.lines.join('\n');
        QVERIFY2(run.lines.contains("  FAIL   the album row really was re-read from disk (witness cleared)"), qPrintable(all));
        QVERIFY2(run.lines.contains("  FAIL   album correction SURVIVED the full rescan"), qPrintable(all));
        QCOMPARE(run.lines.constLast(), QStringLiteral("tagtest: FAILURES"));
        QCOMPARE(run.status, int(selftest::failed));
    }

    void tagtestOnAnEmptyLibrary()
    {
        restoreLibrary();
        Library library;
        library.waitForTidy();
        emptyAlbums();
        const Run run = runMode(selftest::thirdGroup(), QStringLiteral("--tagtest"), &library);
        QCOMPARE(run.status, int(selftest::cannotRun));
        QCOMPARE(run.lines, QStringList{"tagtest: library is empty"});
    }

    // The timings of one record's credits, and the details worker's list set against the one
    // made on the spot, for a record typed as its path; a folder the library does not hold gives
    // two empty lists that agree.
    void credits_data()
    {
        QTest::addColumn<QString>("folder"); // below the music folder, or a path of its own
        QTest::newRow("a record") << "Quiet Trio/Jazz at Night";
        QTest::newRow("a folder that is not a record") << "/nowhere/at/all";
    }
    void credits()
    {
        QFETCH(QString, folder);
        restoreLibrary();
        Library library;
        library.waitForTidy();
        const QString dir = folder.startsWith('/') ? folder : music + '/' + folder;
        const QString key = test::lib::value("SELECT dir FROM albums WHERE title='Jazz at Night'").toString();
        const QString asked = folder.startsWith('/') ? folder : key;
        const int people = int(library.creditsFor(asked).size());
        const int shelves = int(library.genresOf(asked).size());
        QCOMPARE(shelves > 0, !folder.startsWith('/'));
        const Run run = test::runSelfTest(selftest::thirdGroup(), {"--credits", dir}, &library);
        QVERIFY(run.ran);
        QCOMPARE(run.status, int(selftest::passed));
        const QString all = run.lines.join('\n');
        QVERIFY2(!run.lines.filter(QRegularExpression(
                     QStringLiteral("^  credits: %1 people in \\d+ ms · genres: %2 in \\d+ ms$").arg(people).arg(shelves))).isEmpty(),
                 qPrintable(all));
        QVERIFY2(!run.lines.filter(QRegularExpression("^  credits again \\(warm\\): \\d+ ms$")).isEmpty(), qPrintable(all));
        QVERIFY2(!run.lines.filter(QRegularExpression(
                     QStringLiteral("^  credits in the background: %1 people in \\d+ ms · ΙΔΙΑ λίστα με το creditsFor$").arg(people)))
                      .isEmpty(),
                 qPrintable(all));
        QCOMPARE(run.lines.filter(QRegularExpression(" more(  φωτο)?$")).size(), people);
    }
    void creditsWithoutAFolder_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing after it") << QStringList{"--credits"};
        QTest::newRow("another switch after it") << QStringList{"--credits", "--grab"};
    }
    void creditsWithoutAFolder()
    {
        QFETCH(QStringList, arguments);
        restoreLibrary();
        Library library;
        library.waitForTidy();
        const Run run = test::runSelfTest(selftest::thirdGroup(), arguments, &library);
        QVERIFY(run.ran);
        QCOMPARE(run.status, int(selftest::cannotRun));
        QCOMPARE(run.lines, QStringList{"--credits <album dir>"});
    }
    void programRunsCredits()
    {
        restoreLibrary();
        test::ChildProgram child;
        child.start({"--credits", music + "/Quiet Trio/Jazz at Night"});
        QVERIFY(child.finish(120000));
        const QString err = child.standardError();
        QVERIFY2(err.contains(" · ΙΔΙΑ λίστα με το creditsFor"), qPrintable(err.right(3000)));
        QCOMPARE(child.exitCode(), 0);
    }

    // The built program answers both switches on the library of this home.
    void programRunsThem_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("last");
        QTest::newRow("paritytest") << "--paritytest" << " 0 MISMATCHES (";
        QTest::newRow("tagtest") << "--tagtest" << "tagtest: ALL PASSED";
    }
    void programRunsThem()
    {
        QFETCH(QString, option);
        QFETCH(QString, last);
        restoreLibrary();
        test::ChildProgram child;
        child.start({option});
        QVERIFY(child.finish(300000));
        const QString err = child.standardError();
        QVERIFY2(err.contains(last), qPrintable(err.right(3000)));
        QVERIFY2(!err.contains("  FAIL  "), qPrintable(err.right(3000)));
        QCOMPARE(child.exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestSelfTestLibrary)
#include "tst_selftestlibrary.moc"
