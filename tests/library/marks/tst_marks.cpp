/*
 * Checks how a record gets and loses its "not all here" mark: through playback blaming a file, a
 * file playing to its end, a scan's recheck, a written list of damaged files and the listener's
 * own word. Each test starts from a fresh library and a temporary music folder known as anchor 1,
 * so "@1/Rec" in the tables means the folder Rec inside it. The mark itself sits in enrich_album,
 * the list of files in nah_track and the listener's word in overrides. Blame is checked in the
 * background, so tests wait for the check and then for the signal that follows it.
 */
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/marks/notallhere.h"
#include "library/marks/notallhererows.h"
#include "common/loc.h"
#include "common/platform.h"
#include "common/settings.h"
#include "audiofixtures.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

class TestMarks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void blameMarksOnlyDamage();
    void playedOutClearsOnlyTheGivingFile_data();
    void playedOutClearsOnlyTheGivingFile();
    void albumForFile_data();
    void albumForFile();
    void scanRecheck_data();
    void scanRecheck();
    void damagedFileList();
    void listenersWord();

private:
    QString music(const QString &rest) const { return m_music->path() + rest; }
    void markByBlame();
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    // Made anew by init and deleted by cleanup, after the Library that reads from it.
    QTemporaryDir *m_music = nullptr;
};

void TestMarks::initTestCase()
{
    velmora::test::lib::useRootOnlyMounts(m_mountDir);
}

// One music folder (anchor 1) with the records Rec and Box, Box having a stored disc CD2 of its own.
void TestMarks::init()
{
    // Files, settings and anchors left by the test before are cleared before the Library is
    // constructed, so that it starts from nothing.
    velmora::test::lib::removeLibraryFiles();
    Settings().clear();
    loc::setAnchors({});
    m_music = new QTemporaryDir;
    for (const char *d : {"/Rec", "/Box/CD1", "/Box/CD2"})
        QVERIFY(QDir().mkpath(music(d)));
    QVERIFY(test::makeWave(music("/Rec/01.wav"), 1));
    QVERIFY(test::makeWave(music("/Rec/02.wav"), 1));
    // The name says FLAC but the bytes are 8192 times 'x', which is what lets a blame on this file
    // end in a mark.
    QVERIFY(test::writeFile(music("/Rec/03.flac"), QByteArray(8192, 'x'))); // no music at all
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    // Rows already in the table go first, so that id 1 is free for the insert below.
    run("DELETE FROM anchor");
    run("INSERT INTO anchor(id, uuid, inner, at) VALUES(1, NULL, '', ?)", {m_music->path()});
    // The mtime of 1 is a known start value: scanRecheck tells by it whether a record was left
    // alone (1) or set to be read again (-1). CD1 gets a folder but no row, which albumForFile
    // relies on.
    for (const char *d : {"@1/Rec", "@1/Box", "@1/Box/CD2"})
        run("INSERT INTO albums(dir, mtime, title) VALUES(?, 1, 'x')", {QString::fromUtf8(d)});
    // The anchor has to be known both to the table and to loc, with the same id and path, or
    // "@1/..." and the real paths would not match.
    loc::setAnchors({{1, QString(), QString(), m_music->path()}});
}

// The order matters: a running check may still use the library and read from the folder, so it is
// waited for first, then the Library goes, then the folder. The Library can be missing if init
// stopped early.
void TestMarks::cleanup()
{
    if (m_lib)
        m_lib->marks().waitForBlame();
    m_lib.reset();
    delete m_music;
    m_music = nullptr;
}

// Marks @1/Rec by blaming its broken file. The tick has to arrive while tick.wait runs the event
// loop, since a signal sent before the wait would not end it. A failed check here returns only
// from this helper, and the calling test goes on.
void TestMarks::markByBlame()
{
    QSignalSpy tick(m_lib.get(), &Library::markTickChanged);
    m_lib->marks().onFileBlamed(music("/Rec/03.flac"), "the decoder gave up");
    m_lib->marks().waitForBlame();
    QVERIFY(tick.wait(5000));
}

