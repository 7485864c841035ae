// Writing into the records folder: names, durable small files, marks, the pointer, the folder lock
// held by another process, the priority of a job's thread and making a prepared database current.
#include "albumdbfixture.h"
#include "common/settings.h"
#include "records/currentdatabase.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/recordsfolderlock.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace velmora;

namespace {

// Tests the functions that write into the records folder, each test in a fresh temporary data
// folder. Database tests build a real file with makeRecordsDb, pair it with a mark from markFor
// where one is needed, and then check what the library makes of file, mark and pointer together. A
// database counts as current only once its mark exists, so the order of database, mark and pointer
// matters throughout. The lock and priority tests go beyond the folder: they use a second process
// and a thread of their own.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so a missing file fails the comparisons with
// expected bytes instead of stopping the test earlier.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sixteen characters, while a file name carries only the first twelve: this epoch belongs to
// records-0123456789ab-v7.db. Databases and marks keep it whole.
const QString epoch = QStringLiteral("0123456789abcdef");

// Returns the path, or an empty string when the folder or the database could not be made. Nothing
// ties `name` to `version`: the caller must keep them equal, because a mark is refused when its
// version differs from the one in the name.
QString makeRecordsDb(const QString &name, const QString &distill, qint64 version, int schema = 11)
{
    const QString path = mb::recordsDir() + QLatin1Char('/') + name;
    if (!QDir().mkpath(mb::recordsDir())
        || !test::makeAlbumDb(path, 0, {"--distill", distill, "--data-version", QString::number(version), "--id-epoch",
                                        epoch, "--schema", QString::number(schema)}))
        return {};
    return path;
}

// Repeats what makeRecordsDb puts into the database for the same arguments, so file and mark agree
// on schema, distill, version and epoch. The fold and the flags keep their defaults until a test
// sets them.
mb::OkMark markFor(const QString &distill, qint64 version, int schema = 11)
{
    mb::OkMark mark;
    mark.schema = schema;
    mark.distill = distill;
    mark.dataVersion = version;
    mark.idEpoch = epoch;
    mark.plainSha256 = QString(64, QLatin1Char('b'));
    return mark;
}

} // namespace

class TestRecordsFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and before each row of a data-driven one, so no
    // row sees the files of another.
    void init();
    void names_data();
    void names();
    void folderSyncOnAFileSystemThatCannot();
    void durableWrites_data();
    void durableWrites();
    void marksRoundTripAndChecked();
    void pointerHoldsTheNameAndALineFeed();
    void removingADatabaseTakesItsCompanions();
    void olderDatabasePresent_data();
    void olderDatabasePresent();
    void adoptingAPreparedDatabase();
    void preparedDatabaseThatCannotBeReadBack();
    void targetName_data();
    void targetName();
    void lockHeldByAnotherProcess();
    void lockFileThatCannotBeCreated();
    void twoLocksInOneProcessExcludeEachOther();
    void jobPriority();
    void pageCacheAdvice();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRecordsFiles::init()
{
    // The new folder is created before the assignment destroys the old one, so the two can never
    // share a path.
    m_dir = std::make_unique<QTemporaryDir>();
    // The data folder itself is only named here, not created. Tests that need it make it
    // themselves, and names() can check that asking for a path leaves the disk alone.
    mb::setDataDir(m_dir->path() + QStringLiteral("/velmora"));
}

void TestRecordsFiles::names_data()
{
    QTest::addColumn<QString>("idEpoch");
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QString>("fileName");
    // False means recordsFilePath answers with an empty string, even though recordsFileName still
    // forms a name from the same values.
    QTest::addColumn<bool>("pathGiven");

    // The name is cut to twelve characters, but a path is given only for an epoch of exactly
    // twelve, so eighteen characters get a name and no path.
    QTest::newRow("long epoch cut to twelve") << "0123456789abcdef00" << qint64(7) << "records-0123456789ab-v7.db" << false;
    QTest::newRow("exactly twelve") << "0123456789ab" << qint64(99999) << "records-0123456789ab-v99999.db" << true;
    QTest::newRow("upper-case epoch has no path") << "0123456789AB" << qint64(3) << "records-0123456789AB-v3.db" << false;
    QTest::newRow("short epoch kept whole, no path") << "abc" << qint64(3) << "records-abc-v3.db" << false;
    QTest::newRow("version 0 has no path") << "0123456789ab" << qint64(0) << "records-0123456789ab-v0.db" << false;
    QTest::newRow("version 100000 has no path") << "0123456789ab" << qint64(100000)
                                                << "records-0123456789ab-v100000.db" << false;
}

