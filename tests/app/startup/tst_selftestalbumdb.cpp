// "--mbask" and "--discidtest" on an album database installed as the current one: the answer is
// printed with its certainty word and reason, folders without a cue sheet are told as such, and
// both refuse to run without an album database; once in the process and once in the built program.
#include "app/startup/selftest.h"
#include "common/loc.h"
#include "librarian/evidence.h"
#include "library/schema/dbutil.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"

#include "../../support/albumdbfixture.h"
#include "../../support/audiofixtures.h"
#include "../../support/childprogram.h"
#include "../../support/testmain.h"
#include "logcollector.h"
#include "selftestrun.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

using Run = test::SelfTestRun;

// Sends one command line through the first group of self-test modes inside this process. The tests
// read three things from the result: whether a mode ran, its status, and the lines it printed.
Run runMode(const QStringList &line)
{
    return test::runSelfTest(selftest::firstGroup(), line);
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // A short write counts as failure, because the number of bytes written must equal the size of
    // the text. The file is closed when f leaves scope, so a caller can read it back at once.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Track lengths in whole seconds, passed as a single argument: 201 is 3:21, 245 is 4:05, and so on
// to 229, which is 3:49.
const QString sixRooms = QStringLiteral("201,245,187,312,263,229");

} // namespace

// Qt Test runs the slots in the order they are declared, and these depend on it. The first needs a
// records folder with no current database; install() then puts one there, and the later slots ask
// it. The folder made by askAboutAFolder() is named again by askInTheProgram(), and temp keeps
// such folders alive until the object goes. The last slot adds a row to the shared database, so a
// slot placed after it would see that row.
class TestSelfTestAlbumDb : public QObject
{
    Q_OBJECT

    QTemporaryDir temp;

private slots:
    void withoutADatabase();
    void install();
    void askAboutAFolder();
    void askInTheProgram();
    void discIds();
    void discIdOfARecordTheLibraryKnows();
};

void TestSelfTestAlbumDb::withoutADatabase()
{
    mb::resetCurrentDatabaseCache();
    // Each mode gets a complete command line, so the missing database is what stops it, not a
    // missing argument.
    for (const QStringList &line : {QStringList{"--mbask", temp.path(), "Six Rooms", "Ines Calder", "6"},
                                    QStringList{"--discidtest", temp.path()}}) {
        const Run run = runMode(line);
        QVERIFY(run.ran);
        QCOMPARE(run.status, selftest::cannotRun);
        QCOMPARE(run.lines.filter(QStringLiteral("no MusicBrainz database at")).size(), 1);
    }
}

void TestSelfTestAlbumDb::install()
{
    // The curated database as the records folder keeps a current one: the file, its mark, the pointer.
    const QString name = QStringLiteral("records-0123456789ab-v1.db");
    // The name agrees with the mark written below: it holds the first twelve characters of the id
    // epoch, and v1 goes with data_version 1.
    const QString path = mb::recordsDir() + QLatin1Char('/') + name;
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    QVERIFY(test::makeAlbumDb(path, 0, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789abcdef")}));
    {
        mb::Matcher builder(path);
        // The chain stops at the first index that cannot be built and fails the test here, before
        // the mark and the pointer are written.
        QVERIFY(builder.buildLookupIndexes() && builder.buildSearchIndex() && builder.buildWordBag()
                && builder.buildLengthsIndex() && builder.buildBoxSetIndex());
    }
    QVERIFY(writeText(mb::okMarkPath(path), R"({"schema":11,"data_version":1,"id_epoch":"0123456789abcdef","plain_sha256":"aa"})"));
    // The pointer holds only the file name and a newline, no folder; the check at the end shows
    // that the full path is made from it.
    QVERIFY(writeText(mb::currentPointerPath(), name.toUtf8() + "\n"));
    // The previous slot already looked for a database in this process, so the remembered answer
    // has to be dropped before the new pointer can count.
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), path);
}

void TestSelfTestAlbumDb::askAboutAFolder()
{
    // The folder stays empty: the track count and the lengths come from the arguments, not from
    // music files.
    const QString folder = temp.filePath(QStringLiteral("Six Rooms"));
    QVERIFY(QDir().mkpath(folder));
    Run run = runMode({"--mbask", folder, "Six Rooms", "Ines Calder", "6", sixRooms});
    QVERIFY(run.ran);
    QCOMPARE(run.status, selftest::passed);
    QVERIFY2(run.lines.contains("  lengths alone: SURE — Six Rooms · same lengths, 6 tracks within 0 s"),
             qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.contains("  asked: title=Six Rooms  artist=Ines Calder  tracks=6"));
    QVERIFY(run.lines.contains("  -> SURE: Ines Calder — Six Rooms (2018)  art=yes"));
    QVERIFY(run.lines.contains("     why: same lengths, 6 tracks within 0 s"));

    // Four arguments: no lengths, no "lengths alone" line; the names find it.
    run = runMode({"--mbask", folder, "Six Rooms", "Ines Calder", "6"});
    QCOMPARE(run.lines.filter(QStringLiteral("lengths alone")).size(), 0);
    QVERIFY2(run.lines.contains("     why: name agrees"), qPrintable(run.lines.join('\n')));

    // Lengths that are not numbers count as 0; nothing is found by them and nothing fails.
    run = runMode({"--mbask", folder, "Nothing Here", "Nobody", "3", ",3, x"});
    // ",3, x" gives three entries read as 0, 3 and 0. With nothing found the title and reason are
    // empty, so only the separators remain in the line.
    QVERIFY(run.lines.contains("  lengths alone: nothing —  · "));
    QVERIFY(run.lines.contains("  -> nothing:  —  ()  art=no"));
    // Finding no record is still a completed answer, so the status is passed and not cannotRun.
    QCOMPARE(run.status, selftest::passed);
}