void TestMarks::blameMarksOnlyDamage()
{
    QSignalSpy tick(m_lib.get(), &Library::markTickChanged);
    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    // A whole file blamed by playback is checked and left unmarked.
    m_lib->marks().onFileBlamed(music("/Rec/01.wav"), "the output stalled");
    m_lib->marks().waitForBlame();
    // Lets a queued signal through, so that the count of 0 below means none was sent.
    QCoreApplication::processEvents();
    QVERIFY(!m_lib->notAllHere("@1/Rec"));
    QCOMPARE(tick.size(), 0);

    // A file with no music in it marks its record, with the check's reason.
    const int before = m_lib->markTick();
    markByBlame();
    QVERIFY(m_lib->notAllHere("@1/Rec"));
    QCOMPARE(m_lib->markTick(), before + 1);
    // The table keeps the file in its anchored form, while notAllHereFile answers with the bare
    // name. The size is the 8192 bytes written by init.
    QCOMPARE(value("SELECT nah_file FROM enrich_album WHERE dir='@1/Rec'").toString(), QStringLiteral("@1/Rec/03.flac"));
    QCOMPARE(value("SELECT nah_size FROM enrich_album WHERE dir='@1/Rec'").toInt(), 8192);
    QCOMPARE(value("SELECT nah_why FROM enrich_album WHERE dir='@1/Rec'").toString(), QStringLiteral("there is no music in it"));
    QCOMPARE(m_lib->notAllHereFile("@1/Rec"), QStringLiteral("03.flac"));
    QCOMPARE(m_lib->notAllHereFiles("@1/Rec"), QStringList{"03.flac"});
    // shelvesChanged may have come along with the tick or may still be on its way, and both are
    // accepted.
    QVERIFY(!shelves.isEmpty() || shelves.wait(5000));

    // Declared fine: playback no longer marks it, and no check starts.
    QVERIFY(m_lib->setAllHere("@1/Rec", true));
    QVERIFY(!m_lib->notAllHere("@1/Rec"));
    m_lib->marks().onFileBlamed(music("/Rec/03.flac"), "again");
    // Asked straight after the call, without waiting, so a check that had been started would show
    // here.
    QVERIFY(!m_lib->marks().blameRunning());
    m_lib->marks().waitForBlame();
    QVERIFY(!m_lib->notAllHere("@1/Rec"));

    // A file under no anchor, or in no record, is ignored.
    m_lib->marks().onFileBlamed("/elsewhere/x.flac", "");
    m_lib->marks().onFileBlamed(music("/Loose/x.flac"), "");
    QVERIFY(!m_lib->marks().blameRunning());
}

void TestMarks::playedOutClearsOnlyTheGivingFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("played");
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("cleared");
    // These rows put the limit above 94 % and no higher than 99 %. A length of 0 means unknown,
    // and then 3 seconds played are enough.
    QTest::newRow("the giving file to its end") << "/Rec/03.flac" << 99.0 << 100.0 << true;
    QTest::newRow("the giving file, length unknown") << "/Rec/03.flac" << 3.0 << 0.0 << true;
    QTest::newRow("the giving file, 94 %") << "/Rec/03.flac" << 94.0 << 100.0 << false;
    QTest::newRow("another file of the record") << "/Rec/01.wav" << 100.0 << 100.0 << false;
}

void TestMarks::playedOutClearsOnlyTheGivingFile()
{
    QFETCH(QString, file);
    QFETCH(double, played);
    QFETCH(double, length);
    QFETCH(bool, cleared);
    markByBlame();
    // A second damaged file shows that clearing the mark also empties the record's list: 0 rows
    // are left when cleared, 1 when kept.
    run("INSERT INTO nah_track(dir, file) VALUES('@1/Rec', '02.wav')");
    m_lib->marks().onFilePlayedOut(music(file), played, length);
    QCOMPARE(m_lib->notAllHere("@1/Rec"), !cleared);
    QCOMPARE(value("SELECT count(*) FROM nah_track WHERE dir='@1/Rec'").toInt(), cleared ? 0 : 1);
}

