// Album folders moved or renamed since the last look: each gone folder is paired with a new folder
// holding the same music, and the album row and every per-album row follow it to the new key,
// so the album keeps its id, the listener's corrections and choices and all that was learned.
#include "scancommit.h"

#include "library/places/anchorstore.h"
#include "tracklistsig.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <algorithm>

namespace velmora {
namespace {

// One side's signatures: the first folder of each, and those that more than one folder has.
struct Signatures
{
    QHash<QString, QString> byName; // name-and-music signature -> folder key
    QHash<QString, QString> byMusic; // music signature -> folder key
    QSet<QString> nameTwice;
    QSet<QString> musicTwice;

    void enter(const QString &key, int count, const QVariantList &tracklist)
    {
        add(byName, nameTwice, tracklistFileSignature(key, count, tracklist), key);
        add(byMusic, musicTwice, tracklistTimeSignature(count, tracklist), key);
    }

private:
    static void add(QHash<QString, QString> &map, QSet<QString> &twice, const QString &signature, const QString &key)
    {
        if (signature.isEmpty())
            return;
        if (map.contains(signature))
            twice.insert(signature);
        else
            map.insert(signature, key);
    }
};

} // namespace

void ScanCommit::moveFolders()
{
    const bool anyNew = std::any_of(m_records.cbegin(), m_records.cend(),
                                    [this](const LookRecord &looked) { return !m_stored.contains(looked.key); });
    if (!anyNew)
        return;

    // The gone side first: in a first look, and in most others, no folder is gone and the new
    // folders' signatures are not needed.
    Signatures gone;
    {
        QSqlQuery row(m_db);
        row.prepare(QStringLiteral("SELECT track_count, tracklist FROM albums WHERE dir=?"));
        for (const QString &key : goneFolders()) {
            row.bindValue(0, key);
            if (!row.exec() || !row.next())
                continue;
            const int count = row.value(0).toInt();
            const QVariantList tracklist = QJsonDocument::fromJson(row.value(1).toString().toUtf8()).array().toVariantList();
            row.finish();
            gone.enter(key, count, tracklist);
        }
    }
    if (gone.byName.isEmpty() && gone.byMusic.isEmpty())
        return;

    Signatures fresh;
    for (const LookRecord &looked : std::as_const(m_records)) {
        if (m_stored.contains(looked.key))
            continue;
        const QVariantMap &record = looked.record;
        fresh.enter(looked.key, record.value(QStringLiteral("tracks")).toInt(), record.value(QStringLiteral("tracklist")).toList());
    }

    QList<QPair<QString, QString>> moves; // (old key, new key)
    QSet<QString> pairedOld;
    QSet<QString> pairedNew;
    int byMusicAlone = 0;
    const auto pair = [&](const QHash<QString, QString> &newMap, const QSet<QString> &newTwice,
                          const QHash<QString, QString> &goneMap, const QSet<QString> &goneTwice, bool musicAlone) {
        for (auto it = newMap.cbegin(); it != newMap.cend(); ++it) {
            if (newTwice.contains(it.key()) || goneTwice.contains(it.key()))
                continue;
            const auto old = goneMap.constFind(it.key());
            if (old == goneMap.cend() || pairedOld.contains(old.value()) || pairedNew.contains(it.value()))
                continue;
            moves.append({old.value(), it.value()});
            pairedOld.insert(old.value());
            pairedNew.insert(it.value());
            if (musicAlone)
                ++byMusicAlone;
        }
    };
    pair(fresh.byName, fresh.nameTwice, gone.byName, gone.nameTwice, false);
    pair(fresh.byMusic, fresh.musicTwice, gone.byMusic, gone.musicTwice, true);
    if (moves.isEmpty())
        return;

    const QStringList tables = libint::dirTables(m_db, false);
    int moved = 0;
    QSqlQuery moveRow(m_db);
    moveRow.prepare(QStringLiteral("UPDATE albums SET dir=? WHERE dir=?"));
    for (const auto &[oldKey, newKey] : std::as_const(moves)) {
        moveRow.addBindValue(newKey);
        moveRow.addBindValue(oldKey);
        if (!exec(moveRow, nullptr))
            continue; // the old album is then removed as gone and the new folder written afresh

        if (tables.contains(QLatin1String("listener_version"))) {
            // The old folder's version choices win over any the new folder already had.
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("DELETE FROM listener_version WHERE dir=? AND EXISTS (SELECT 1 FROM listener_version "
                                     "WHERE dir=?)"));
            q.addBindValue(newKey);
            q.addBindValue(oldKey);
            count(exec(q, "scan: listener_version dest"));
        }
        for (const QString &table : tables) {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("UPDATE OR IGNORE %1 SET dir=? WHERE dir=?").arg(table));
            q.addBindValue(newKey);
            q.addBindValue(oldKey);
            count(exec(q, "scan: u"));
        }
        // Rows that could not move because the new folder has its own: the new folder's stay.
        for (const QString &table : tables) {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("DELETE FROM %1 WHERE dir=?").arg(table));
            q.addBindValue(oldKey);
            count(exec(q, "scan: d"));
        }
        const QString oldPrefix = oldKey + QLatin1Char('/');
        {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("UPDATE OR IGNORE tag_backup SET path = ? || substr(path, length(?) + 1) WHERE "
                                     "substr(path, 1, length(?)) = ?"));
            q.addBindValue(newKey + QLatin1Char('/'));
            q.addBindValue(oldPrefix);
            q.addBindValue(oldPrefix);
            q.addBindValue(oldPrefix);
            count(exec(q, "scan: tb"));
        }
        {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("DELETE FROM tag_backup WHERE substr(path,1,length(?))=?"));
            q.addBindValue(oldPrefix);
            q.addBindValue(oldPrefix);
            count(exec(q, "scan: tbd"));
        }
        // The record is written onto the moved row (its stamp cannot match -1), keeping its id,
        // and the old key is no longer a gone folder.
        m_storedIds.insert(newKey, m_storedIds.value(oldKey, 0));
        m_stored.insert(newKey, -1);
        m_storedIds.remove(oldKey);
        m_stored.remove(oldKey);
        ++moved;
    }
    if (moved > 0) {
        qInfo().noquote() << QStringLiteral("[scan] %1 album folder(s) moved or renamed — kept what was known about them%2")
                                 .arg(moved)
                                 .arg(byMusicAlone != 0
                                          ? QStringLiteral(" (%1 recognised by their music alone, the name having changed)")
                                                .arg(byMusicAlone)
                                          : QString());
    }
}

} // namespace velmora
