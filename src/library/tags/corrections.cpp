/*
 * Saves a corrected title or artist of one track and builds album maps from the library's rows. A
 * correction reads the album's JSON track list, changes one entry in memory, then writes the
 * overrides row and the album's row in one transaction, so that neither is saved without the
 * other. readTrackList supplies the list or the sentence that refuses, and commitCorrection runs
 * the statements and turns a failure into a sentence. The album look-ups share one column order,
 * which albumRowToMap reads by number.
 */
#include "corrections.h"

#include "library/pictures/coverurl.h"
#include "common/loc.h"
#include "library/queries/searchtext.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlError>

namespace velmora::corrections {

namespace {

// albumRowToMap reads these by position, 0 to 8, and nahColumn follows as 9; a column added or
// moved here shifts those numbers and the 10 to 12 in albumByDir.
const char *const albumColumns = "dir,title,artist,genre,cover,badge,base,accent,track_count";

// NULL when enrich_album has no row for the album or its not_all_here is NULL; otherwise 2 for a
// reason such as 'clicks at 12' and 1 for other reasons, a NULL nah_why included.
QString nahColumn()
{
    return QStringLiteral(",(SELECT CASE WHEN e.nah_why LIKE 'clicks at %' THEN 2 ELSE 1 END FROM enrich_album e "
                          "WHERE e.dir=%1.dir AND e.not_all_here IS NOT NULL) AS nah")
        .arg(QLatin1String("albums"));
}

// Steps 1 to 4 shared by both track corrections: the album's id and its track list, or the
// sentence that refuses.
struct TrackList
{
    qint64 id = 0;
    QJsonArray tracks;
    QString refusal;
};

// Callers must look at refusal first; when it is empty, id is set and index lies inside tracks.
TrackList readTrackList(QSqlDatabase &db, const QString &dir, int index)
{
    TrackList out;
    if (index < 0) {
        out.refusal = QStringLiteral("Invalid track.");
        return out;
    }
    if (!db.isOpen()) {
        out.refusal = QStringLiteral("The library database is not open.");
        return out;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id,tracklist FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (!q.exec()) {
        out.refusal = QStringLiteral("The library database could not be read just now. Nothing was changed.");
        return out;
    }
    if (!q.next()) {
        out.refusal = QStringLiteral("That album is no longer in the library.");
        return out;
    }
    out.id = q.value(0).toLongLong();
    const QJsonDocument doc = QJsonDocument::fromJson(q.value(1).toString().toUtf8());
    // Text that is not a JSON array counts as an empty list, so the check below refuses any index.
    out.tracks = doc.isArray() ? doc.array() : QJsonArray();
    if (index >= out.tracks.size())
        out.refusal = QStringLiteral("That track is no longer in the album.");
    return out;
}

QString compact(const QJsonArray &tracks)
{
    return QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact));
}

// Begin, every statement and the commit land together or not at all.
QString commitCorrection(QSqlDatabase &db, const char *label, const std::function<bool()> &statements, bool *saved)
{
    // On an early return the guard's destructor rolls back what the statements had written. saved
    // turns true only after a successful commit, which is why the callers set it to false
    // beforehand.
    SqlTransaction tx(db, label);
    if (!tx.begin() || !statements()) {
        qWarning().noquote() << QStringLiteral("%1 failed:").arg(QLatin1String(label)) << db.lastError().text().trimmed();
        return QStringLiteral("Could not save the correction.");
    }
    if (!tx.commit())
        return QStringLiteral("Could not save the correction.");
    if (saved)
        *saved = true;
    return {};
}

bool run(QSqlQuery &q)
{
    if (q.exec())
        return true;
    qWarning().noquote() << QStringLiteral("[db] correction statement failed:") << q.lastError().text().trimmed();
    return false;
}

} // namespace

QString setTrackTitle(QSqlDatabase &db, const QString &dir, int index, const QString &title, bool ftsUpkeep, bool *saved)
{
    if (saved)
        *saved = false;
    TrackList list = readTrackList(db, dir, index);
    if (!list.refusal.isEmpty())
        return list.refusal;
    const QString newTitle = title.trimmed();
    // at() and toObject() give copies, so the changed entry has to be put back into the array
    // before it is serialised.
    QJsonObject entry = list.tracks.at(index).toObject();
    entry.insert(QStringLiteral("title"), newTitle);
    list.tracks[index] = entry;
    const QString json = compact(list.tracks);
    const QString search = trackSearchText(list.tracks.toVariantList());
    return commitCorrection(db, "setTrackTitle", [&] {
        QSqlQuery q(db);
        // A second correction of the same track updates its row: artist is not in the SET list and
        // so survives, while source and was are cleared.
        q.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,title,updated_at) VALUES(?,?,?,?) "
                                 "ON CONFLICT(dir,track_index) DO UPDATE SET title=excluded.title,"
                                 "updated_at=excluded.updated_at,source=NULL,was=NULL"));
        q.addBindValue(dir);
        q.addBindValue(index);
        // Qt binds a null QString as SQL NULL; an empty title is stored as empty text instead.
        q.addBindValue(newTitle.isNull() ? QString::fromUtf8("") : newTitle);
        q.addBindValue(QDateTime::currentSecsSinceEpoch());
        if (!run(q))
            return false;
        q.prepare(QStringLiteral("UPDATE albums SET tracklist=?,track_search=? WHERE id=?"));
        q.addBindValue(json);
        q.addBindValue(search);
        q.addBindValue(list.id);
        if (!run(q))
            return false;
        if (!ftsUpkeep)
            return true;
        // The album's id serves as the rowid, so the old text goes out before the new text enters
        // under the same number. A failure here undoes the title as well, being in the same
        // transaction.
        q.prepare(QStringLiteral("DELETE FROM tracks_fts WHERE rowid=?"));
        q.addBindValue(list.id);
        if (!run(q))
            return false;
        q.prepare(QStringLiteral("INSERT INTO tracks_fts(rowid,track) VALUES(?,?)"));
        q.addBindValue(list.id);
        q.addBindValue(search);
        return run(q);
    }, saved);
}

