// Reading an album's tracks with paths that open, and the listener's correction of an album.
#include "library.h"

#include "audio/compare/trackalignment.h"
#include "library/schema/dbutil.h"
#include "genrerows.h"
#include "common/loc.h"
#include "searchfold.h"
#include "library/schema/sqltransaction.h"
#include "uiholdtimer.h"
#include "scan/genrenames.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <tuple>

using velmora::UiHoldTimer;

namespace {

const QString guiConnection = QStringLiteral("velmora");

} // namespace

QVariantList Library::tracksFor(const QString &dir) const
{
    UiHoldTimer hold("tracksFor");
    const QString key = velmora::loc::key(dir);
    if (!dbUsable())
        return {};
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(q.value(0).toString().toUtf8());
    if (!doc.isArray())
        return {};
    return velmora::loc::tracklistToFull(key, doc.array().toVariantList());
}

QVariantMap Library::alignVersionTrack(const QString &fromDir, int fromIndex, const QString &toDir) const
{
    UiHoldTimer hold("alignVersionTrack");
    QList<int> fromSeconds, toSeconds;
    QStringList fromTitles, toTitles;
    if (dbUsable()) {
        QSqlQuery q(QSqlDatabase::database(guiConnection, false));
        q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
        for (auto [dir, seconds, titles] : {std::tuple{fromDir, &fromSeconds, &fromTitles}, std::tuple{toDir, &toSeconds, &toTitles}}) {
            q.bindValue(0, velmora::loc::key(dir));
            if (q.exec() && q.next())
                velmora::family::readTracklistTimes(q.value(0).toString().toUtf8(), *seconds, *titles);
            q.finish();
        }
    }
    const velmora::family::Aligned aligned =
        velmora::family::alignVersionTrack(fromSeconds, fromIndex, toSeconds, fromTitles, toTitles);
    return {{QStringLiteral("index"), aligned.index},
            {QStringLiteral("same"), aligned.same},
            {QStringLiteral("secs"), aligned.index >= 0 && aligned.index < toSeconds.size() ? toSeconds.at(aligned.index) : 0}};
}

bool Library::hasFileBackup(const QString &dir) const
{
    UiHoldTimer hold("hasFileBackup");
    if (!dbUsable())
        return false;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    const QVariantList tracks = tracksFor(dir);
    for (const QVariant &t : tracks) {
        const QString path = t.toMap().value(QStringLiteral("path")).toString();
        if (path.isEmpty())
            continue;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM tag_backup WHERE path=?"));
        q.addBindValue(velmora::loc::key(path));
        if (q.exec() && q.next())
            return true;
    }
    return false;
}

QString Library::setAlbumTags(const QString &dir, const QString &title, const QString &artist, const QString &genre)
{
    using namespace velmora;
    if (!dbUsable())
        return tr("The library database is not open.");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    qint64 id = 0;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        if (!q.exec())
            return tr("The library database could not be read just now. Nothing was changed.");
        if (!q.next())
            return tr("That album is no longer in the library.");
        id = q.value(0).toLongLong();
    }
    const QString t = title.trimmed();
    const QString a = artist.trimmed();
    const QString g = scan::canonicalGenre(genre.trimmed());
    const QString shelf = g.isEmpty() ? QStringLiteral("Unspecified") : g;
    const QString search = searchTextFor(dir, t, a);

    SqlTransaction tx(db, "setAlbumTags");
    if (!tx.begin()) {
        qWarning().noquote() << QStringLiteral("setAlbumTags failed:") << lastLoggedError();
        return tr("Could not save the correction.");
    }
    bool ok = true;
    QString lastError;
    const auto run = [&](QSqlQuery &q) {
        if (!q.exec()) {
            ok = false;
            lastError = q.lastError().text().trimmed();
        }
    };
    QSqlQuery upsert(db);
    upsert.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,title,artist,genre,updated_at) VALUES(?,-1,?,?,?,?) "
                                  "ON CONFLICT(dir,track_index) DO UPDATE SET title=excluded.title,artist=excluded.artist,"
                                  "genre=excluded.genre,updated_at=excluded.updated_at,source=NULL,was=NULL"));
    upsert.addBindValue(dir);
    upsert.addBindValue(t);
    upsert.addBindValue(a);
    upsert.addBindValue(g.isNull() ? QStringLiteral("") : g);
    upsert.addBindValue(QDateTime::currentSecsSinceEpoch());
    run(upsert);
    writeTagGenres(db, dir, shelf, genre.trimmed(), &ok);
    QSqlQuery album(db);
    album.prepare(QStringLiteral("UPDATE albums SET title=?,artist=?,search=?,artist_search=CASE WHEN coalesce(shelf_artist,'')<>'' "
                                 "THEN artist_search ELSE ? END WHERE id=?"));
    album.addBindValue(t);
    album.addBindValue(a);
    album.addBindValue(search);
    album.addBindValue(sortKey(a));
    album.addBindValue(id);
    run(album);
    if (m_ftsAvailable && albumSearchReady()) {
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM albums_fts WHERE rowid=?"));
        del.addBindValue(id);
        run(del);
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("INSERT INTO albums_fts(rowid,search) VALUES(?,?)"));
        ins.addBindValue(id);
        ins.addBindValue(search);
        run(ins);
    }
    if (!ok) {
        qWarning().noquote() << QStringLiteral("setAlbumTags failed:") << lastError;
        return tr("Could not save the correction.");
    }
    if (!tx.commit())
        return tr("Could not save the correction.");
    Q_EMIT shelvesChanged();
    return QString();
}

void velmora::updateAlbumNames(const Library &library, QSqlDatabase &db, const QString &dir, const QString &title,
                               const QString &artist, bool *ok)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE albums SET title=?, artist=?, search=? WHERE dir=?"));
    q.addBindValue(title);
    q.addBindValue(artist);
    q.addBindValue(library.searchTextFor(dir, title, artist));
    q.addBindValue(dir);
    const bool ran = execLogged(q, "scan: up");
    if (ok)
        *ok = *ok && ran;
}
