// The start-up tidy of the records folder: the old database adopted under its stamped name, files
// that are neither current nor being fetched removed, the lock of another running copy respected,
// and a process killed at every step of an adoption leaving the old database or the new one current.
#include "albumdbfixture.h"
#include "common/settings.h"
#include "records/albumdbchecks.h"
#include "records/currentdatabase.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/recordstidy.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

#include <csignal>

using namespace velmora;

namespace {

// The file names carry the first twelve characters of this fourteen-character epoch, then the data
// version: 00aa11bb22cc33 at version 7 gives records-00aa11bb22cc-v7.db. A change to one constant
// has to be carried into the other and into the names spelled out in the tests.
const QString epoch = QStringLiteral("00aa11bb22cc33");
const QString oldName = QStringLiteral("records-00aa11bb22cc-v7.db");

// WriteOnly truncates, so a file already there is replaced whole. The parent folder must exist, or
// the open fails and this returns false. Empty bytes make an empty file and still return true,
// because 0 == 0.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both read as an empty array, so a caller that needs to tell them
// apart must also check that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds the option list makeAlbumDb takes for the stamps to put in the database. The defaults,
// schema 11 and the shared epoch, give a database the tidy accepts; the tests for other kinds
// override one of them.
QStringList dbArgs(const QString &distill, qint64 version, int schema = 11, const QString &idEpoch = epoch)
{
    return {"--distill", distill, "--data-version", QString::number(version), "--id-epoch", idEpoch, "--schema",
            QString::number(schema)};
}

// A row that lives only in the write-ahead journal: the process writing it ends without closing,
// so SQLite never folds the journal back. Losing the journal loses the row.
bool addJournalOnlyRow(const QString &path)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    // Automatic checkpoints are switched off and os._exit skips the interpreter's cleanup. An
    // ordinary close of the last connection would copy the journal into the database and delete
    // it, and the row would no longer prove that the journal was carried along.
    python.start("/usr/bin/python3",
                 {"-c", "import os, sqlite3, sys\n"
                        "c = sqlite3.connect(sys.argv[1])\n"
                        "c.execute('pragma journal_mode=wal')\n"
                        "c.execute('pragma wal_autocheckpoint=0')\n"
                        "c.execute(\"insert into meta(key, value) values('journal_only', 'kept')\")\n"
                        "c.commit()\n"
                        "os._exit(0)\n",
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAll();
        return false;
    }
    // Both side files must really be there, or the tests that move or remove them would pass
    // without testing anything.
    return QFileInfo(path + "-wal").size() > 0 && QFileInfo::exists(path + "-shm");
}

// The old place with a usable database whose newest row is in its journal.
bool makeOldDatabase(int schema = 11, const QString &idEpoch = epoch)
{
    // The chain stops at the first failure: the folder, then the database in it, then the journal
    // row, which needs the meta table the second step made.
    const QString old = mb::oldDatabasePath();
    return QDir().mkpath(QFileInfo(old).absolutePath())
           && test::makeAlbumDb(old, 0, dbArgs("2024-06-01", 7, schema, idEpoch)) && addJournalOnlyRow(old);
}

QString journalOnlyValue(const QString &path)
{
    // Stays empty when the file cannot be opened, the query fails or the row is missing, so
    // comparing it with "kept" covers all three.
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journal-peek");
        db.setDatabaseName(path);
        // Read-only, so that peeking neither creates a missing file nor changes the database under
        // test.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("select value from meta where key = 'journal_only'") && q.next())
                value = q.value(0).toString();
        }
        db.close();
    }
    // The connection may be removed only once the handle and the query are gone, which is what the
    // inner block is for. Otherwise Qt warns that the connection is still in use, and the fixed
    // name could not be reused cleanly by the next call.
    QSqlDatabase::removeDatabase("journal-peek");
    return value;
}

QString recordsPath(const QString &name)
{
    return mb::recordsDir() + QLatin1Char('/') + name;
}

// Makes a database straight in the records folder and returns its path, or an empty string if a
// step failed, which callers must check. With mark false no .ok file is written, as for a database
// whose adoption was cut short. The name is taken as given: nothing here makes it agree with the
// version in the stamps.
QString addRecordsDb(const QString &name, const QString &distill, qint64 version, int schema = 11, bool mark = true)
{
    const QString path = recordsPath(name);
    if (!QDir().mkpath(mb::recordsDir()) || !test::makeAlbumDb(path, 0, dbArgs(distill, version, schema)))
        return {};
    if (mark) {
        const mb::DatabaseStamps stamps = mb::readDatabaseStamps(path);
        mb::OkMark m;
        m.schema = schema;
        m.distill = distill;
        m.dataVersion = version;
        m.idEpoch = epoch;
        // Sixty-four characters, the length of a SHA-256 in hex, but not the digest of this file.
        // It makes the mark look like that of a database that came with a known hash, unlike an
        // adopted one, whose hash is empty.
        m.plainSha256 = QString(64, QLatin1Char('e'));
        if (!mb::writeOkMark(path, m))
            return {};
    }
    return path;
}

