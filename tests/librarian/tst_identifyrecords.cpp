// Identification of new records on a library whose folders match releases of the fixture album
// database by disc id, barcode, catalogue number, lengths and names, or match nothing: the answer,
// reason and people of each record, records whose files are still being written, the listener's
// choices, batches, the limit and the stop.
#include "librarian/librarian.h"
#include "library/library.h"
#include "librarian/evidence.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/derivedindexes.h"
#include "albumdbfixture.h"
#include "audiofixtures.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::FixtureTrack;
using velmora::test::LibrarianRig;

namespace {

using Files = QList<QPair<QString, QByteArray>>; // name, bytes

// Six tracks of two seconds each on one image of whole CD frames.
const QList<qint64> imageStarts{0, 150, 300, 450, 600, 750};
// The sixth track starts at frame 750 and runs two seconds at 75 frames a second, so the disc ends
// at 750 + 150 = 900.
constexpr qint64 imageLeadOut = 900;
// Gives the same starts as imageStarts in the sheet's minutes:seconds:frames. At t = 5 it writes
// TRACK 06 with INDEX 01 00:10:00, which is 10 * 75 = frame 750. The two must change together, or
// the disc id read from the sheet stops matching the one put in the database.
const QByteArray sixTrackSheet = [] {
    QByteArray sheet = "FILE \"disc.flac\" WAVE\n";
    for (int t = 0; t < 6; ++t)
        sheet += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 00:%2:00\n").arg(t + 1, 2, 10, QLatin1Char('0')).arg(t * 2, 2, 10, QLatin1Char('0')).toLatin1();
    return sheet;
}();

// Minutes are left unpadded and seconds take two digits: 245 becomes "4:05" and 201 becomes
// "3:21".
QString clock(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Tracks past the end of the seconds list get a null length, so tracks(6) makes six named tracks
// that offer no length evidence at all.
QList<FixtureTrack> tracks(int count, const QList<int> &seconds = {})
{
    QList<FixtureTrack> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Track %1").arg(i + 1), i < seconds.size() ? clock(seconds.at(i)) : QString()});
    return list;
}

// Backdates the files directly in the folder; subfolders and the folder's own time stay as they
// are. An empty folder counts as success, and the first file that fails ends the loop with the
// rest untouched. Call it after the last write, since a later write sets the time back to now.
bool age(const QString &folder, qint64 seconds)
{
    const QDateTime then = QDateTime::currentDateTime().addSecs(-seconds);
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
        // Qt sets a file's time only while it is open, and ReadWrite keeps the contents where
        // WriteOnly alone would truncate them.
        QFile f(file.filePath());
        if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(then, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

} // namespace

// One rig serves the whole run: the album database is made and indexed once, while the library is
// opened and closed around each case. The cases count rows over the whole enrich_album table, so
// they depend on finding no records from an earlier case there.
class TestIdentify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void answers_data();
    void answers();
    void stillBeingWritten();
    void batchesLimitAndStop_data();
    void batchesLimitAndStop();
    void rolledBackBatchCountsForNothing();
    void damagedPagesStopTheRun();

private:
    // No folders means every record waiting for an answer, and a limit of 0 means no limit.
    void identify(const QStringList &folders = {}, int limit = 0);
    QSqlDatabase db() { return test::lib::gui(); }
    LibrarianRig m_rig;
};

void TestIdentify::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
    // The fixture's disc ids are made up; Six Rooms also carries the one of the image made below.
    const QString id = librarian::discIdOf(1, 6, imageLeadOut, imageStarts);
    // A disc id is a SHA-1 written in 28 characters. Checking it here keeps an empty or cut id
    // from going into the database and surfacing later as a puzzling mismatch.
    QCOMPARE(id.size(), 28);
    // Ties the computed id to release 19, which the cue sheet row of answers_data expects to get
    // back.
    QVERIFY(test::alterAlbumDb(m_rig.albumDatabasePath(), {QStringLiteral("INSERT INTO discid VALUES('%1', 19)").arg(id)}));
    // The indexes an organise run builds before it identifies.
    mb::Matcher builder(m_rig.albumDatabasePath());
    QVERIFY(builder.isOpen());
    QString error;
    // A failure here fails initTestCase, and Qt Test then skips the test functions, so none of
    // them runs against a half-indexed database.
    QVERIFY2(builder.buildLookupIndexes(&error), qPrintable(error));
    QVERIFY2(builder.buildSearchIndex({}, {}, &error), qPrintable(error));
    QVERIFY2(builder.buildNonLatinIndex({}, &error), qPrintable(error));
    QVERIFY2(builder.buildWordBag({}, {}, &error), qPrintable(error));
    QVERIFY2(builder.buildLengthsIndex({}, {}, &error), qPrintable(error));
    QVERIFY2(builder.buildBoxSetIndex({}, {}, &error), qPrintable(error));
}

// Runs before each data row as well as before each plain test, so the rows of one table do not
// share records either.
void TestIdentify::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestIdentify::cleanup()
{
    m_rig.closeLibrary();
}

// Runs one identification on the rig's own matcher and then delivers the events queued meanwhile,
// so the checks that follow see the settled state. The test with a damaged database brings its own
// matcher and so calls the librarian directly.
void TestIdentify::identify(const QStringList &folders, int limit)
{
    QSqlDatabase gui = db();
    Librarian::of(m_rig.library()).identify(gui, m_rig.matcher(), folders, limit);
    QCoreApplication::processEvents();
}

// Rows give as little evidence as they can, so that the expected answer can come from one source:
// a title of "Unknown Album" with no artist, for example, leaves the names useless. An empty "why"
// accepts any reason, because every string starts with the empty one.
void TestIdentify::answers_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<int>("trackCount");
    QTest::addColumn<QList<int>>("seconds");
    QTest::addColumn<Files>("files");       // written into the record's folder
    QTest::addColumn<QStringList>("tags");  // of 01.flac, made when given
    QTest::addColumn<bool>("image");        // the six-track image beside the sheet
    QTest::addColumn<QString>("choice");    // the listener's chosen edition
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("mbid");      // "<null>" for none
    QTest::addColumn<QString>("why");       // the reason's beginning
    QTest::addColumn<bool>("people");

