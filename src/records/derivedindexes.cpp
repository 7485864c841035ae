/*
 * Groundwork shared by the builds that add tables to the album database: a room check, a tuned
 * writable connection, the stamp that marks an index finished, and a mutex for each path.
 * hasRoomFor gathers the figures and leaves the decision to hasRoomWith; the other steps do not
 * call one another, so a builder has to put them in order itself. In particular, openForBuilding
 * does not take the mutex from buildLock. The free-space override, the warned-once flag and the
 * map of mutexes are shared by the whole process.
 */
#include "records/derivedindexes.h"

#include "common/textfold.h"
#include "records/albumdbopen.h"
#include "records/identity.h"
#include "records/recordsfolder.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QStorageInfo>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <memory>

namespace velmora::mb {
namespace {

// Null means the platform is asked. Atomic, so that a build on another thread can read it while it
// is being set.
std::atomic<FreeSpaceTest> freeSpace{nullptr};
std::atomic<bool> tempDirWarned{false};

} // namespace

// The result is not empty even when identityText is, because the folding stamp is always appended.
// A change of folding rules therefore changes the identity of an index although the database
// stayed the same. The separator matches the one identityText puts between its stamps.
QString indexIdentity(const QSqlDatabase &db)
{
    return identityText(db) + QStringLiteral(" · cppfold=") + QLatin1String(textfold::foldRulesStamp());
}

QString awaitingCheckText()
{
    return QStringLiteral("the album database is waiting for its check before anything is built in it");
}

namespace {

// Tenths of a gigabyte down to a tenth; below that, whole megabytes, so a small figure is not "0.0 GB".
QString roomText(qint64 bytes)
{
    const double gib = 1073741824.0;
    if (bytes >= 107374182)
        return QStringLiteral("%1 GB").arg(double(bytes) / gib, 0, 'f', 1);
    // Rounded up, so 1 byte reads "1 MB" and 107374181 bytes, just under the limit above, read
    // "103 MB".
    return QStringLiteral("%1 MB").arg(bytes <= 0 ? 0 : (bytes + 1048575) / 1048576);
}

} // namespace

// For a file of 100 MiB and a fixed amount of 1 GiB, needed is the smaller of 1024 and 2 * 100 +
// 32, so 232 MiB; a factor of 3 then raises it to 300 MiB. A file size of 0, which hasRoomFor
// passes for a missing file, asks for the whole fixed amount and ignores the factor.
bool hasRoomWith(qint64 availableBytes, qint64 fileBytes, qint64 fixedBytes, const char *what, QString *error,
                 double factor)
{
    // The fixed amount is what a full-size database's build needs at the least; a small file needs
    // little more than a copy of itself.
    qint64 needed = fileBytes > 0 ? qMin(fixedBytes, fileBytes * 2 + 33554432) : fixedBytes;
    if (fileBytes > 0 && factor > 0) {
        const qint64 scaled = qint64(double(fileBytes) * factor);
        if (scaled > needed)
            needed = scaled;
    }
    // An unknown figure lets the build go on: a platform that cannot tell must not block it.
    if (availableBytes < 0 || availableBytes >= needed)
        return true;
    const QString message = QStringLiteral("Setting up the album database needs about %1 free on this disk, and there "
                                           "are %2. Make room and try again.")
                                .arg(roomText(needed), roomText(availableBytes));
    if (error)
        *error = message;
    qWarning().noquote() << QStringLiteral("[mb] %1: %2").arg(QLatin1String(what), message);
    return false;
}

bool hasRoomFor(const QString &path, qint64 fixedBytes, const char *what, QString *error, double factor)
{
    const QFileInfo file(path);
    qint64 available = -1;
    // Loaded once into a local, so the pointer that was tested is the one that gets called.
    if (const FreeSpaceTest test = freeSpace.load()) {
        available = test(file.absolutePath());
    } else {
        QStorageInfo volume(file.absolutePath());
        available = volume.isValid() ? volume.bytesAvailable() : -1;
    }
    return hasRoomWith(available, file.exists() ? file.size() : 0, fixedBytes, what, error, factor);
}

void setFreeSpaceTest(FreeSpaceTest test)
{
    freeSpace.store(test);
}

// The update has no condition, so it relies on the meta table holding a single row, and it leaves
// that row's schema, ident and at untouched. SQLite counts matched rows even when their values do
// not change, so stamping the same last twice does not fall through to the insert.
bool stampIndexDone(const QSqlDatabase &db, const QString &metaTable, int schema, const QString &ident, qint64 last)
{
    QSqlQuery done(db);
    if (!prepareOrWarn(done, QStringLiteral("update %1 set last=?, done=1").arg(metaTable), "stamping an index"))
        return false;
    done.addBindValue(last);
    if (!done.exec())
        return false;
    if (done.numRowsAffected() > 0)
        return true;
    QSqlQuery first(db);
    if (!prepareOrWarn(first, QStringLiteral("insert into %1(schema,ident,last,done,at) values(?,?,?,1,?)").arg(metaTable),
                       "stamping an index"))
        return false;
    first.addBindValue(schema);
    first.addBindValue(ident);
    first.addBindValue(last);
    first.addBindValue(QDateTime::currentSecsSinceEpoch());
    return first.exec();
}

bool openForBuilding(QSqlDatabase &database, const QString &connectionName, const QString &path)
{
    if (isAwaitingCheck(path)) {
        qInfo().noquote() << QStringLiteral("[mb] %1 is waiting for its check before anything is built in it")
                                 .arg(QFileInfo(path).fileName());
        return false;
    }
    QString error;
    if (!openAlbumDatabase(database, connectionName, path, OpenMode::Writable, &error)) {
        qWarning().noquote() << QStringLiteral("[mb] could not open %1 for building: %2").arg(path, error);
        return false;
    }
    // busy_timeout is in milliseconds, so 15 seconds. A negative cache_size counts KiB, here 8
    // MiB; journal_size_limit is in bytes, here 64 MiB.
    const struct { QString sql; const char *name; } pragmas[] = {
        {QStringLiteral("PRAGMA busy_timeout=%1").arg(15000), "busy_timeout"},
        {QStringLiteral("PRAGMA temp_store=MEMORY"), "temp_store"},
        {QStringLiteral("PRAGMA cache_size=-%1").arg(8192), "cache_size"},
        {QStringLiteral("PRAGMA journal_size_limit=%1").arg(67108864), "journal_size_limit"},
    };
    for (const auto &pragma : pragmas) {
        QSqlQuery q(database);
        if (!q.exec(pragma.sql)) {
            qWarning().noquote() << QStringLiteral("[db] %1 failed: %2")
                                        .arg(QLatin1String(pragma.name), q.lastError().text().trimmed());
        }
    }

    // Large sorts spill beside the database, where the room was checked, not into /tmp.
    {
        const QString folder = QFileInfo(path).absolutePath();
        QSqlQuery q(database);
        // Replaces the MEMORY value set in the loop above, so this step has to stay after it.
        q.exec(QStringLiteral("PRAGMA temp_store=FILE"));
        QString quoted = folder;
        // A quote inside an SQL literal is doubled: a folder named it's is sent as 'it''s'.
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        const bool set = q.exec(QStringLiteral("PRAGMA temp_store_directory='%1'").arg(quoted));
        const bool readBack = set && q.exec(QStringLiteral("PRAGMA temp_store_directory")) && q.next();
        if ((!readBack || q.value(0).toString() != folder) && !tempDirWarned.exchange(true)) {
            qWarning().noquote() << QStringLiteral("[mb] temp_store_directory is not supported by this SQLite — large "
                                                   "sorts use the system temporary folder");
        }
    }
    {
        QSqlQuery q(database);
        QString mode;
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next())
            mode = q.value(0).toString().toLower();
        if (mode != QLatin1String("wal")) {
            qWarning().noquote() << QStringLiteral("[mb] the album database did not take WAL mode (journal_mode=%1) — the "
                                                   "window will stop answering while the local indexes are built")
                                        .arg(mode.isEmpty() ? QStringLiteral("?") : mode);
        }
    }
    return true;
}