void TestMarks::albumForFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("dir");
    QTest::newRow("a file of a record") << "/Rec/01.wav" << "@1/Rec";
    // Box/CD1 has no row in albums, so the answer is the record one folder up. Box/CD2 has its own
    // row, which is found before Box is considered.
    QTest::newRow("a disc folder of a record stored above it") << "/Box/CD1/01.flac" << "@1/Box";
    QTest::newRow("a disc folder stored as a record wins") << "/Box/CD2/01.flac" << "@1/Box/CD2";
    QTest::newRow("two levels below a record") << "/Rec/a/b/01.flac" << "";
    QTest::newRow("under no anchor") << "/elsewhere/01.flac" << "";
    QTest::newRow("empty") << "" << "";
}

void TestMarks::albumForFile()
{
    QFETCH(QString, file);
    QFETCH(QString, dir);
    // Paths in Rec and Box get the temporary folder put in front, which is not known when the rows
    // are written. The others are passed as they are, to stay outside the anchor.
    QCOMPARE(albumDirForFile(file.startsWith("/Rec") || file.startsWith("/Box") ? music(file) : file), dir);
}

void TestMarks::scanRecheck_data()
{
    QTest::addColumn<int>("change"); // 0 none, 1 file removed, 2 file rewritten
    QTest::addColumn<bool>("zeroStamp");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("unchanged: kept") << 0 << false << false;
    QTest::newRow("gone: cleared") << 1 << false << true;
    QTest::newRow("changed: cleared and read again") << 2 << false << true;
    // With size and time stored as 0 there is nothing to compare a rewritten file with, so the
    // mark stays. A missing file needs no stamp to be noticed.
    QTest::newRow("changed, no stamp: kept") << 2 << true << false;
    QTest::newRow("gone, no stamp: cleared") << 1 << true << true;
}

void TestMarks::scanRecheck()
{
    QFETCH(int, change);
    QFETCH(bool, zeroStamp);
    QFETCH(bool, cleared);
    markByBlame();
    // Gives the record a lookup result, so that it can be seen whether the recheck wipes it.
    run("UPDATE enrich_album SET mb_status='MB_MAYBE', mbid='x' WHERE dir='@1/Rec'");
    if (zeroStamp)
        run("UPDATE enrich_album SET nah_size=0, nah_mtime=0 WHERE dir='@1/Rec'");
    if (change == 1)
        QVERIFY(QFile::remove(music("/Rec/03.flac")));
    // 100 bytes instead of 8192, so the size alone tells the change even if both writes fall
    // within the same tick of the file clock.
    if (change == 2)
        QVERIFY(test::writeFile(music("/Rec/03.flac"), QByteArray(100, 'y')));
    QSqlDatabase db = gui();
    QVERIFY(recheckNotAllHere(m_lib.get(), db, "@1/Rec"));
    QCOMPARE(m_lib->notAllHere("@1/Rec"), !cleared);
    // Only a file that is still there and differs from its stamp sends the record back to be read:
    // mtime becomes -1 and mb_status NULL. A file that is gone clears the mark but leaves both as
    // they were.
    const bool reread = change == 2 && !zeroStamp;
    QCOMPARE(value("SELECT mtime FROM albums WHERE dir='@1/Rec'").toInt(), reread ? -1 : 1);
    QCOMPARE(value("SELECT mb_status IS NULL FROM enrich_album WHERE dir='@1/Rec'").toBool(), reread);
    // A record that is not marked is left alone.
    QVERIFY(recheckNotAllHere(m_lib.get(), db, "@1/Box"));
}