    // The query in answers() turns a NULL mbid into this text, which keeps it apart from an mbid
    // stored as an empty string.
    const QString none = QStringLiteral("<null>");
    QTest::newRow("disc id from a cue sheet beside its image")
        << "Unknown Album" << "" << 6 << QList<int>{} << Files{{"disc.cue", sixTrackSheet}} << QStringList{} << true
        << "" << "MB_OK" << test::fixtureMbid(19) << "disc id" << false;
    QTest::newRow("barcode in a tag")
        << "Unknown Album" << "" << 10 << QList<int>{} << Files{} << QStringList{"BARCODE=724301234567"} << false
        << "" << "MB_OK" << test::fixtureMbid(1) << "barcode" << false;
    // No tags are given, so no 01.flac is made and the number can come from the text file alone.
    QTest::newRow("barcode in a side file")
        << "Unknown Album" << "" << 12 << QList<int>{} << Files{{"info.txt", "EAN: 5012345678900\n"}}
        << QStringList{} << false << "" << "MB_OK" << test::fixtureMbid(2) << "barcode" << false;
    // The seconds are those of release 19, and with the names unusable the lengths have to carry
    // the match by themselves.
    QTest::newRow("lengths alone, wrong names")
        << "Unknown Album" << "" << 6 << QList<int>{201, 245, 187, 312, 263, 229} << Files{} << QStringList{}
        << false << "" << "MB_OK" << test::fixtureMbid(19) << "same lengths" << false;
    QTest::newRow("Greek names") << "Θάλασσα της νύχτας" << "Νίκος Καλλέργης" << 3 << QList<int>{} << Files{}
                                 << QStringList{} << false << "" << "MB_OK" << test::fixtureMbid(14) << ""
                                 << false;
    QTest::newRow("matches nothing") << "Nothing Here" << "Nobody" << 3 << QList<int>{} << Files{} << QStringList{}
                                     << false << "" << "MB_NOMATCH" << none << "" << false;
    // The unusable barcode and catalogue number must neither match something else nor block the
    // names, which still lead to release 19.
    QTest::newRow("tags with control characters")
        << "Six Rooms" << "Ines Calder" << 6 << QList<int>{} << Files{}
        << QStringList{QStringLiteral("BARCODE=\x01\x02\x1b[31m"), QStringLiteral("CATALOGNUMBER=AB\x07-12\x7f")}
        << false << "" << "MB_OK" << test::fixtureMbid(19) << "" << false;
    // Title and track list point nowhere, so the answer can only come from the stored choice.
    QTest::newRow("chosen by you") << "Anything" << "" << 8 << QList<int>{} << Files{} << QStringList{} << false
                                   << test::fixtureMbid(20) << "MB_OK" << test::fixtureMbid(20) << "chosen by you"
                                   << false;
    // A choice of "-" refuses every candidate. These lengths find release 19 in an earlier row,
    // which shows that the refusal outranks good evidence.
    QTest::newRow("you said none of these")
        << "Six Rooms" << "Ines Calder" << 6 << QList<int>{201, 245, 187, 312, 263, 229} << Files{} << QStringList{}
        << false << "-" << "MB_NOMATCH" << none << "you said none of these" << false;
    // The names would find release 19, yet no other edition is put in place of the chosen one: the
    // record keeps the listener's mbid with MB_NOMATCH.
    QTest::newRow("the chosen edition is gone")
        << "Six Rooms" << "Ines Calder" << 6 << QList<int>{} << Files{} << QStringList{} << false
        << test::fixtureMbid(4000) << "MB_NOMATCH" << test::fixtureMbid(4000)
        << "the edition you chose is no longer listed" << false;
}