void TestSelfTestAlbumDb::askInTheProgram()
{
    const QString folder = temp.filePath(QStringLiteral("Six Rooms"));
    test::ChildProgram child;
    // The child shares no memory with this test. It has to find the database through the files
    // install() left on disk.
    child.start({"--mbask", folder, "Six Rooms", "Ines Calder", "6", sixRooms});
    QVERIFY(child.finish(60000));
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(child.standardError().contains("  -> SURE: Ines Calder — Six Rooms (2018)  art=yes"),
             qPrintable(child.standardError()));
}

void TestSelfTestAlbumDb::discIds()
{
    // A folder whose cue sheet gives a disc id the database does not know, one without a cue
    // sheet, and an entry after "--" that is not read.
    const QString image = temp.filePath(QStringLiteral("A very long folder name that goes on past forty-six characters"));
    const QString plain = temp.filePath(QStringLiteral("Plain"));
    QVERIFY(QDir().mkpath(image) && QDir().mkpath(plain));
    QVERIFY(test::makeFlac(image + "/disc.flac", 6.0, 2));
    // Cue times are minutes:seconds:frames, so the second track begins at 3 seconds.
    QVERIFY(writeText(image + "/disc.cue", "FILE \"disc.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                           "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n"));
    const QString id = librarian::folderDiscId(image);
    // A disc id is a 20-byte SHA-1 written in base64, which takes 28 characters; an empty id would
    // stop the test here.
    QCOMPARE(id.size(), 28);
    const Run run = runMode({"--discidtest", image, plain, "--later", temp.filePath("Unread")});
    QCOMPARE(run.status, selftest::passed);
    // The name has 62 characters and is cut after "past fort". 46 characters and four spaces fill
    // the same width as the short name padded to 48 and two spaces, so both rows line up.
    const QString cut = QStringLiteral("A very long folder name that goes on past forty-six characters").left(46);
    QVERIFY2(run.lines.contains(QStringLiteral("  %1    %2  (not in the database)").arg(cut, id)), qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.contains(QStringLiteral("  %1  (no table of contents)").arg(QStringLiteral("Plain").leftJustified(48))));
    // The count is 1 of 2 because reading stops at "--later": neither it nor the folder after it
    // is counted.
    QVERIFY(run.lines.contains("\ndiscidtest: 1 of 2 had a table of contents, 0 named a release"));
    QVERIFY(run.lines.contains("            against the name matcher: 0 agree, 0 DIFFER, 0 new"));
}

void TestSelfTestAlbumDb::discIdOfARecordTheLibraryKnows()
{
    // A folder under a music folder, identified before: the library holds it by its stored form.
    const QString folder = temp.filePath(QStringLiteral("Known"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(test::makeFlac(folder + "/disc.flac", 6.0, 2));
    // The second track begins at 4 seconds here, not 3 as in discIds(), so this table of contents
    // has an id of its own.
    QVERIFY(writeText(folder + "/disc.cue", "FILE \"disc.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                            "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n"));
    const QString id = librarian::folderDiscId(folder);
    QCOMPARE(id.size(), 28);
    QVERIFY(test::alterAlbumDb(mb::currentDatabasePath(),
                               {QStringLiteral("INSERT INTO discid(discid, release) VALUES('%1', 1)").arg(id)}));
    const QList<loc::Anchor> before = loc::anchors();
    // With anchor 1 at the temporary folder, the stored form of temp/Known becomes "@1/Known", the
    // key used for the library row below.
    loc::setAnchors({loc::Anchor{1, QString(), QString(), temp.path()}});
    const bool hadLibrary = QFileInfo::exists(libraryDbPath());
    // A failing QVERIFY returns from the slot at once, so the guard is what puts the anchors back
    // on every way out. The library file is removed only if it was not there before.
    const auto restore = qScopeGuard([&] {
        loc::setAnchors(before);
        if (!hadLibrary)
            QFile::remove(libraryDbPath());
    });
    QCOMPARE(loc::key(folder), QStringLiteral("@1/Known"));
    {
        // The inner block ends the life of db and q before removeDatabase(), which must not be
        // called while objects still use the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("known-library"));
        db.setDatabaseName(libraryDbPath());
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE IF NOT EXISTS enrich_album(dir TEXT PRIMARY KEY, mb_status TEXT, mbid TEXT)"));
        // The library names release 1 for this folder, the same release the inserted disc id
        // points to, which is why the two agree.
        QVERIFY(q.exec(QStringLiteral("INSERT OR REPLACE INTO enrich_album(dir, mb_status, mbid) VALUES('@1/Known', 'MB_OK', '%1')")
                           .arg(test::fixtureMbid(1))));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("known-library"));

    const Run run = runMode({"--discidtest", folder});
    QCOMPARE(run.status, selftest::passed);
    QVERIFY2(!run.lines.filter(QStringLiteral("[agrees]")).isEmpty(), qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.contains("            against the name matcher: 1 agree, 0 DIFFER, 0 new"));
}

VELMORA_TEST_MAIN(TestSelfTestAlbumDb)
#include "tst_selftestalbumdb.moc"