// Works like setTrackTitle but leaves track_search and tracks_fts as they are, and a repeated
// correction keeps the row's source and was.
QString setTrackArtist(QSqlDatabase &db, const QString &dir, int index, const QString &artist, bool *saved)
{
    if (saved)
        *saved = false;
    TrackList list = readTrackList(db, dir, index);
    if (!list.refusal.isEmpty())
        return list.refusal;
    const QString newArtist = artist.trimmed();
    QJsonObject entry = list.tracks.at(index).toObject();
    // An empty artist takes the key out of the track's entry, while overrides still gets a row
    // with empty text, so the removal itself is on record.
    if (newArtist.isEmpty())
        entry.remove(QStringLiteral("artist"));
    else
        entry.insert(QStringLiteral("artist"), newArtist);
    list.tracks[index] = entry;
    const QString json = compact(list.tracks);
    return commitCorrection(db, "setTrackArtist", [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,artist,updated_at) VALUES(?,?,?,?) "
                                 "ON CONFLICT(dir,track_index) DO UPDATE SET artist=excluded.artist,"
                                 "updated_at=excluded.updated_at"));
        q.addBindValue(dir);
        q.addBindValue(index);
        q.addBindValue(newArtist.isNull() ? QString::fromUtf8("") : newArtist);
        q.addBindValue(QDateTime::currentSecsSinceEpoch());
        if (!run(q))
            return false;
        q.prepare(QStringLiteral("UPDATE albums SET tracklist=? WHERE id=?"));
        q.addBindValue(json);
        q.addBindValue(list.id);
        return run(q);
    }, saved);
}

QVariantMap albumRowToMap(const QSqlQuery &row, bool withNah)
{
    QVariantMap m{{QStringLiteral("path"), row.value(0).toString()},
                  {QStringLiteral("title"), row.value(1).toString()},
                  {QStringLiteral("artist"), row.value(2).toString()},
                  {QStringLiteral("genre"), row.value(3).toString()},
                  {QStringLiteral("cover"), coverRefToUrl(row.value(4).toString())},
                  {QStringLiteral("badge"), row.value(5).toString()},
                  {QStringLiteral("base"), row.value(6).toString()},
                  {QStringLiteral("accent"), row.value(7).toString()},
                  {QStringLiteral("tracks"), row.value(8).toInt()}};
    if (withNah) {
        // NULL reads as 0 and sets neither flag, 1 sets notAllHere alone, 2 sets both.
        m.insert(QStringLiteral("notAllHere"), row.value(9).toInt() > 0);
        m.insert(QStringLiteral("nahClicks"), row.value(9).toInt() == 2);
    }
    return m;
}

QVariantMap albumByDir(QSqlDatabase &db, const QString &dir)
{
    const QString key = loc::key(dir);
    if (key.isEmpty() || !db.isOpen())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE dir=?")
                  .arg(QLatin1String(albumColumns) + nahColumn()
                       + QStringLiteral(",year,(SELECT e.nah_why FROM enrich_album e WHERE e.dir=albums.dir),"
                                        "(SELECT e.nah_file FROM enrich_album e WHERE e.dir=albums.dir)")));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap m = albumRowToMap(q, true);
    // A NULL year is left out of the map, since toInt would turn it into 0.
    if (!q.value(10).isNull())
        m.insert(QStringLiteral("year"), q.value(10).toInt());
    m.insert(QStringLiteral("notAllHereWhy"), q.value(11).toString());
    const QString nahFile = loc::full(q.value(12).toString());
    // Keeps what follows the last slash: a/b/03.flac gives 03.flac.
    m.insert(QStringLiteral("notAllHereFile"), nahFile.section(QLatin1Char('/'), -1));
    return m;
}

QVariantList albumsUnder(QSqlDatabase &db, const QString &dir)
{
    if (dir.isEmpty() || !db.isOpen())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE dir > ? AND dir < ? ORDER BY dir LIMIT 50")
                  .arg(QLatin1String(albumColumns) + nahColumn()));
    // '0' is the character right after '/', so the range holds the paths that begin with dir and a
    // slash: for m/a it takes m/a/x but not m/a or m/ab. Unlike a LIKE pattern, it needs no
    // escaping of % or _ in folder names.
    q.addBindValue(dir + QLatin1Char('/'));
    q.addBindValue(dir + QLatin1Char('0'));
    QVariantList out;
    if (!q.exec())
        return out;
    while (q.next())
        out << albumRowToMap(q, true);
    return out;
}

QVariantMap notAllHereWhys(QSqlDatabase &db, const QString &dir)
{
    if (dir.isEmpty() || !db.isOpen())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT file, why FROM nah_track WHERE dir=? AND why IS NOT NULL"));
    q.addBindValue(dir);
    QVariantMap out;
    if (!q.exec())
        return out;
    while (q.next())
        out.insert(q.value(0).toString(), q.value(1).toString());
    return out;
}

} // namespace velmora::corrections