// Builds one record on disk and in the library, identifies it, checks the stored row, then
// identifies again. Files come first, then their age, then the record and the choice, because all
// of these must be in place when identify() looks.
void TestIdentify::answers()
{
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(int, trackCount);
    QFETCH(QList<int>, seconds);
    QFETCH(Files, files);
    QFETCH(QStringList, tags);
    QFETCH(bool, image);
    QFETCH(QString, choice);
    QFETCH(QString, status);
    QFETCH(QString, mbid);
    QFETCH(QString, why);

    const QString folder = m_rig.fullPath(QStringLiteral("Record"));
    // The music folder outlives the library of each case.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    for (const auto &[name, bytes] : files)
        QVERIFY(test::writeFile(QDir(folder).filePath(name), bytes));
    // In sox the "s" suffix counts samples: 900 frames * 588 samples = 529200, exactly 12 seconds
    // at 44100 Hz, so the image's length agrees with the lead-out. The wav is deleted after
    // encoding, leaving only the file that the sheet names.
    if (image)
        QVERIFY(test::runTool(QStringLiteral("sox"), {"-r", "44100", "-c", "2", "-n", "-b", "16", folder + "/disc.wav",
                                                      "synth", QStringLiteral("%1s").arg(imageLeadOut * 588), "sine", "440",
                                                      "vol", "0.5"})
                && test::runTool(QStringLiteral("flac"), {"--totally-silent", "-f", "--delete-input-file", "-o",
                                                           folder + "/disc.flac", folder + "/disc.wav"}));
    if (!tags.isEmpty()) {
        QVERIFY(test::makeFlac(folder + "/01.flac", 0.2));
        // Old tags are cleared before the new ones are set, so the file carries just what the row
        // lists.
        QStringList args{QStringLiteral("--remove-all-tags")};
        for (const QString &tag : tags)
            args << QStringLiteral("--set-tag=") + tag;
        QVERIFY(test::runTool(QStringLiteral("metaflac"), args << folder + "/01.flac"));
    }
    // Copied long ago: nothing is being written any more.
    QVERIFY(age(folder, 2 * 86400));
    // The key used in the library's tables, such as "@1/Record", as opposed to the path on disk
    // held in folder.
    const QString dir = LibrarianRig::dir(QStringLiteral("Record"));
    QVERIFY(m_rig.addRecord(dir, title, artist, [&] {
        QList<FixtureTrack> list = tracks(trackCount, seconds);
        return list;
    }(), QString()) > 0);
    // An empty choice writes no row, which means the listener has not decided anything.
    if (!choice.isEmpty()) {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("INSERT INTO listener_version(dir, chosen_mbid) VALUES(?, ?)"));
        q.addBindValue(dir);
        q.addBindValue(choice);
        QVERIFY(q.exec());
    }

    identify();
    const QStringList row = LibrarianRig::rows(
        QStringLiteral("SELECT mb_status, coalesce(mbid,'<null>'), confidence, mb_why, fetched_at IS NOT NULL, "
                       "people_at IS NOT NULL FROM enrich_album WHERE dir=?"),
        {dir});
    QCOMPARE(row.size(), 1);
    // The reason is the fourth cell, so a '|' inside it would shift the two flags read after it.
    const QStringList cells = row.first().split('|');
    QCOMPARE(cells.at(0), status);
    QCOMPARE(cells.at(1), mbid);
    // Confidence follows from the status alone; a refused or vanished choice scores 0 just like a
    // record that matches nothing.
    const double confidence = status == "MB_OK" ? 1.0 : status == "MB_MAYBE" ? 0.5 : 0.0;
    QCOMPARE(cells.at(2).toDouble(), confidence);
    QVERIFY2(cells.at(3).startsWith(why), qPrintable(cells.at(3)));
    // The time of asking is set for failed matches too, while people are marked as gathered only
    // for MB_OK.
    QCOMPARE(cells.at(4), QStringLiteral("1"));
    QCOMPARE(cells.at(5), status == "MB_OK" ? QStringLiteral("1") : QStringLiteral("0"));
    // A second identification leaves an answered record alone.
    const QString before = LibrarianRig::rows(QStringLiteral("SELECT * FROM enrich_album")).join('\n');
    // Every column is compared, so a changed status, reason or time in the second pass would fail
    // here.
    identify();
    QCOMPARE(LibrarianRig::rows(QStringLiteral("SELECT * FROM enrich_album")).join('\n'), before);
}