void TestRecordsFiles::names()
{
    QFETCH(QString, idEpoch);
    QFETCH(qint64, version);
    QFETCH(QString, fileName);
    QFETCH(bool, pathGiven);

    mb::DatabaseStamps stamps;
    stamps.idEpoch = idEpoch;
    stamps.dataVersion = version;
    // recordsFileName formats whatever it is given: an upper-case epoch or version 0 still yields
    // a name. The checks sit in recordsFilePath.
    QCOMPARE(mb::recordsFileName(stamps), fileName);
    const QString path = mb::recordsFilePath(idEpoch, version);
    QCOMPARE(path, pathGiven ? mb::recordsDir() + QLatin1Char('/') + fileName : QString());
    // The epoch is judged apart from the version: the rows with version 0 and 100000 have a valid
    // epoch and still get no path.
    QCOMPARE(mb::isEpochText(idEpoch), idEpoch.size() == 12 && idEpoch == idEpoch.toLower());
    QVERIFY(!QFileInfo::exists(mb::recordsDir())); // naming creates nothing
}

void TestRecordsFiles::folderSyncOnAFileSystemThatCannot()
{
    // procfs answers EINVAL to fsync on a folder: that is no failure.
    QVERIFY(mb::syncFolder(QStringLiteral("/proc")));
    QVERIFY(mb::syncFolder(m_dir->path()));
    // A missing folder has to count as a failure, or tolerating file systems that cannot sync
    // would hide real errors as well.
    QVERIFY(!mb::syncFolder(m_dir->path() + QStringLiteral("/missing")));
    QVERIFY(!mb::syncFile(m_dir->path() + QStringLiteral("/missing")));
}

void TestRecordsFiles::durableWrites_data()
{
    // Picks what durableWrites() prepares on disk before it writes.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("written");

    QTest::newRow("plain write") << "plain" << true;
    QTest::newRow("stale temporary from a crash is replaced, not appended to") << "stale" << true;
    QTest::newRow("target is a folder: rename refused, old content kept") << "folder" << false;
    QTest::newRow("folder of the target missing") << "nofolder" << false;
}

void TestRecordsFiles::durableWrites()
{
    QFETCH(QString, situation);
    QFETCH(bool, written);

    QString target = m_dir->path() + QStringLiteral("/small");
    const QByteArray bytes("the new content\n");
    // The new content is 16 bytes long. If the 4096 old bytes were reopened without being cut off,
    // 4080 of them would follow it and the comparison below would fail.
    if (situation == "stale")
        QVERIFY(writeText(target + ".new", QByteArray(4096, 'x')));
    // The folder inside the target is there to be looked for at the end: a refused write must
    // leave what was at the target as it was.
    if (situation == "folder")
        QVERIFY(QDir().mkpath(target + "/inside"));
    // The temporary stands beside the target, so here the write fails before there is anything to
    // rename.
    if (situation == "nofolder")
        target = m_dir->path() + QStringLiteral("/no/such/small");

    QString error;
    QCOMPARE(mb::writeFileDurably(target, bytes, &error), written);
    // Holds for failed writes too: when the rename is refused, the function has to remove its own
    // temporary.
    QVERIFY2(!QFileInfo::exists(target + ".new"), "the temporary stays behind");
    if (written) {
        QCOMPARE(readAll(target), bytes);
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY(!error.isEmpty());
    }
    if (situation == "folder")
        QVERIFY(QFileInfo(target + "/inside").isDir());
}

void TestRecordsFiles::marksRoundTripAndChecked()
{
    const QString db = makeRecordsDb("records-0123456789ab-v7.db", "2026-05-01 10:00", 7);
    QVERIFY(!db.isEmpty());
    QString error;
    // The database is there but has no mark yet. markChecked changes an existing mark and does not
    // invent one.
    QVERIFY(!mb::markChecked(db, &error));
    QCOMPARE(error, QStringLiteral("its mark could not be read"));

    mb::OkMark mark = markFor("2026-05-01 10:00", 7);
    mark.fold = QStringLiteral("00aa11bb22cc");
    QVERIFY(mb::writeOkMark(db, mark, &error));
    const QJsonObject written = QJsonDocument::fromJson(readAll(mb::okMarkPath(db))).object();
    // Flags that are false are left out of the JSON, not written as false, so a reader must take a
    // missing flag as false.
    QVERIFY(!written.contains("adopted"));
    QVERIFY(!written.contains("checked"));
    QVERIFY(readAll(mb::okMarkPath(db)).contains("\n    \"")); // indented

    mb::OkMark read;
    QVERIFY(mb::readOkMark(db, &read));
    QCOMPARE(read.distill, mark.distill);
    QCOMPARE(read.fold, mark.fold);
    QCOMPARE(read.plainSha256, mark.plainSha256);
    QCOMPARE(read.dataVersion, qint64(7));
    QVERIFY(!read.checked);

    // An adopted mark without a digest is the state that isAwaitingCheck reports until markChecked
    // has run.
    mark.plainSha256.clear();
    mark.adopted = true;
    QVERIFY(mb::writeOkMark(db, mark));
    QVERIFY(mb::isAwaitingCheck(db));
    // Sets checked and must keep adopted: the mark still tells how the database came in, while the
    // two flags together end the wait.
    QVERIFY(mb::markChecked(db, &error));
    QVERIFY(mb::readOkMark(db, &read));
    QVERIFY(read.checked);
    QVERIFY(read.adopted);
    QVERIFY(!mb::isAwaitingCheck(db));
}