// Overwrites a run of pages in the middle of the file, past the pages that hold its stamps.
bool flipBody(const QString &path)
{
    QFile file(path);
    // Eight pages of 4096 bytes are the least that leaves room for four pages from the middle on.
    // A smaller file is refused, so the test stops rather than going on with an undamaged file.
    if (!file.open(QIODevice::ReadWrite) || file.size() < 8 * 4096)
        return false;
    // Rounds the middle down to a page boundary. A file of 100000 bytes gives 50000 / 4096 = 12,
    // so pages 12 to 15 are flipped, from byte 49152. At the minimum of 32768 bytes it starts at
    // 16384 and ends exactly at the end of the file.
    const qint64 from = (file.size() / 2) / 4096 * 4096;
    file.seek(from);
    QByteArray bytes = file.read(4 * 4096);
    // Inverting the bits changes each byte whatever it held; writing zeros could leave an already
    // empty page as it was.
    for (char &byte : bytes)
        byte = char(~byte);
    // The read moved the position on by four pages, so it has to go back for the flipped bytes to
    // land where they came from.
    file.seek(from);
    return file.write(bytes) == bytes.size();
}

QStringList filesIn(const QString &folder)
{
    // Hidden is needed for .lock and the .adopting- markers, and System for links that point
    // nowhere. Sorting by name lets the tests compare the result with a fixed list.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return names;
}

// The child side of the kill test: runs one adoption and kills itself at the named step.
QByteArray killAt;

// Installed through setRecordsStepTest and called with the name of each step reached. SIGKILL
// cannot be caught, so no destructor runs and no buffer is flushed: the disk stays as the step
// left it.
void killHere(const char *step)
{
    if (killAt == step)
        std::raise(SIGKILL);
}

int runChild()
{
    // The parent hands over its own data folder, so the child works on the files the test has just
    // laid out and the parent can inspect them afterwards.
    mb::setDataDir(qEnvironmentVariable("VELMORA_KILL_DATA"));
    killAt = qgetenv("VELMORA_KILL_AT");
    mb::setRecordsStepTest(&killHere);
    const QString prepared = qEnvironmentVariable("VELMORA_KILL_PREPARED");
    // Without a prepared path the child runs the tidy, which adopts the database at the old place;
    // with one it makes that database current directly. The two routes pass through different step
    // names.
    if (prepared.isEmpty())
        mb::tidyRecordsFolder(1000, {});
    else
        mb::adoptPreparedDatabase(prepared, QString(64, QLatin1Char('f')));
    return 3; // the named step was never reached
}

// Runs the adoption in a child process of this program that kills itself at the step; true when it
// was killed there rather than running to the end.
bool killedAt(const QByteArray &step, const QString &prepared)
{
    // The child is this same executable, started without arguments. main() sees VELMORA_KILL_AT in
    // the environment and goes to runChild() instead of the tests.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_KILL_DATA", mb::dataDir());
    env.insert("VELMORA_KILL_AT", QString::fromLatin1(step));
    if (!prepared.isEmpty())
        env.insert("VELMORA_KILL_PREPARED", prepared);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Death by signal is reported as CrashExit. A child that never reaches the step returns 3,
    // which is a normal exit, so a misspelled or dropped step name fails the test instead of
    // passing unnoticed. Running past 60 seconds also counts as false.
    return child.waitForFinished(60000) && child.exitStatus() == QProcess::CrashExit;
}

} // namespace

// Each test lays out files under a fresh data folder, runs tidyRecordsFolder and compares three
// things: the lines it reports, the path it names as current and what is left on disk. The lines
// are compared as text, so a change of wording in the tidy has to be made here too.
class TestRecordsTidy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void oldDatabaseAdopted();
    void oldDatabaseOfAnotherKind_data();
    void oldDatabaseOfAnotherKind();
    void oldCopyOfAMarkedDatabaseRemoved();
    void onlyWhatDoesNotBelongIsRemoved();
    void withoutCurrentAnOlderKindStays();
    void leftoversRemovedWorkFilesKept();
    void interruptedAdoptionMarked();
    void linksRemovedNeverWhatTheyPointAt();
    void anotherCopyHoldsTheFolder();
    void killedAtEveryStep_data();
    void killedAtEveryStep();
    void journalPutBackWhenTheAdoptionCannotGoOn();
    void newerDatabaseThatCannotBeUsedKeepsTheGoodOne_data();
    void newerDatabaseThatCannotBeUsedKeepsTheGoodOne();
    void soundDatabaseWithADamagedMarkIsMarkedAgain_data();
    void soundDatabaseWithADamagedMarkIsMarkedAgain();
    void soundDatabaseWhoseMarkCannotBeWrittenIsKept();
    void databaseFoundDamagedInUseIsSetAside();

private:
    // Owns the folder of the running test. Replacing it deletes the previous one with all its
    // files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and again before each row of a data-driven one, so
// rows do not see one another's files.
void TestRecordsTidy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The folder is a level below the temporary one, which leaves room beside it for files that
    // must lie outside the data folder, such as the link targets.
    mb::setDataDir(m_dir->path() + QStringLiteral("/velmora"));
}