// Recent changes hold a record back; damage in old files does not. The first pass sees one folder
// of each kind, and the second runs after the fresh one has been aged.
void TestIdentify::stillBeingWritten()
{
    // One folder copied just now, one long ago whose large file has a run of zeros in its middle.
    const QString fresh = m_rig.fullPath(QStringLiteral("Fresh"));
    const QString holed = m_rig.fullPath(QStringLiteral("Holed"));
    QDir(fresh).removeRecursively();
    QDir(holed).removeRecursively();
    QVERIFY(QDir().mkpath(fresh) && QDir().mkpath(holed));
    QVERIFY(test::makeFlac(fresh + "/01.flac", 0.5));
    QVERIFY(test::makeFlac(holed + "/01.flac", 3.0, 2));
    const qint64 size = QFileInfo(holed + "/01.flac").size();
    QVERIFY(size > 32767);
    // With a size of 40000 the zeros would start at 19900 and end before 28092. The size check
    // above keeps the run well inside the file, so its beginning and end stay readable.
    QVERIFY(test::patchFile(holed + "/01.flac", size / 2 - 100, QByteArray(8192, '\0')));
    // Must follow the patch, which itself makes the file look freshly written. Thirty days is well
    // past the week named in the log message.
    QVERIFY(age(holed, 30 * 86400));
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Fresh"), "Six Rooms", "Ines Calder", tracks(6), QString()) > 0);
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Holed"), "Copper Sky", "June Harlow", tracks(8), QString()) > 0);
    test::LogCollector log;
    identify();
    QCOMPARE(m_rig.library().heldBackCount(), 1);
    // Counts answers rather than rows, so a row without a status would still pass as not yet
    // asked.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE dir=? AND mb_status IS NOT NULL",
                                {LibrarianRig::dir("Fresh")}),
             QStringLiteral("0"));
    // Damaged but untouched for long: asked all the same.
    QVERIFY(LibrarianRig::cell("SELECT mb_status FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Holed")})
            .startsWith(QStringLiteral("MB_")));
    QVERIFY(m_rig.library().organiseLog().contains(
        "1 records are still being written to. Left for later, so they are not recognised from half a file"));
    QCOMPARE(log.count("[organise] 1 records have damaged files (untouched for over a week): recognised from what "
                       "can be read"),
             1);
    QVERIFY(LibrarianRig::cell("SELECT not_all_here FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Holed")})
            != QStringLiteral("<null>"));

    // Once the copy is done the next identification takes it.
    QVERIFY(age(fresh, 3600));
    // An hour without changes is enough. The held-back count describes the latest run, so it drops
    // to 0 instead of adding up.
    identify();
    QCOMPARE(m_rig.library().heldBackCount(), 0);
    QCOMPARE(LibrarianRig::cell("SELECT mbid FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Fresh")}),
             test::fixtureMbid(19));
}

