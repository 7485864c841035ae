/*
 * Turns a finished database file into the current one in steps that each survive a crash.
 * adoptPreparedDatabase drives them: it reads the stamps, syncs the data, writes the mark and then
 * the pointer, both through writeFileDurably, and last notes the path for the running process. The
 * mark must come after the syncs, because readers take a marked file as complete. The remaining
 * functions build names, delete database files with their companions, or read what the settings
 * and older schemas say. Paths come from recordsDir(), so setDataDir must have run first.
 */
#include "records/recordsfiles.h"

#include "common/platform.h"
#include "common/settings.h"
#include "records/currentdatabase.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::mb {

namespace {

// Atomic because jobs on other threads may pass a step while the hook is being set; null means no
// hook.
std::atomic<RecordsStepTest> stepTest{nullptr};

bool isRecordsFileName(const QString &name)
{
    static const QRegularExpression pattern{QString::fromLatin1(recordsFileNamePattern())};
    return pattern.match(name).hasMatch();
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

void setRecordsStepTest(RecordsStepTest test)
{
    stepTest.store(test);
}

void passedRecordsStep(const char *step)
{
    // Loaded once into a local, so the pointer that was tested is the one called even if the hook
    // changes in between.
    if (const RecordsStepTest test = stepTest.load())
        test(step);
}

// An id_epoch of "0123456789abcdef" with data_version 7 gives "records-0123456789ab-v7.db".
// Nothing is validated here, unlike in recordsFilePath.
QString recordsFileName(const DatabaseStamps &stamps)
{
    return QStringLiteral("records-%1-v%2.db").arg(stamps.idEpoch.left(12)).arg(stamps.dataVersion);
}

QString recordsFilePath(const QString &epoch, qint64 version)
{
    // isEpochText wants exactly twelve hexadecimal digits, so a full, longer id_epoch yields an
    // empty path; cut it to twelve before calling.
    if (!isEpochText(epoch) || !isValidDataVersion(version))
        return {};
    return recordsDir() + QStringLiteral("/records-%1-v%2.db").arg(epoch).arg(version);
}

QString adoptingMarkerPath(const QString &databaseName)
{
    return recordsDir() + QStringLiteral("/.adopting-") + databaseName;
}

bool syncFile(const QString &path)
{
    // A read-only descriptor is enough: fsync flushes the file's dirty pages whichever descriptor
    // wrote them.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EOPNOTSUPP;
    ::close(fd);
    return synced;
}

bool dropFromPageCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    // Only clean pages can be dropped, hence the fdatasync first. A length of 0 means up to the
    // end of the file.
    const bool advised = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return advised;
}

bool renameReplacing(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = systemError(errno);
    return false;
}

void removeDatabaseFiles(const QString &databasePath)
{
    for (const char *ending : {"-wal", "-shm", ".bag-tmp", ".bag-tmp-journal"})
        QFile::remove(databasePath + QLatin1String(ending));
    // Mark before database: if the process stops between the two, the file left over has no mark
    // and readOkMark refuses it.
    QFile::remove(okMarkPath(databasePath));
    QFile::remove(databasePath);
}

void removeIfRecordsFile(const QString &path)
{
    // The database at the old place, musicbrainz.db, does not match the pattern, so this call
    // leaves it alone.
    if (isRecordsFileName(QFileInfo(path).fileName()))
        removeDatabaseFiles(path);
}

void lowerJobPriority()
{
    platform::lowerPriority(1);
}

bool writeFileDurably(const QString &target, const QByteArray &bytes, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString temporary = target + QStringLiteral(".new");
    // Clears a leftover from a run that was stopped before its rename.
    QFile::remove(temporary);
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
            || !file.flush()) {
            // Copied before close, which resets the error string.
            const QString why = file.errorString();
            file.close();
            QFile::remove(temporary);
            return fail(why);
        }
        file.close();
    }
    // The bytes must be on disk before the rename; otherwise a power loss could leave the target's
    // name on an empty or partial file.
    if (!syncFile(temporary)) {
        QFile::remove(temporary);
        return fail(QStringLiteral("could not flush %1 to disk").arg(QFileInfo(target).fileName()));
    }
    QString why;
    if (!renameReplacing(temporary, target, &why)) {
        QFile::remove(temporary);
        return fail(why);
    }
    // The rename is a change to the folder, so until the folder is synced a power loss may bring
    // the old content back.
    return syncFolder(QFileInfo(target).absolutePath());
}

OkMark markOfStamps(const DatabaseStamps &stamps)
{
    OkMark mark;
    mark.schema = stamps.schema;
    mark.distill = stamps.distill;
    mark.dataVersion = stamps.dataVersion;
    mark.idEpoch = stamps.idEpoch;
    mark.fold = stamps.fold;
    return mark;
}

void noteDamagedCurrentDatabase(const QString &databasePath)
{
    Settings settings;
    // Only the file name is stored, not the folder; sync writes the setting out now rather than at
    // some later moment.
    settings.setValue(QStringLiteral("mb/damagedCurrent"), QFileInfo(databasePath).fileName());
    settings.sync();
}

