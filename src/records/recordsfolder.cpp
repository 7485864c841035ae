/*
 * Decides which album database is current and whether a file may be used at all. A database is
 * vouched for twice: by the JSON mark beside it, which must agree with the file's name, and by the
 * stamps in its own meta table. findCurrentDatabase tries the pointer first, then the best marked
 * file in the folder, then the old place. All paths hang off the data folder, so setDataDir has to
 * be called before any of them is asked for. That folder is shared between threads under the
 * records mutex.
 */
#include "records/recordsfolder.h"

#include "records/currentdatabase.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <cmath>
#include <mutex>

namespace velmora::mb {

namespace detail {
std::mutex &recordsMutex();
} // namespace detail

namespace {

QString dataFolder; // guarded by the records mutex
// Numbers the connections, so that reads running at the same time on several threads do not share
// a connection name.
std::atomic<int> metaConnections{0};

const QRegularExpression &fileNamePattern()
{
    static const QRegularExpression pattern{QString::fromLatin1(recordsFileNamePattern())};
    return pattern;
}

} // namespace

bool isEpochText(const QString &text)
{
    // Lower-case digits only; "0123456789AB" is refused.
    static const QRegularExpression epoch(QStringLiteral("^[0-9a-f]{12}$"));
    return epoch.match(text).hasMatch();
}

void setDataDir(const QString &folder)
{
    // Made absolute now, so a later change of the working directory does not move the data folder.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    {
        std::lock_guard<std::mutex> lock(detail::recordsMutex());
        dataFolder = clean;
    }
    // Called after the lock is released, since a std::mutex must not be locked twice by one
    // thread, and with the new folder already in place.
    resetCurrentDatabaseCache();
}

QString dataDir()
{
    QString folder;
    {
        std::lock_guard<std::mutex> lock(detail::recordsMutex());
        folder = dataFolder;
    }
    // qFatal ends the process, so callers need not handle an empty folder.
    if (folder.isEmpty())
        qFatal("velmora::mb::dataDir(): the album database folder was asked for before setDataDir() — refusing to guess");
    return folder;
}

QString recordsDir()
{
    return dataDir() + QStringLiteral("/records");
}

QString currentPointerPath()
{
    return recordsDir() + QStringLiteral("/current");
}

QString oldDatabasePath()
{
    return dataDir() + QStringLiteral("/mb/musicbrainz.db");
}

QString okMarkPath(const QString &databasePath)
{
    // "records-0123456789ab-v7.db" is marked by "records-0123456789ab-v7.ok"; the ending is
    // replaced, not added to.
    if (databasePath.endsWith(QLatin1String(".db")))
        return databasePath.chopped(3) + QStringLiteral(".ok");
    return databasePath + QStringLiteral(".ok");
}

const char *recordsFileNamePattern()
{
    // The two groups are the epoch and the version, which readOkMark compares with the mark. Five
    // digits match the upper limit in isValidDataVersion, but "v0" fits the pattern and is refused
    // only there.
    return "^records-([0-9a-f]{12})-v([0-9]{1,5})\\.db$";
}

bool isValidDataVersion(qint64 version)
{
    return version >= 1 && version <= 99999;
}