// The batch size is 25, so the first two rows sit on either side of that edge: a full batch, and
// one record spilling into a second.
void TestIdentify::batchesLimitAndStop_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("answered");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("25 make one batch") << 25 << 0 << false << 25 << QStringList{};
    QTest::newRow("26 make two") << 26 << 0 << false << 26 << QStringList{};
    // 30 - 10 = 20 records remain, and that number appears both in the opening note and in the
    // closing one.
    QTest::newRow("a limit of 10 of 30")
        << 30 << 10 << false << 10
        << QStringList{"Working out which records these are: 10 of them, against the copy on this machine · 20 more after these",
                       "20 albums still to go"};
    // One record is still answered although the stop came first, which leaves 30 - 1 = 29.
    QTest::newRow("stopped: the record asked is written, no further batch")
        << 30 << 0 << true << 1 << QStringList{"29 albums still to go"};
}

// The names match no release, and a "not found" answer also sets mb_status, so counting statuses
// counts the records that were asked.
void TestIdentify::batchesLimitAndStop()
{
    QFETCH(int, records);
    QFETCH(int, limit);
    QFETCH(bool, stop);
    QFETCH(int, answered);
    QFETCH(QStringList, notes);
    for (int i = 0; i < records; ++i)
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(QStringLiteral("R%1").arg(i)), QStringLiteral("Nothing %1").arg(i),
                                "Nobody", tracks(3), QString()) > 0);
    // Asked for before the run starts, so the point where it stops does not depend on timing.
    if (stop)
        m_rig.library().stopForNow();
    identify({}, limit);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE mb_status IS NOT NULL"),
             QString::number(answered));
    for (const QString &note : notes)
        QVERIFY2(m_rig.library().organiseLog().contains(note), qPrintable(m_rig.library().organiseLog().join('\n')));
    // The newest records come first.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE dir=?",
                                {LibrarianRig::dir(QStringLiteral("R%1").arg(records - 1))}),
             QStringLiteral("1"));
}