void TestRecordsTidy::oldDatabaseAdopted()
{
    QVERIFY(makeOldDatabase());
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    const QString adopted = recordsPath(oldName);
    QCOMPARE(report.lines, QStringList{"adopted the old album database → " + oldName});
    QCOMPARE(report.currentPath, adopted);
    QCOMPARE(mb::currentDatabasePath(), adopted);
    // The pointer holds the bare file name and a newline, not a path.
    QCOMPARE(readAll(mb::currentPointerPath()), (oldName + "\n").toUtf8());
    mb::OkMark mark;
    QVERIFY(mb::readOkMark(adopted, &mark));
    QVERIFY(mark.adopted);
    // An adopted database gets a mark straight away, but one that says adopted, not checked and
    // without a hash. Together these leave it usable and still awaiting its check.
    QVERIFY(!mark.checked);
    QVERIFY(mark.plainSha256.isEmpty());
    QVERIFY(mb::isAwaitingCheck(adopted));
    // The row was in the journal alone, so finding it under the new name shows that the -wal file
    // came along with the database.
    QCOMPARE(journalOnlyValue(adopted), QStringLiteral("kept"));
    // The whole folder of the old place goes, not just the database in it.
    QVERIFY(!QFileInfo::exists(QFileInfo(mb::oldDatabasePath()).absolutePath()));
    QVERIFY(!QFileInfo::exists(mb::adoptingMarkerPath(oldName)));

    // The next start finds everything in order and says nothing.
    const mb::TidyReport again = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(again.lines, QStringList());
    QCOMPARE(again.currentPath, adopted);
}

void TestRecordsTidy::oldDatabaseOfAnotherKind_data()
{
    QTest::addColumn<int>("schema");
    QTest::addColumn<QString>("idEpoch");
    QTest::addColumn<QString>("line");

    // Each row spoils one thing the tidy requires: here the schema is 10 instead of 11, and in the
    // next row the epoch is empty, which the message shows as "none".
    QTest::newRow("older schema") << 10 << epoch
                                  << "the old album database is not one this version reads (schema 10, epoch "
                                     "00aa11bb22cc, version 7) — not adopted";
    QTest::newRow("empty epoch") << 11 << QString()
                                 << "the old album database is not one this version reads (schema 11, epoch none, "
                                    "version 7) — not adopted";
}

void TestRecordsTidy::oldDatabaseOfAnotherKind()
{
    QFETCH(int, schema);
    QFETCH(QString, idEpoch);
    QFETCH(QString, line);

    QVERIFY(makeOldDatabase(schema, idEpoch));
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.lines, QStringList{line});
    QCOMPARE(report.currentPath, QString());
    QVERIFY(QFileInfo::exists(mb::oldDatabasePath()));
    // A refused database keeps its journal beside it, so nothing it held is lost.
    QCOMPARE(journalOnlyValue(mb::oldDatabasePath()), QStringLiteral("kept"));
    // Schema 10 counts as an older database. An empty epoch at schema 11 does not, though neither
    // is adopted.
    QCOMPARE(mb::olderDatabasePresent(), schema == 10);
    // Taking the lock creates .lock; a refusal leaves nothing else behind, neither a marker nor a
    // pointer.
    QCOMPARE(filesIn(mb::recordsDir()), QStringList{".lock"});
}

void TestRecordsTidy::oldCopyOfAMarkedDatabaseRemoved()
{
    QVERIFY(makeOldDatabase());
    // Has the same name and stamps as the old database and a mark as well, so the tidy has nothing
    // to adopt and can drop the old copy.
    const QString copy = addRecordsDb(oldName, "2024-06-01", 7);
    QVERIFY(!copy.isEmpty());
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.lines, QStringList{"the old album database is already here as " + oldName
                                       + " — the old copy removed"});
    QCOMPARE(report.currentPath, copy);
    // A journal left without its database would be an orphan at the old place, so the side files
    // must go too.
    for (const char *ending : {"", "-wal", "-shm"})
        QVERIFY(!QFileInfo::exists(mb::oldDatabasePath() + ending));
}

void TestRecordsTidy::onlyWhatDoesNotBelongIsRemoved()
{
    const QString current = addRecordsDb("records-00aa11bb22cc-v9.db", "2026-02", 9);
    const QString older = addRecordsDb("records-00aa11bb22cc-v8.db", "2026-01", 8);
    // Unmarked and newer than the current one, as a database still being prepared would be. What
    // protects it is its name, passed as the second argument of the tidy.
    const QString keep = addRecordsDb("records-00aa11bb22cc-v10.db", "2026-03", 10, 11, false);
    QVERIFY(!current.isEmpty() && !older.isEmpty() && !keep.isEmpty());
    QVERIFY(mb::writeCurrentPointer(current));
    // The same four side files are put beside both databases: those of v8 must go with it, those
    // of v9 must stay.
    for (const char *ending : {"-wal", "-shm", ".bag-tmp", ".bag-tmp-journal"}) {
        QVERIFY(writeText(older + ending, "x"));
        QVERIFY(writeText(current + ending, "x"));
    }

    const mb::TidyReport report = mb::tidyRecordsFolder(5000, QFileInfo(keep).fileName());
    // One line for the database; its mark and side files go without lines of their own.
    QCOMPARE(report.lines, QStringList{"removed records-00aa11bb22cc-v8.db (not the current album database)"});
    QCOMPARE(report.currentPath, current);
    QCOMPARE(filesIn(mb::recordsDir()),
             (QStringList{".lock", "current", "records-00aa11bb22cc-v10.db", "records-00aa11bb22cc-v9.db",
                          "records-00aa11bb22cc-v9.db-shm", "records-00aa11bb22cc-v9.db-wal",
                          "records-00aa11bb22cc-v9.db.bag-tmp", "records-00aa11bb22cc-v9.db.bag-tmp-journal",
                          "records-00aa11bb22cc-v9.ok"}));
}