// Matches pieces of SQLite's message in lower case, and the first match wins: "database or disk is
// full" gives the sentence about the full disk.
QString plainWriteError(const QString &text)
{
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("disk is full")))
        return QStringLiteral("the disk filled up while it was being written");
    if (lower.contains(QLatin1String("disk i/o")))
        return QStringLiteral("the disk gave an error while it was being written, which usually means it is disconnected "
                              "or failing");
    if (lower.contains(QLatin1String("readonly")) || lower.contains(QLatin1String("read-only")))
        return QStringLiteral("the album database is on something that cannot be written to");
    if (lower.contains(QLatin1String("locked")) || lower.contains(QLatin1String("busy")))
        return QStringLiteral("something else is using the album database");
    return text;
}

QStringList derivedTables()
{
    return {QStringLiteral("ftx"),        QStringLiteral("ftx_meta"),     QStringLiteral("durfp"),
            QStringLiteral("durfp_meta"), QStringLiteral("boxdisc"),      QStringLiteral("boxdisc_meta"),
            QStringLiteral("tracksbag_meta")};
}

// Returns the mutex unlocked; the caller locks it for the length of the build. The key is the path
// exactly as given, so every caller has to spell the same file the same way to get the same mutex.
std::mutex &buildLock(const QString &path)
{
    static std::mutex mapMutex;
    static auto *locks = new QHash<QString, std::shared_ptr<std::mutex>>; // guarded by mapMutex; never freed
    std::lock_guard<std::mutex> guard(mapMutex);
    // This reference into the hash is good only under mapMutex, since a later insert may move the
    // entries. The mutex itself lives on the heap and is never removed, so the reference returned
    // stays valid.
    std::shared_ptr<std::mutex> &lock = (*locks)[path];
    if (!lock)
        lock = std::make_shared<std::mutex>();
    return *lock;
}

} // namespace velmora::mb