void TestRecordsFiles::pointerHoldsTheNameAndALineFeed()
{
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    // A leftover temporary from an interrupted write must be replaced and must not end up in the
    // pointer.
    QVERIFY(writeText(mb::currentPointerPath() + ".new", "half a name"));
    // Takes a full path but stores only the file name. No such database exists here, so the
    // function does not insist on one.
    QVERIFY(mb::writeCurrentPointer(mb::recordsDir() + "/records-0123456789ab-v3.db"));
    QCOMPARE(readAll(mb::currentPointerPath()), QByteArray("records-0123456789ab-v3.db\n"));
    QVERIFY(!QFileInfo::exists(mb::currentPointerPath() + ".new"));
}

void TestRecordsFiles::removingADatabaseTakesItsCompanions()
{
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    const QString db = mb::recordsDir() + "/records-0123456789ab-v3.db";
    // Not a records name, so removeIfRecordsFile must leave it and its companions alone.
    const QString other = mb::recordsDir() + "/notes.db";
    // The empty ending is the database itself; -wal and -shm are the files SQLite keeps beside a
    // database in WAL mode. The mark is handled apart, since its ending replaces .db instead of
    // following it.
    const QStringList endings{"", "-wal", "-shm", ".bag-tmp", ".bag-tmp-journal"};
    for (const QString &base : {db, other}) {
        for (const QString &ending : endings)
            QVERIFY(writeText(base + ending, "x"));
        QVERIFY(writeText(mb::okMarkPath(base), "{}"));
    }
    // Removal goes by known endings, not by everything that begins with the database's name, so
    // this file has to survive.
    QVERIFY(writeText(db + ".keep", "x"));

    mb::removeIfRecordsFile(other);
    for (const QString &ending : endings)
        QVERIFY(QFileInfo::exists(other + ending));
    mb::removeIfRecordsFile(db);
    for (const QString &ending : endings)
        QVERIFY2(!QFileInfo::exists(db + ending), qPrintable(ending));
    QVERIFY(!QFileInfo::exists(mb::okMarkPath(db)));
    QVERIFY(QFileInfo::exists(db + ".keep"));
    mb::removeDatabaseFiles(db); // nothing left to remove: no error, nothing else touched
    QVERIFY(QFileInfo::exists(db + ".keep"));
}

void TestRecordsFiles::olderDatabasePresent_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("schema");
    QTest::addColumn<bool>("older");

    // The schema plays no part in this row, because no database is made for "none".
    QTest::newRow("nothing on disk") << "none" << 0 << false;
    QTest::newRow("old place, schema 10") << "old" << 10 << true;
    QTest::newRow("old place, schema 1") << "old" << 1 << true;
    // Older means a schema below 11. Equal is not older, and neither is 12 in the last row.
    QTest::newRow("old place, schema 11 is not older") << "old" << 11 << false;
    QTest::newRow("records folder, mark says 10") << "records" << 10 << true;
    QTest::newRow("records folder, mark says 11") << "records" << 11 << false;
    QTest::newRow("records folder, mark says 12") << "records" << 12 << false;
}

void TestRecordsFiles::olderDatabasePresent()
{
    QFETCH(QString, place);
    QFETCH(int, schema);
    QFETCH(bool, older);

    if (place == "old") {
        QVERIFY(QDir().mkpath(QFileInfo(mb::oldDatabasePath()).absolutePath()));
        QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0, {"--schema", QString::number(schema)}));
    } else if (place == "records") {
        // The same schema goes into the database and into its mark.
        const QString db = makeRecordsDb("records-0123456789ab-v4.db", "2025", 4, schema);
        QVERIFY(!db.isEmpty());
        QVERIFY(mb::writeOkMark(db, markFor("2025", 4, schema)));
    }
    QCOMPARE(mb::olderDatabasePresent(), older);
}