void TestRecordsTidy::withoutCurrentAnOlderKindStays()
{
    const QString older = addRecordsDb("records-00aa11bb22cc-v8.db", "2026-01", 8, 10);
    const QString unmarked = addRecordsDb("records-00aa11bb22cc-v9.db", "2026-02", 9, 11, false);
    QVERIFY(!older.isEmpty() && !unmarked.isEmpty());
    // Its own stamps do not name it, so nothing vouches for it.
    QVERIFY(test::alterAlbumDb(unmarked, {"update meta set value = '19' where key = 'data_version'"}));
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.currentPath, QString());
    QCOMPARE(report.lines, QStringList{"removed records-00aa11bb22cc-v9.db (not the current album database)"});
    // The schema 10 database cannot be current, but with nothing to replace it, it stays, and so
    // does its mark.
    QVERIFY(QFileInfo::exists(older));
    QVERIFY(QFileInfo::exists(mb::okMarkPath(older)));
    QVERIFY(mb::olderDatabasePresent());
}

void TestRecordsTidy::leftoversRemovedWorkFilesKept()
{
    const QString current = addRecordsDb("records-00aa11bb22cc-v9.db", "2026-02", 9);
    QVERIFY(!current.isEmpty());
    // Each of these has lost its purpose: a mark and an adoption marker whose databases are not
    // there, and two .new files, the names used while a mark or the pointer is being replaced.
    const QStringList leftovers{"records-00aa11bb22cc-v3.ok", "records-00aa11bb22cc-v9.ok.new", "current.new",
                                ".adopting-records-00aa11bb22cc-v4.db"};
    // Partial downloads and their .whose files stay, and so does the adoption marker of v9, whose
    // database exists. notes.txt has none of the names the tidy deals in, so it is left alone.
    const QStringList kept{"download.zst.part", "download.zst.part.whose", "download.db.part",
                           "download.db.part.whose", ".adopting-records-00aa11bb22cc-v9.db", "notes.txt"};
    for (const QString &name : leftovers + kept)
        QVERIFY(writeText(recordsPath(name), "x"));
    // The old place still holds work files of an earlier version and nothing else.
    QVERIFY(QDir().mkpath(QFileInfo(mb::oldDatabasePath()).absolutePath()));
    QVERIFY(writeText(mb::oldDatabasePath() + ".zst.part", "x"));

    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.currentPath, current);
    // The leftovers in the records folder go silently; only the clearing of the old place is
    // reported.
    QCOMPARE(report.lines, QStringList{"removed what was left at the old place"});
    for (const QString &name : leftovers)
        QVERIFY2(!QFileInfo::exists(recordsPath(name)), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(QFileInfo::exists(recordsPath(name)), qPrintable(name));
    QVERIFY(QFileInfo::exists(mb::okMarkPath(current)));
    QVERIFY(!QFileInfo::exists(QFileInfo(mb::oldDatabasePath()).absolutePath()));
}

void TestRecordsTidy::interruptedAdoptionMarked()
{
    // Moved into place, then killed before the mark: the marker says it was an adoption.
    const QString moved = addRecordsDb(oldName, "2024-06-01", 7, 11, false);
    QVERIFY(!moved.isEmpty());
    // The marker is empty: its being there under this name is what counts.
    QVERIFY(writeText(mb::adoptingMarkerPath(oldName), ""));
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.lines, QStringList{oldName + " was complete but unmarked (interrupted) — marked"});
    QCOMPARE(report.currentPath, moved);
    // Because the marker showed an adoption, the new mark says the database still awaits its
    // check, just as an uninterrupted adoption would have left it.
    QVERIFY(mb::isAwaitingCheck(moved));
    QVERIFY(!QFileInfo::exists(mb::adoptingMarkerPath(oldName)));
    QCOMPARE(readAll(mb::currentPointerPath()), (oldName + "\n").toUtf8());
}

void TestRecordsTidy::linksRemovedNeverWhatTheyPointAt()
{
    const QString current = addRecordsDb("records-00aa11bb22cc-v9.db", "2026-02", 9);
    QVERIFY(!current.isEmpty());
    const QString precious = m_dir->path() + "/elsewhere/precious.db";
    QVERIFY(QDir().mkpath(QFileInfo(precious).absolutePath()));
    QVERIFY(test::makeAlbumDb(precious, 0, dbArgs("2026-01", 5)));
    QVERIFY(writeText(m_dir->path() + "/elsewhere/precious.ok", "{}"));
    const QByteArray before = readAll(precious);
    QVERIFY(QFile::link(precious, recordsPath("records-00aa11bb22cc-v5.db")));
    QVERIFY(QFile::link(m_dir->path() + "/elsewhere/precious.ok", recordsPath("records-00aa11bb22cc-v5.ok")));
    // Points at a file that was never made, so that a dangling link is covered too.
    QVERIFY(QFile::link(m_dir->path() + "/gone.db", recordsPath("records-00aa11bb22cc-v6.db")));

    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.currentPath, current);
    // Three links but two lines: the linked .ok goes with its database. The order of the lines is
    // not assumed.
    QCOMPARE(report.lines.size(), 2);
    QVERIFY(report.lines.contains("removed records-00aa11bb22cc-v5.db (not the current album database)"));
    QVERIFY(report.lines.contains("removed records-00aa11bb22cc-v6.db (not the current album database)"));
    for (const char *name : {"records-00aa11bb22cc-v5.db", "records-00aa11bb22cc-v5.ok", "records-00aa11bb22cc-v6.db"})
        QVERIFY2(!QFileInfo(recordsPath(name)).isSymLink(), name);
    QCOMPARE(readAll(precious), before);
    QVERIFY(QFileInfo::exists(m_dir->path() + "/elsewhere/precious.ok"));
}