// Newest first, R29 to R5 fill the first batch and R4 to R0 the second. The trigger refuses R0
// alone, yet the answers of R1 to R4 must go with it, because a batch is saved whole or not at
// all.
void TestIdentify::rolledBackBatchCountsForNothing()
{
    for (int i = 0; i < 30; ++i)
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(QStringLiteral("R%1").arg(i)), QStringLiteral("Nothing %1").arg(i),
                                "Nobody", tracks(3), QString()) > 0);
    // The oldest record is in the second batch, and its answer cannot be written: that batch rolls back.
    test::lib::run("CREATE TRIGGER refuse_r0 BEFORE INSERT ON enrich_album WHEN NEW.dir='@1/R0' "
                   "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    test::LogCollector log;
    identify();
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE mb_status IS NOT NULL"), QStringLiteral("25"));
    QCOMPARE(log.count("[identify] a batch was NOT saved — rolled back; asked again next pass"), 1);
    const QStringList notes = m_rig.library().organiseLog();
    const QStringList summary = notes.filter(QStringLiteral("Recognised "));
    QCOMPARE(summary.size(), 1);
    // The totals cover saved answers only: 25, not the 30 that were asked.
    QVERIFY2(summary.first().startsWith("Recognised 0 of 25 · 0 uncertain · 25 could not be found · "),
             qPrintable(summary.first()));
    // The five lost records are reported separately and also stay in the count of albums still to
    // go.
    QVERIFY2(notes.contains("The answers for 5 records could not be saved, so they are asked again next time."),
             qPrintable(notes.join('\n')));
    QVERIFY2(notes.contains("5 albums still to go"), qPrintable(notes.join('\n')));
    test::lib::run("DROP TRIGGER refuse_r0");
}

// Track lists that cannot be read make the lengths search answer nothing, as for a record the file
// does not know: the run stops using the file and says so, and no record is kept as not found.
void TestIdentify::damagedPagesStopTheRun()
{
    // A separate file, so the album database shared by the other tests stays intact. Leftover -wal
    // and -shm files go too, since SQLite could otherwise apply an old log to the new database.
    const QString damaged = QFileInfo(m_rig.albumDatabasePath()).absolutePath() + QStringLiteral("/damaged.db");
    for (const QString &suffix : {"", "-wal", "-shm"})
        QFile::remove(damaged + suffix);
    // Large enough for its track lists to fill several pages, with the indexes a run builds first.
    QVERIFY(test::makeAlbumDb(damaged, 400));
    {
        // The indexes are built while the track lists can still be read, and the block closes this
        // matcher before the pages are damaged.
        mb::Matcher builder(damaged);
        QString error;
        QVERIFY2(builder.buildLookupIndexes(&error), qPrintable(error));
        QVERIFY2(builder.buildLengthsIndex({}, {}, &error), qPrintable(error));
    }
    QVERIFY(test::damageTablePages(damaged, QStringLiteral("tracklist"), true));
    // Makes the damaged file the current one, so that the run has something to withdraw; the check
    // near the end expects an empty path.
    mb::noteCurrentDatabasePath(damaged);
    mb::Matcher matcher(damaged);
    // Opening still succeeds, so the damage comes to light only when a search reads the track
    // lists.
    QVERIFY(matcher.isOpen());

    // Records known by their lengths alone.
    const QList<int> seconds{201, 245, 187, 312, 263, 229};
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_rig.addRecord(LibrarianRig::dir(QStringLiteral("L%1").arg(i)), QStringLiteral("Unknown %1").arg(i), "",
                                tracks(6, seconds), QString()) > 0);
    // Set up before the run so that the signal cannot be missed. It must come once for the run,
    // not once for each of the three records.
    QSignalSpy told(&m_rig.library(), &Library::albumDatabaseDamaged);
    QSqlDatabase gui = db();
    Librarian::of(m_rig.library()).identify(gui, matcher, {}, 0);
    QTRY_COMPARE(told.size(), 1);
    QVERIFY2(m_rig.library().prepProblem().startsWith("The album database on this computer is damaged ("),
             qPrintable(m_rig.library().prepProblem()));
    // A stored MB_NOMATCH would count as an answer, and later runs would leave the record alone
    // even with a sound database.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE mb_status='MB_NOMATCH'"), QStringLiteral("0"));
    QCOMPARE(mb::currentDatabasePath(), QString());
    // The path is shared by the whole process, so the rig's database is put back for whatever runs
    // next.
    mb::noteCurrentDatabasePath(m_rig.albumDatabasePath());
}

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the class.
VELMORA_TEST_MAIN(TestIdentify)
#include "tst_identifyrecords.moc"
