#include "library/scan/storedalbums.h"

#include "common/loc.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora::scan {

namespace {

QVariantMap storedRecordOfRow(const SqliteStatement &row)
{
    return QVariantMap{{QStringLiteral("title"), row.text(1)},
                       {QStringLiteral("artist"), row.text(2)},
                       {QStringLiteral("genre"), row.text(3)},
                       {QStringLiteral("cover"), row.text(4)},
                       {QStringLiteral("badge"), row.text(5)},
                       {QStringLiteral("base"), row.text(6)},
                       {QStringLiteral("accent"), row.text(7)},
                       {QStringLiteral("tracks"), int(row.integer(8))}};
}

// The record reader's statement, counters and reader in one place that the index shares.
struct RecordReading
{
    explicit RecordReading(QSqlDatabase &db, std::shared_ptr<ReadCounters> counters)
        : statement(db, QStringLiteral("SELECT %1 FROM albums WHERE dir=?")
                            .arg(QStringLiteral("dir,title,artist,genre,cover,badge,base,accent,track_count")))
        , cost(std::move(counters))
        , reader(statement, storedRecordOfRow, *cost)
    {
    }
    SqliteStatement statement;
    std::shared_ptr<ReadCounters> cost;
    UnchangedRecordReader reader;
};

std::atomic<bool> blurayReadFailedOnce{false};

} // namespace

StoredAlbums loadStoredAlbums(QSqlDatabase &db, bool full)
{
    StoredAlbums stored;
    SqliteStatement q(db, QStringLiteral("SELECT dir,track_count,badge,mtime,id FROM albums"));
    while (q.step() == SqliteStatement::Row) {
        const QString path = loc::fullIfSameAnchor(q.text(0));
        if (path.isEmpty())
            continue;
        stored.stamps.insert(path, q.integer(3));
        stored.ids.insert(path, q.integer(4));
        if (!full)
            stored.reuse.rows.insert(path, {int(q.integer(1)), q.text(2).startsWith(QLatin1String("DVD"))});
    }
    if (full)
        return stored;

    auto records = std::make_shared<RecordReading>(db, stored.cost);
    stored.reuse.load = [records](const QString &path) { return records->reader.load(path); };

    auto bluray = std::make_shared<QSqlQuery>(db);
    bluray->prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
    stored.reuse.blurayRecord = [bluray](const QString &path) {
        int record = -1;
        bluray->bindValue(0, loc::keyOrEmpty(path));
        if (!bluray->exec()) {
            if (!blurayReadFailedOnce.exchange(true))
                qWarning().noquote() << QStringLiteral("[scan] reading which record a Blu-ray shows failed — it is read from disk:")
                                     << bluray->lastError().text().trimmed();
        } else if (bluray->next()) {
            const QJsonArray list = QJsonDocument::fromJson(bluray->value(0).toString().toUtf8()).array();
            if (!list.isEmpty())
                record = list.first().toObject().value(QStringLiteral("record")).toInt(-1);
        }
        bluray->finish();
        return record;
    };
    auto tracks = std::make_shared<QSqlQuery>(db);
    tracks->prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
    stored.reuse.trackFolders = [tracks](const QString &path) {
        QSet<QString> folders;
        const QString key = loc::keyOrEmpty(path);
        tracks->bindValue(0, key);
        if (tracks->exec() && tracks->next()) {
            const QVariantList list = QJsonDocument::fromJson(tracks->value(0).toString().toUtf8()).array().toVariantList();
            for (const QVariant &track : loc::tracklistToFull(key, list)) {
                const QString file = track.toMap().value(QStringLiteral("path")).toString();
                if (!file.isEmpty())
                    folders.insert(QFileInfo(file).path());
            }
        }
        tracks->finish();
        return folders;
    };
    return stored;
}

QString reuseLine(const ReadCounters &cost)
{
    if (cost.readCount + cost.goneCount + cost.failedCount <= 0)
        return QString();
    return QStringLiteral("[scan] %1 unchanged records read on demand in %2 ms%3%4")
        .arg(cost.readCount)
        .arg(cost.readNs / 1000000)
        .arg(cost.goneCount ? QStringLiteral(", %1 gone (read from disk)").arg(cost.goneCount) : QString())
        .arg(cost.failedCount ? QStringLiteral(", %1 FAILED (read from disk)").arg(cost.failedCount) : QString());
}

int storedAlbumDirCount(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT value FROM meta WHERE key='scan_album_dirs'")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

void storeAlbumDirCount(QSqlDatabase &db, int count)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('scan_album_dirs',?)"));
    q.addBindValue(count);
    q.exec();
}

} // namespace velmora::scan