void TestRecordsTidy::anotherCopyHoldsTheFolder()
{
    QVERIFY(makeOldDatabase());
    const QString stray = addRecordsDb("records-00aa11bb22cc-v8.db", "2026-01", 8, 11, false);
    QVERIFY(!stray.isEmpty());
    QVERIFY(writeText(mb::currentPointerPath() + ".new", "x"));

    QProcess holder;
    // -n makes flock give up at once if the lock is taken, and -o keeps the lock out of the shell
    // it starts. The shell prints "held" once the lock is taken, then waits on its input, so the
    // lock lasts until the test closes that channel.
    holder.start("/usr/bin/flock", {"-n", "-o", mb::recordsDir() + "/.lock", "-c", "echo held; read line"});
    QVERIFY(holder.waitForStarted(10000));
    // The tidy must not start before this output arrives, or it could take the lock first.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));
    // Taken after flock has run, since flock may be what creates .lock.
    const QStringList before = filesIn(mb::recordsDir());

    // The wait is kept short because the lock is not let go until after this call.
    const mb::TidyReport report = mb::tidyRecordsFolder(300, {});
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(report.lines,
             QStringList{"another Velmora holds the album database — adoption and cleaning skipped"});
    // Nothing adopted or removed, and the old file still answers as the current database.
    QCOMPARE(report.currentPath, mb::oldDatabasePath());
    QCOMPARE(filesIn(mb::recordsDir()), before);
    QVERIFY(QFileInfo::exists(mb::oldDatabasePath() + "-wal"));

    // A lock that cannot be taken at all says why.
    QVERIFY(QDir(mb::recordsDir()).removeRecursively());
    // With a plain file where the folder should be, .lock cannot be opened. The reason in brackets
    // comes from the system, so only the text around it is compared.
    QVERIFY(writeText(mb::recordsDir(), "not a folder"));
    const mb::TidyReport failed = mb::tidyRecordsFolder(300, {});
    QCOMPARE(failed.lines.size(), 1);
    QVERIFY2(failed.lines.first().startsWith("the album database folder cannot be locked (")
                 && failed.lines.first().endsWith(") — adoption and cleaning skipped"),
             qPrintable(failed.lines.first()));
    QVERIFY(QFileInfo::exists(mb::oldDatabasePath()));
}

void TestRecordsTidy::killedAtEveryStep_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::addColumn<bool>("prepared");

    // The names must match those the records code passes to the step hook. False sends the child
    // through the tidy, true through adoptPreparedDatabase.
    for (const char *step : {"old-marker", "old-wal-moved", "old-shm-moved", "old-moved", "old-synced", "old-marked",
                             "old-marker-removed", "old-pointed"})
        QTest::newRow(step) << QByteArray(step) << false;
    for (const char *step : {"prepared-synced", "prepared-marked", "prepared-pointed"})
        QTest::newRow(step) << QByteArray(step) << true;
}

void TestRecordsTidy::killedAtEveryStep()
{
    QFETCH(QByteArray, step);
    QFETCH(bool, prepared);

    QString before; // the database current before the adoption
    QString after;  // the one the adoption makes current
    QString keep;
    if (prepared) {
        before = addRecordsDb("records-00aa11bb22cc-v7.db", "2026-01", 7);
        QVERIFY(!before.isEmpty());
        // The journal row goes into the older database alone. If recovery returns to it, the row
        // must still be readable.
        QVERIFY(addJournalOnlyRow(before));
        QVERIFY(mb::writeCurrentPointer(before));
        after = addRecordsDb("records-00aa11bb22cc-v8.db", "2026-02", 8, 11, false);
        QVERIFY(!after.isEmpty());
        // Killed before its mark is written, the prepared database is unmarked and not current.
        // Passing its name keeps the next tidy from clearing it away.
        keep = QFileInfo(after).fileName();
    } else {
        QVERIFY(makeOldDatabase());
        before = mb::oldDatabasePath();
        after = recordsPath(oldName);
        QVERIFY(QDir().mkpath(mb::recordsDir()));
    }

    QVERIFY(killedAt(step, prepared ? after : QString()));

    // Whatever the kill left, one whole copy of the database is on disk.
    QVERIFY(QFileInfo::exists(before) || QFileInfo::exists(after));

    // The next start recovers: the old database or the new one is current, never none.
    mb::resetCurrentDatabaseCache();
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, keep);
    QVERIFY2(report.currentPath == before || report.currentPath == after,
             qPrintable(report.currentPath + " | " + report.lines.join(" | ")));
    QCOMPARE(mb::currentDatabasePath(), report.currentPath);
    const mb::DatabaseStamps stamps = mb::readDatabaseStamps(report.currentPath);
    QVERIFY(mb::stampsUsable(stamps));
    // The prepared database never had the journal row, so the row is expected unless recovery
    // ended on that one.
    if (!prepared || report.currentPath == before)
        QCOMPARE(journalOnlyValue(report.currentPath), QStringLiteral("kept"));
    if (!prepared) {
        // The old database is always adopted by the end of the next start.
        QCOMPARE(report.currentPath, after);
        QVERIFY(mb::readOkMark(after));
    }
    // Steady from then on: a third start changes nothing.
    const mb::TidyReport third = mb::tidyRecordsFolder(5000, keep);
    QCOMPARE(third.currentPath, report.currentPath);
    QCOMPARE(third.lines, QStringList());
}