bool writeOkMark(const QString &databasePath, const OkMark &mark, QString *error)
{
    QJsonObject o{{QStringLiteral("schema"), mark.schema},
                  {QStringLiteral("distill"), mark.distill},
                  {QStringLiteral("data_version"), double(mark.dataVersion)},
                  {QStringLiteral("id_epoch"), mark.idEpoch},
                  {QStringLiteral("fold"), mark.fold},
                  {QStringLiteral("plain_sha256"), mark.plainSha256}};
    // Both flags are written only when true; readOkMark takes a missing one as false.
    if (mark.adopted)
        o.insert(QStringLiteral("adopted"), true);
    if (mark.checked)
        o.insert(QStringLiteral("checked"), true);
    return writeFileDurably(okMarkPath(databasePath), QJsonDocument(o).toJson(QJsonDocument::Indented), error);
}

bool markChecked(const QString &databasePath, QString *error)
{
    OkMark mark;
    // readOkMark also compares the mark with the file's name, so a mark that belongs to another
    // epoch or version is not rewritten here.
    if (!readOkMark(databasePath, &mark)) {
        if (error)
            *error = QStringLiteral("its mark could not be read");
        return false;
    }
    mark.checked = true;
    return writeOkMark(databasePath, mark, error);
}

bool writeCurrentPointer(const QString &databasePath, QString *error)
{
    // The pointer holds a bare file name, which findCurrentDatabase looks up in the records folder
    // after trimming the newline.
    return writeFileDurably(currentPointerPath(), QFileInfo(databasePath).fileName().toUtf8() + '\n', error);
}

bool olderDatabasePresent()
{
    // Schema 11 is the one isUsableDatabase accepts. A stamp that is no number reads as 0 and so
    // does not count as older.
    const auto older = [](int schema) { return schema >= 1 && schema <= 10; };
    const QString old = oldDatabasePath();
    if (QFileInfo::exists(old)) {
        // The old file's name does not fit the records pattern, so readOkMark would refuse it and
        // its own stamps have to answer.
        const DatabaseStamps stamps = readDatabaseStamps(old, true);
        if (stamps.ok && older(stamps.schema))
            return true;
    }
    const QString folder = recordsDir();
    const QStringList names = QDir(folder).entryList({QStringLiteral("records-*.db")}, QDir::Files, QDir::Unsorted);
    for (const QString &name : names) {
        OkMark mark;
        // In the records folder the mark alone decides, so no database is opened in this loop.
        if (readOkMark(folder + QLatin1Char('/') + name, &mark) && older(mark.schema))
            return true;
    }
    return false;
}

bool adoptPreparedDatabase(const QString &databasePath, const QString &plainSha256, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const DatabaseStamps stamps = readDatabaseStamps(databasePath);
    // Also refuses a file of another schema than 11 or with an epoch or version that could not
    // stand in a records file name.
    if (!stampsUsable(stamps))
        return fail(QStringLiteral("the prepared database could not be read back"));
    OkMark mark = markOfStamps(stamps);
    // With an empty checksum the new mark makes isAwaitingCheck true until markChecked has run.
    mark.plainSha256 = plainSha256;

    const QFileInfo journal(databasePath + QStringLiteral("-wal"));
    // Committed data may still sit only in the write-ahead log, so a log that is not empty has to
    // reach the disk too. An absent or empty one is skipped.
    if (journal.exists() && journal.size() > 0 && !syncFile(journal.filePath()))
        return fail(QStringLiteral("could not flush its journal to disk"));
    if (!syncFile(databasePath) || !syncFolder(recordsDir()))
        return fail(QStringLiteral("could not flush it to disk"));
    passedRecordsStep("prepared-synced");
    // The mark is the proof that the file is complete: nothing before this point names it current.
    if (!writeOkMark(databasePath, mark, error))
        return false;
    passedRecordsStep("prepared-marked");
    QString why;
    // A failure here is only a warning: the mark is already written, and findCurrentDatabase can
    // still find the file by its folder scan when the pointer names nothing usable.
    if (!writeCurrentPointer(databasePath, &why))
        qWarning().noquote() << QStringLiteral("[records] could not record %1 as current: %2")
                                    .arg(QFileInfo(databasePath).fileName(), why);
    passedRecordsStep("prepared-pointed");
    noteCurrentDatabasePath(databasePath);
    return true;
}

QString targetDatabaseName()
{
    const QVariant stored = Settings().value(QStringLiteral("mb/target"));
    QJsonObject base;
    // The setting may hold JSON text or a variant map; both end up as one JSON object. Text that
    // does not parse gives an empty object.
    if (stored.userType() == QMetaType::QString || stored.userType() == QMetaType::QByteArray)
        base = QJsonDocument::fromJson(stored.toByteArray()).object();
    else
        base = QJsonObject::fromVariantMap(stored.toMap());
    const QString epoch = base.value(QLatin1String("epoch")).toString();
    const qint64 version = qint64(base.value(QLatin1String("version")).toDouble());
    // Missing keys arrive as an empty epoch and version 0, and both fail here, so no target and a
    // malformed one give the same empty answer.
    if (!isEpochText(epoch) || !isValidDataVersion(version))
        return {};
    return QStringLiteral("records-%1-v%2.db").arg(epoch).arg(version);
}

} // namespace velmora::mb