DatabaseStamps readDatabaseStamps(const QString &path, bool immutable)
{
    DatabaseStamps stamps;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return stamps;
    const QString name = QStringLiteral("velmora-records-meta-%1").arg(metaConnections.fetch_add(1));
    {
        // The inner scope destroys the handle and the query before removeDatabase, which needs the
        // connection to be out of use.
        QSqlDatabase db;
        if (openAlbumDatabase(db, name, path, immutable ? OpenMode::Immutable : OpenMode::ReadOnly)) {
            QSqlQuery q(db);
            bool versionRead = false;
            if (q.exec(QStringLiteral("select key, value from meta where key in "
                                      "('schema','distill','data_version','id_epoch','fold')"))) {
                while (q.next()) {
                    const QString key = q.value(0).toString();
                    const QString value = q.value(1).toString();
                    if (key == QLatin1String("schema")) {
                        bool number = false;
                        const int schema = value.trimmed().toInt(&number);
                        // Text that is no number becomes 0, which neither stampsUsable nor the
                        // test for older schemas accepts.
                        stamps.schema = number ? schema : 0;
                    } else if (key == QLatin1String("distill")) {
                        stamps.distill = value;
                    } else if (key == QLatin1String("data_version")) {
                        stamps.dataVersion = value.trimmed().toLongLong(&versionRead);
                    } else if (key == QLatin1String("id_epoch")) {
                        stamps.idEpoch = value;
                    } else if (key == QLatin1String("fold")) {
                        stamps.fold = value;
                    }
                }
            }
            q.finish();
            // Only the epoch and a readable version decide ok; schema, distill and fold may be
            // missing. A failed query leaves both unset and so ok false.
            stamps.ok = !stamps.idEpoch.isEmpty() && versionRead;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return stamps;
}

bool stampsUsable(const DatabaseStamps &stamps)
{
    // The length is tested as well as the first twelve characters, since left(12) returns a
    // shorter text whole.
    return stamps.ok && stamps.schema == 11 && stamps.idEpoch.size() >= 12 && isEpochText(stamps.idEpoch.left(12))
           && isValidDataVersion(stamps.dataVersion);
}

bool readOkMark(const QString &databasePath, OkMark *out)
{
    const QRegularExpressionMatch name = fileNamePattern().match(QFileInfo(databasePath).fileName());
    if (!name.hasMatch() || !QFileInfo::exists(databasePath))
        return false;
    QFile file(okMarkPath(databasePath));
    // A mark is a few short fields; the size limit keeps a huge file under that name from being
    // read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 65536)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(65537));
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    OkMark mark;
    // A schema that is no whole number of a sensible size (1e308, 2.5, a text) is no mark at all:
    // the file's own stamps then speak for it.
    const double schema = o.value(QLatin1String("schema")).toDouble(-1);
    if (!(schema >= 1 && schema <= 1000000) || schema != std::floor(schema))
        return false;
    mark.schema = int(schema);
    mark.distill = o.value(QLatin1String("distill")).toString();
    mark.dataVersion = qint64(o.value(QLatin1String("data_version")).toDouble());
    mark.idEpoch = o.value(QLatin1String("id_epoch")).toString();
    mark.fold = o.value(QLatin1String("fold")).toString();
    mark.plainSha256 = o.value(QLatin1String("plain_sha256")).toString();
    mark.adopted = o.value(QLatin1String("adopted")).toBool();
    mark.checked = o.value(QLatin1String("checked")).toBool();
    // A mark copied beside a database of another epoch or version is refused: with version 7 in
    // the mark, the file must be named v7.
    if (mark.idEpoch.size() < 12 || mark.idEpoch.left(12) != name.captured(1))
        return false;
    if (!isValidDataVersion(mark.dataVersion) || mark.dataVersion != name.captured(2).toLongLong())
        return false;
    mark.valid = true;
    // Written only on success, so on false the caller's mark keeps what it held.
    if (out)
        *out = mark;
    return true;
}

bool isAwaitingCheck(const QString &databasePath)
{
    OkMark mark;
    // An unreadable mark answers false as well: such a file is not awaiting a check, it does not
    // count as marked.
    return readOkMark(databasePath, &mark) && mark.plainSha256.isEmpty() && !mark.checked;
}

bool isUsableDatabase(const QString &databasePath, OkMark *out)
{
    OkMark mark;
    // Older schemas pass readOkMark, which olderDatabasePresent relies on, so the schema has to be
    // tested here.
    if (!readOkMark(databasePath, &mark) || mark.schema != 11)
        return false;
    // The mark cannot show that the file still opens as a database; reading its stamps does. The
    // caller still gets the mark's values, not the stamps.
    if (!readDatabaseStamps(databasePath).ok)
        return false;
    if (out)
        *out = mark;
    return true;
}

QString findCurrentDatabase()
{
    const QString folder = recordsDir();
    QFile pointer(currentPointerPath());
    if (pointer.open(QIODevice::ReadOnly) && pointer.size() <= 255) {
        const QString named = QString::fromUtf8(pointer.read(256)).trimmed();
        // The full pattern admits no slash, so the pointer cannot lead outside the records folder.
        if (fileNamePattern().match(named).hasMatch()) {
            const QString path = folder + QLatin1Char('/') + named;
            // A usable pointer wins even when the folder holds a newer database. If it fails, the
            // search goes on below.
            if (isUsableDatabase(path))
                return path;
        }
    }

    QString best;
    OkMark bestMark;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("records-*.db")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!fileNamePattern().match(name).hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        OkMark mark;
        if (!isUsableDatabase(path, &mark))
            continue;
        // distill is compared as text and the version as a number: with equal distill, v10 beats
        // v9 although it is listed first. On a full tie the earlier name stays.
        const int byDistill = mark.distill.compare(bestMark.distill, Qt::CaseSensitive);
        if (best.isEmpty() || byDistill > 0 || (byDistill == 0 && mark.dataVersion > bestMark.dataVersion)) {
            best = path;
            bestMark = mark;
        }
    }
    if (!best.isEmpty())
        return best;

    const QString old = oldDatabasePath();
    // This file has no mark that readOkMark would accept, so its own stamps must pass the stricter
    // stampsUsable.
    if (QFileInfo::exists(old) && stampsUsable(readDatabaseStamps(old)))
        return old;
    return {};
}

} // namespace velmora::mb