void TestRecordsTidy::journalPutBackWhenTheAdoptionCannotGoOn()
{
    QVERIFY(makeOldDatabase());
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    QVERIFY(killedAt("old-wal-moved", {}));
    // The state wanted here: the journal has already moved to the records folder while the
    // database is still at the old place.
    QVERIFY(!QFileInfo::exists(mb::oldDatabasePath() + "-wal"));

    // A folder where the adoption marker goes: the adoption cannot start, the old file is used in
    // place, and it must have its journal back to be whole.
    QVERIFY(QFile::remove(mb::adoptingMarkerPath(oldName)));
    // A file cannot be written over a folder of the same name, so the adoption fails at its first
    // step.
    QVERIFY(QDir().mkpath(mb::adoptingMarkerPath(oldName)));
    mb::resetCurrentDatabaseCache();
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.lines.size(), 2);
    QCOMPARE(report.lines.at(0), "an interrupted adoption: the journal was put back beside the old database");
    QVERIFY2(report.lines.at(1).startsWith("the old album database could not be adopted (")
                 && report.lines.at(1).endsWith(") — used where it is"),
             qPrintable(report.lines.at(1)));
    QCOMPARE(report.currentPath, mb::oldDatabasePath());
    QCOMPARE(journalOnlyValue(mb::oldDatabasePath()), QStringLiteral("kept"));
    // The journal was moved back rather than copied, so no stray -wal stays under the new name.
    QVERIFY(!QFileInfo::exists(recordsPath(oldName + "-wal")));
}

void TestRecordsTidy::newerDatabaseThatCannotBeUsedKeepsTheGoodOne_data()
{
    QTest::addColumn<QStringList>("statements"); // empty: the body's bytes are flipped instead

    // An empty list makes the test call flipBody. The other rows run their SQL on a database whose
    // pages stay sound.
    QTest::newRow("bit flips in the body") << QStringList();
    QTest::newRow("release dropped") << QStringList{"drop table release"};
    QTest::newRow("tracklist dropped") << QStringList{"drop table tracklist"};
    QTest::newRow("release of two columns")
        << QStringList{"drop table release", "create table release(id integer primary key, gid blob)"};
    QStringList metaOnly;
    // Takes away the tables listed and leaves meta, so the stamps still read correctly. "if
    // exists" lets the list name a table the fixture did not create.
    for (const char *table : {"release", "tracklist", "album", "discid", "catno", "label", "rel_label", "artist",
                              "artist_name", "artist_band", "rel_artist", "credit", "role", "photo", "genre",
                              "album_genre", "composition", "composition_parent", "composition_artist", "boxmedium",
                              "format"})
        metaOnly << QStringLiteral("drop table if exists %1").arg(QLatin1String(table));
    QTest::newRow("meta only") << metaOnly;
    // Sound pages, every table, and rows that identify nothing.
    QTest::newRow("identifiers of the wrong length") << QStringList{"update release set gid = substr(gid, 1, 8)"};
    QTest::newRow("identifiers stored as text") << QStringList{"update release set gid = hex(gid)"};
    QTest::newRow("no names") << QStringList{"update release set artist = NULL, title = NULL"};
    // Random blobs of 16 bytes: neither cut short nor turned into text as in the rows above, just
    // unrelated to what was there before.
    QTest::newRow("identifiers the older one never had") << QStringList{"update release set gid = randomblob(16)"};
}