void TestMarks::damagedFileList()
{
    QSqlDatabase db = gui();
    QSignalSpy tick(m_lib.get(), &Library::markTickChanged);
    // The third path ends in the same file name as the second but lies in a folder below the
    // record. Three paths give two rows, 01.wav and 02.wav.
    const QStringList paths{music("/Rec/01.wav"), music("/Rec/02.wav"), music("/Rec/other/02.wav")};
    QVERIFY(writeNotAllHereList(m_lib.get(), db, "@1/Rec", paths, {{music("/Rec/01.wav"), "it stops early"}}));
    QVERIFY(tick.wait(5000));
    QCOMPARE(value("SELECT count(*) FROM nah_track WHERE dir='@1/Rec'").toInt(), 2);
    QCOMPARE(value("SELECT why FROM nah_track WHERE file='01.wav'").toString(), QStringLiteral("it stops early"));
    // A file listed without a reason is stored with NULL, not with an empty text.
    QVERIFY(value("SELECT why IS NULL FROM nah_track WHERE file='02.wav'").toBool());

    // The giving file is listed once, after the list.
    markNotAllHereRow(m_lib.get(), db, "@1/Rec", music("/Rec/02.wav"), "it clicks");
    QStringList files = m_lib->notAllHereFiles("@1/Rec");
    // Sorted because only the names count here: 02.wav is both in the list and the giving file,
    // and must show once.
    files.sort();
    QCOMPARE(files, (QStringList{"01.wav", "02.wav"}));
    markNotAllHereRow(m_lib.get(), db, "@1/Rec", music("/Rec/03.flac"), "it clicks");
    QCOMPARE(m_lib->notAllHereFiles("@1/Rec").last(), QStringLiteral("03.flac"));

    // A new list replaces the old one; an empty one empties it.
    QVERIFY(writeNotAllHereList(m_lib.get(), db, "@1/Rec", {music("/Rec/03.flac")}));
    // 03.flac is still the giving file from the mark above and now also the only row of the list,
    // so it shows once again.
    QCOMPARE(m_lib->notAllHereFiles("@1/Rec"), QStringList{"03.flac"});
    QVERIFY(writeNotAllHereList(m_lib.get(), db, "@1/Rec", {}));
    QCOMPARE(value("SELECT count(*) FROM nah_track").toInt(), 0);
    QCOMPARE(m_lib->notAllHereFiles(""), QStringList());

    // A quote in a name is a value like any other.
    QVERIFY(writeNotAllHereList(m_lib.get(), db, "@1/Rec", {music("/Rec/it's'); DROP TABLE albums;--.flac")}));
    QCOMPARE(value("SELECT file FROM nah_track").toString(), QStringLiteral("it's'); DROP TABLE albums;--.flac"));
    // The three records inserted by init are all there, so the name was stored as text and not run
    // as SQL.
    QCOMPARE(value("SELECT count(*) FROM albums").toInt(), 3);
}

void TestMarks::listenersWord()
{
    QSignalSpy tick(m_lib.get(), &Library::markTickChanged);
    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    // Taking back a word never said stores 0 and still tells the views.
    QVERIFY(m_lib->setAllHere("@1/Box", false));
    // A track_index of -1 marks the row that speaks for the whole record.
    QCOMPARE(value("SELECT all_here FROM overrides WHERE dir='@1/Box' AND track_index=-1").toInt(), 0);
    // Counted without turning the event loop, so both signals are sent before setAllHere returns.
    QCOMPARE(tick.size(), 1);
    QCOMPARE(shelves.size(), 1);

    markByBlame();
    run("INSERT INTO nah_track(dir, file) VALUES('@1/Rec', '01.wav')");
    QVERIFY(m_lib->setAllHere("@1/Rec", true));
    QCOMPARE(value("SELECT all_here FROM overrides WHERE dir='@1/Rec' AND track_index=-1").toInt(), 1);
    QVERIFY(!m_lib->notAllHere("@1/Rec"));
    // Declaring the record fine hides the mark and the list of files together.
    QCOMPARE(m_lib->notAllHereFiles("@1/Rec"), QStringList());

    // A write refused while another connection holds the library: not saved, said so, nothing lost.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
    other.setDatabaseName(libraryDbPath());
    QVERIFY(other.open());
    // With no busy timeout on either connection a locked database is refused at once instead of
    // being waited for. BEGIN IMMEDIATE takes the write lock without changing anything.
    QSqlQuery(other).exec("PRAGMA busy_timeout=0");
    QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
    QSqlQuery(gui()).exec("PRAGMA busy_timeout=0");
    QSignalSpy failed(m_lib.get(), &Library::saveFailed);
    QVERIFY(!m_lib->setAllHere("@1/Rec", false));
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().startsWith("Not saved: the mark on this record."));
    QVERIFY(QSqlQuery(other).exec("ROLLBACK"));
    other.close();
    // The handle has to let go of the connection before removeDatabase, or Qt warns that it is
    // still in use.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
    // The word stored earlier, 1, outlives the refused attempt to take it back.
    QCOMPARE(value("SELECT all_here FROM overrides WHERE dir='@1/Rec' AND track_index=-1").toInt(), 1);
}

VELMORA_TEST_MAIN(TestMarks)
#include "tst_marks.moc"