void TestRecordsFiles::adoptingAPreparedDatabase()
{
    const QString old = makeRecordsDb("records-0123456789ab-v3.db", "2026-01", 3);
    QVERIFY(mb::writeOkMark(old, markFor("2026-01", 3)));
    QVERIFY(mb::writeCurrentPointer(old));
    // More than a check: this first call settles the answer for the run, which the comparison
    // after the adoption depends on.
    QCOMPARE(mb::currentDatabasePath(), old);

    const QString prepared = makeRecordsDb("records-0123456789ab-v4.db", "2026-02", 4);
    // A complete database without a mark is not usable, so a file that is still being prepared
    // cannot be picked up early.
    QVERIFY(!mb::isUsableDatabase(prepared));
    const QString sha(64, QLatin1Char('c'));
    QString error;
    // Only the path and the digest are handed over, so the distill in the new mark has to come
    // from the stamps inside the database.
    QVERIFY2(mb::adoptPreparedDatabase(prepared, sha, &error), qPrintable(error));

    mb::OkMark mark;
    QVERIFY(mb::readOkMark(prepared, &mark));
    QCOMPARE(mark.plainSha256, sha);
    QCOMPARE(mark.distill, QStringLiteral("2026-02"));
    // The flag stays off on this path: the digest is known, and the database does not wait for a
    // later check.
    QVERIFY(!mark.adopted);
    QVERIFY(!mark.checked);
    QCOMPARE(readAll(mb::currentPointerPath()), QByteArray("records-0123456789ab-v4.db\n"));
    // Another database was already current for this run: the new one takes over at the next start.
    QCOMPARE(mb::currentDatabasePath(), old);
    // findCurrentDatabase looks at the disk again and follows the new pointer, while
    // currentDatabasePath keeps the answer it gave first.
    QCOMPARE(mb::findCurrentDatabase(), prepared);
}

void TestRecordsFiles::preparedDatabaseThatCannotBeReadBack()
{
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    const QString garbage = mb::recordsDir() + "/records-0123456789ab-v5.db";
    // Two different reasons for one refusal: this file is no database at all, and the next one can
    // be read but has schema 10.
    QVERIFY(writeText(garbage, QByteArray(8192, 'z')));
    const QString older = makeRecordsDb("records-0123456789ab-v6.db", "2026", 6, 10);
    QVERIFY(!older.isEmpty());
    for (const QString &path : {garbage, older}) {
        QString error;
        QVERIFY(!mb::adoptPreparedDatabase(path, QString(64, 'd'), &error));
        QCOMPARE(error, QStringLiteral("the prepared database could not be read back"));
        // The stamps must be read before anything is written. A mark left here would present the
        // refused file as a finished database.
        QVERIFY(!QFileInfo::exists(mb::okMarkPath(path)));
    }
    QVERIFY(!QFileInfo::exists(mb::currentPointerPath()));
    QCOMPARE(mb::currentDatabasePath(), QString());
}

void TestRecordsFiles::targetName_data()
{
    // An invalid QVariant stands for a setting that is absent; the other rows store text.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("name");

    const auto json = [](const QJsonObject &o) { return QVariant(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))); };
    QTest::newRow("absent") << QVariant() << QString();
    QTest::newRow("valid") << json({{"epoch", "0123456789ab"}, {"version", 42}}) << "records-0123456789ab-v42.db";
    // The fraction is cut off, not rounded: 42.9 gives 42, where rounding would give 43.
    QTest::newRow("version truncated") << json({{"epoch", "0123456789ab"}, {"version", 42.9}})
                                       << "records-0123456789ab-v42.db";
    // This row and the next two follow the limits of recordsFilePath: a lower-case epoch of twelve
    // characters and a version from 1 to 99999.
    QTest::newRow("upper-case epoch") << json({{"epoch", "0123456789AB"}, {"version", 42}}) << QString();
    QTest::newRow("version 0") << json({{"epoch", "0123456789ab"}, {"version", 0}}) << QString();
    QTest::newRow("version 100000") << json({{"epoch", "0123456789ab"}, {"version", 100000}}) << QString();
    QTest::newRow("version as text") << json({{"epoch", "0123456789ab"}, {"version", "42"}}) << QString();
    QTest::newRow("not JSON") << QVariant(QStringLiteral("records-0123456789ab-v42.db")) << QString();
}