void TestRecordsTidy::newerDatabaseThatCannotBeUsedKeepsTheGoodOne()
{
    QFETCH(QStringList, statements);

    const QString good = addRecordsDb("records-00aa11bb22cc-v7.db", "2026-01", 7);
    QVERIFY(!good.isEmpty());
    const QString newer = recordsPath("records-00aa11bb22cc-v8.db");
    QVERIFY(test::makeAlbumDb(newer, 400, dbArgs("2026-02", 8)));
    if (statements.isEmpty())
        QVERIFY(flipBody(newer));
    else
        QVERIFY(test::alterAlbumDb(newer, statements));
    // Its mark and its stamps are in order: only opening it shows what it is.
    mb::OkMark mark = mb::markOfStamps(mb::readDatabaseStamps(newer));
    mark.plainSha256 = QString(64, QLatin1Char('e'));
    QVERIFY(mb::writeOkMark(newer, mark));
    // Guards the point of the test: this cheaper check accepts the damaged file, so the tidy has
    // to look deeper to refuse it.
    QVERIFY(mb::isUsableDatabase(newer));
    QVERIFY(mb::writeCurrentPointer(newer));
    // Kept to show that falling back to the older database does not rewrite it.
    const QByteArray goodBytes = readAll(good);

    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.currentPath, good);
    QCOMPARE(mb::currentDatabasePath(), good);
    QVERIFY2(!report.lines.filter("records-00aa11bb22cc-v8.db is damaged (").isEmpty(),
             qPrintable(report.lines.join(" | ")));
    QVERIFY(report.lines.contains("records-00aa11bb22cc-v7.db is used instead"));
    // The pointer named v8 at the start, so v7 was not the current one. It must not be cleared
    // away before v8 has proved usable.
    QVERIFY(report.lines.filter("removed records-00aa11bb22cc-v7.db").isEmpty());
    QCOMPARE(readAll(good), goodBytes);
    QVERIFY(mb::readOkMark(good));
    QCOMPARE(readAll(mb::currentPointerPath()), QByteArray("records-00aa11bb22cc-v7.db\n"));
    QVERIFY(!QFileInfo::exists(newer));

    // The next start keeps the good one, and the set-aside copy goes.
    mb::resetCurrentDatabaseCache();
    const mb::TidyReport next = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(next.currentPath, good);
    QCOMPARE(next.lines, QStringList());
    // The exact list shows that the damaged file is gone under its set-aside name too, along with
    // the mark of v8.
    QCOMPARE(filesIn(mb::recordsDir()),
             (QStringList{".lock", "current", "records-00aa11bb22cc-v7.db", "records-00aa11bb22cc-v7.ok"}));
}

void TestRecordsTidy::soundDatabaseWithADamagedMarkIsMarkedAgain_data()
{
    QTest::addColumn<QByteArray>("markBytes"); // empty: no mark at all

    const QString name = QStringLiteral("records-00aa11bb22cc-v7.db");
    QByteArray whole;
    {
        // The mark the database had, as the program writes it.
        QTemporaryDir dir;
        // This folder lasts just for the block. init() sets the data folder again before each row,
        // so no test runs with the one deleted here.
        mb::setDataDir(dir.path());
        QVERIFY(QDir().mkpath(mb::recordsDir()));
        const QString path = mb::recordsDir() + "/" + name;
        // The mark is written beside a one-byte file; only the text of the mark is wanted, so no
        // real database is needed.
        QVERIFY(writeText(path, "x"));
        mb::OkMark mark;
        mark.schema = 11;
        mark.distill = "2026-01";
        mark.dataVersion = 7;
        mark.idEpoch = epoch;
        mark.plainSha256 = QString(64, QLatin1Char('e'));
        QVERIFY(mb::writeOkMark(path, mark));
        whole = readAll(mb::okMarkPath(path));
    }
    QTest::newRow("cut after 50 characters") << whole.left(50);
    // Spaces after the closing brace are still valid JSON, so the size alone makes this mark
    // unreadable.
    QTest::newRow("padded past 65536 bytes") << whole + QByteArray(70000, ' ');
    // Well-formed JSON again, but with an array at the top instead of an object.
    QTest::newRow("wrapped in an array") << "[" + whole + "]";
    // If the mark were ever spelled differently, replace() would change nothing and the mark would
    // still read. The !readOkMark check in the test then fails, so the row cannot pass by
    // accident.
    QTest::newRow("data_version as text") << QByteArray(whole).replace("\"data_version\": 7", "\"data_version\": \"7\"");
    // 1 << 20 adds 1048576 characters to an otherwise valid epoch.
    QTest::newRow("1 MB id_epoch")
        << QByteArray(whole).replace(epoch.toLatin1(), epoch.toLatin1() + QByteArray(1 << 20, 'a'));
    // The next two rows depend on this exact spelling, so it is checked first.
    QVERIFY(whole.contains("\"schema\": 11"));
    // A valid JSON number far beyond the range of an int; the next row has one that is in range
    // but not whole. Neither may be cut down to a usable schema.
    QTest::newRow("schema 1e308") << QByteArray(whole).replace("\"schema\": 11", "\"schema\": 1e308");
    QTest::newRow("schema 11.5") << QByteArray(whole).replace("\"schema\": 11", "\"schema\": 11.5");
    QTest::newRow("removed") << QByteArray();
}