void TestRecordsFiles::targetName()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, name);
    {
        // The Settings object lives only inside this block, so it is gone before
        // targetDatabaseName reads the key.
        Settings settings;
        if (stored.isValid())
            settings.setValue("mb/target", stored);
        else
            settings.remove("mb/target");
    }
    QCOMPARE(mb::targetDatabaseName(), name);
    // init() renews the data folder but does not touch the settings, so the key is taken out here.
    Settings().remove("mb/target");
}

void TestRecordsFiles::lockHeldByAnotherProcess()
{
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    // flock(1) takes the same lock file and says so, then holds it until its input closes: no race on
    // who came first, and no sleeping process left behind.
    QProcess holder;
    // With -n, flock gives up at once if the lock is taken. With -o, the shell it starts does not
    // inherit the lock, so flock alone holds it and releases it on exit.
    holder.start(QStringLiteral("/usr/bin/flock"),
                 {"-n", "-o", mb::recordsDir() + "/.lock", "-c", "echo held; read line"});
    QVERIFY(holder.waitForStarted(10000));
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("held"));

    mb::RecordsFolderLock lock;
    QVERIFY(!lock.tryLock());
    // Finding the lock taken is an ordinary answer, not a failure; failed() is kept for a lock
    // file that cannot be used at all.
    QVERIFY(!lock.failed());
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!lock.lockWithin(5000));
    // The bound lies 100 ms below the wait asked for: a slightly early return passes, giving up at
    // once does not.
    QVERIFY(waited.elapsed() >= 4900);
    QVERIFY(!lock.failed());
    QVERIFY(!lock.held());
    QVERIFY(lock.errorText().isEmpty());

    // End of input finishes the shell's read, then the shell, then flock. Waiting for that exit
    // makes sure the lock is free before it is asked for again.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(lock.lockWithin(5000));
    QVERIFY(lock.held());
}

void TestRecordsFiles::lockFileThatCannotBeCreated()
{
    // A file where the records folder should be: its lock file cannot exist.
    QVERIFY(QDir().mkpath(mb::dataDir()));
    QVERIFY(writeText(mb::recordsDir(), "not a folder"));
    mb::RecordsFolderLock lock;
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!lock.lockWithin(5000));
    // Waiting cannot cure a lock file that cannot exist, so lockWithin must return early instead
    // of using up its 5000 ms.
    QVERIFY(waited.elapsed() < 4000);
    QVERIFY(lock.failed());
    QVERIFY(!lock.errorText().isEmpty());
}

void TestRecordsFiles::twoLocksInOneProcessExcludeEachOther()
{
    // Classic POSIX record locks belong to the process and would let the second object in as well,
    // so the lock must belong to each object's own open file. No folder is made beforehand:
    // tryLock has to see to that itself.
    mb::RecordsFolderLock first;
    mb::RecordsFolderLock second;
    QVERIFY(first.tryLock());
    QVERIFY(first.tryLock()); // already held: at once
    QVERIFY(!second.tryLock());
    QVERIFY(!second.failed());
    first.unlock();
    QVERIFY(!first.held());
    QVERIFY(second.tryLock());
}

void TestRecordsFiles::jobPriority()
{
    int policy = -1;
    int nice = -100;
    long ioprio = -1;
    // The priority is lowered in a thread of its own, because an ordinary process may not be able
    // to raise it again and the later tests would run with it. The starting values above match
    // none of the expected ones.
    std::thread job([&] {
        mb::lowerJobPriority();
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        errno = 0;
        // On Linux the nice value belongs to the thread, so the thread's id is passed where a
        // process id would normally go.
        nice = getpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)));
        ioprio = syscall(SYS_ioprio_get, 1, pid_t(syscall(SYS_gettid)));
    });
    job.join();
    QCOMPARE(policy, int(SCHED_BATCH));
    QCOMPARE(nice, 10);
    // The class stands above the lowest 13 bits and the level within them: class 3 with level 0 is
    // 24576, and shifted right by 13 it gives 3.
    QCOMPARE(ioprio >> 13, 3L); // the idle class
}

void TestRecordsFiles::pageCacheAdvice()
{
    const QString path = m_dir->path() + "/written";
    QVERIFY(writeText(path, QByteArray(65536, 'p')));
    // Dropping cached pages must not cost any data, so the file is read back at its full length.
    // Whether the pages have really left memory is not measured.
    QVERIFY(mb::dropFromPageCache(path));
    QCOMPARE(readAll(path).size(), 65536);
    QVERIFY(!mb::dropFromPageCache(m_dir->path() + "/missing"));
}

VELMORA_TEST_MAIN(TestRecordsFiles)
#include "tst_recordsfiles.moc"