void TestRecordsTidy::soundDatabaseWithADamagedMarkIsMarkedAgain()
{
    QFETCH(QByteArray, markBytes);

    const QString path = addRecordsDb("records-00aa11bb22cc-v7.db", "2026-01", 7);
    QVERIFY(!path.isEmpty());
    QVERIFY(mb::writeCurrentPointer(path));
    if (markBytes.isEmpty())
        QVERIFY(QFile::remove(mb::okMarkPath(path)));
    else
        QVERIFY(writeText(mb::okMarkPath(path), markBytes));
    // Makes sure the damage took effect before the tidy is judged on repairing it.
    QVERIFY(!mb::readOkMark(path));
    const QByteArray before = readAll(path);

    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.currentPath, path);
    QCOMPARE(report.lines, QStringList{"records-00aa11bb22cc-v7.db had no mark that could be read; its own stamps and "
                                       "a quick check are sound — marked again"});
    QCOMPARE(readAll(path), before);
    mb::OkMark mark;
    QVERIFY(mb::readOkMark(path, &mark));
    QCOMPARE(mark.schema, 11);
    QCOMPARE(mark.dataVersion, qint64(7));
    // There is no adoption marker here, so the new mark does not put the database back to awaiting
    // its check.
    QVERIFY(!mb::isAwaitingCheck(path));

    // A damaged file under a damaged mark vouches for nothing and is not marked.
    const QString other = addRecordsDb("records-00aa11bb22cc-v6.db", "2025-12", 6, 11, false);
    QVERIFY(!other.isEmpty());
    // The stamps in meta stay correct and match the name, so it is the missing table that keeps
    // this one from being marked.
    QVERIFY(test::alterAlbumDb(other, {"drop table tracklist"}));
    mb::resetCurrentDatabaseCache();
    const mb::TidyReport next = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(next.currentPath, path);
    QCOMPARE(next.lines, QStringList{"removed records-00aa11bb22cc-v6.db (not the current album database)"});
}

// A mark that cannot be written again (a folder in its place) leaves its sound database where it is.
void TestRecordsTidy::soundDatabaseWhoseMarkCannotBeWrittenIsKept()
{
    const QString path = addRecordsDb("records-00aa11bb22cc-v7.db", "2026-01", 7);
    QVERIFY(!path.isEmpty());
    QVERIFY(mb::writeCurrentPointer(path));
    QVERIFY(QFile::remove(mb::okMarkPath(path)));
    // A folder at the path of the mark makes both reading and writing the mark fail.
    QVERIFY(QDir().mkpath(mb::okMarkPath(path)));
    const QByteArray before = readAll(path);

    // Two starts, because a database left unmarked by the first must not be taken for a stray and
    // removed by the second.
    for (int start = 0; start < 2; ++start) {
        mb::resetCurrentDatabaseCache();
        const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
        QCOMPARE(report.lines.size(), 1);
        QVERIFY2(report.lines.first().startsWith("records-00aa11bb22cc-v7.db had no mark that could be read, and could "
                                                 "not be marked again (")
                     && report.lines.first().endsWith(") — kept, and not used until it can be marked"),
                 qPrintable(report.lines.first()));
        QCOMPARE(readAll(path), before);
    }

    // Once the way is clear, the next start marks it and uses it.
    QVERIFY(QDir().rmdir(mb::okMarkPath(path)));
    mb::resetCurrentDatabaseCache();
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.currentPath, path);
    QVERIFY(mb::readOkMark(path));
}

void TestRecordsTidy::databaseFoundDamagedInUseIsSetAside()
{
    const QString path = recordsPath("records-00aa11bb22cc-v7.db");
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    QVERIFY(test::makeAlbumDb(path, 400, dbArgs("2026-01", 7)));
    mb::OkMark mark = mb::markOfStamps(mb::readDatabaseStamps(path));
    QVERIFY(mb::writeOkMark(path, mark));
    QVERIFY(mb::writeCurrentPointer(path));

    // Noted as damaged while in use, but sound when looked at again: it stays, and the note goes.
    mb::noteDamagedCurrentDatabase(path);
    mb::TidyReport report = mb::tidyRecordsFolder(5000, {});
    QCOMPARE(report.currentPath, path);
    QCOMPARE(report.lines, QStringList());
    QVERIFY(!Settings().contains("mb/damagedCurrent"));

    // Damaged in place: set aside, so that the start fetches a fresh one instead of using it for ever.
    QVERIFY(flipBody(path));
    // The flipped pages leave the mark and stamps intact, so this check still passes and the
    // damage has to be found by a closer look.
    QVERIFY(mb::isUsableDatabase(path));
    mb::noteDamagedCurrentDatabase(path);
    mb::resetCurrentDatabaseCache();
    report = mb::tidyRecordsFolder(5000, {});
    // There is no second database to fall back on, so the result is an empty path rather than the
    // damaged file.
    QCOMPARE(report.currentPath, QString());
    QCOMPARE(mb::currentDatabasePath(), QString());
    QCOMPARE(report.lines.size(), 1);
    QVERIFY2(report.lines.first().startsWith("records-00aa11bb22cc-v7.db is damaged (")
                 && report.lines.first().endsWith(") — set aside"),
             qPrintable(report.lines.first()));
    // The file is renamed with a .damaged ending, not deleted at once.
    QVERIFY(QFileInfo::exists(path + ".damaged"));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!Settings().contains("mb/damagedCurrent"));
}

int main(int argc, char **argv)
{
    // Must come before IsolatedHome: the child has to stay in the surroundings its parent handed
    // down, not set up a home of its own.
    if (qEnvironmentVariableIsSet("VELMORA_KILL_AT")) {
        QCoreApplication app(argc, argv);
        return runChild();
    }
    // Made before the application object and the tests, and destroyed after both, so settings and
    // data paths stay inside it for the whole run.
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    QCoreApplication app(argc, argv);
    TestRecordsTidy tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_recordstidy.moc"
