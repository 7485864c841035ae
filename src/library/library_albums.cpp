// Reading an album's tracks with paths that open, lining up the tracks of two versions, the scan
// commit's renaming of an album and the albums that stand under two artists.
#include "library.h"

#include "audio/compare/trackalignment.h"
#include "library/guiconnection.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/listener/uiholdtimer.h"
#include "library/names/albumartists.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlQuery>

#include <tuple>

using velmora::UiHoldTimer;

// Reads an album's stored JSON tracklist and keeps its names and its artist links up to date. The
// two readers go through the window's connection and look the row up by the key form of the
// folder, while the two writers use whatever connection the caller hands in. An unusable database,
// a missing row or JSON that is not an array gives an empty track list here. The key is also what
// turns the stored entries back into full paths.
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

// Runs one prepared query for both folders and passes the two sets of seconds and titles to the
// family aligner. A folder without a row leaves its lists empty, and the aligner is still called
// with them.
QVariantMap Library::alignVersionTrack(const QString &fromDir, int fromIndex, const QString &toDir) const
{
    UiHoldTimer hold("alignVersionTrack");
    QList<int> fromSeconds, toSeconds;
    QStringList fromTitles, toTitles;
    if (dbUsable()) {
        QSqlQuery q(QSqlDatabase::database(guiConnection, false));
        q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
        // The tuple carries pointers, so the loop fills the outer lists although each binding is a
        // copy.
        for (auto [dir, seconds, titles] : {std::tuple{fromDir, &fromSeconds, &fromTitles}, std::tuple{toDir, &toSeconds, &toTitles}}) {
            q.bindValue(0, velmora::loc::key(dir));
            if (q.exec() && q.next())
                velmora::family::readTracklistTimes(q.value(0).toString().toUtf8(), *seconds, *titles);
            // Ends the first folder's result before the statement is bound again, and leaves no
            // read open after the second.
            q.finish();
        }
    }
    const velmora::family::Aligned aligned =
        velmora::family::alignVersionTrack(fromSeconds, fromIndex, toSeconds, fromTitles, toTitles);
    // The index may lie outside the target list, so the length is looked up only when it fits:
    // with 10 tracks, index -1 or 10 gives 0 seconds.
    return {{QStringLiteral("index"), aligned.index},
            {QStringLiteral("same"), aligned.same},
            {QStringLiteral("secs"), aligned.index >= 0 && aligned.index < toSeconds.size() ? toSeconds.at(aligned.index) : 0}};
}

// The folder is bound as given, with no key conversion, so the caller must pass it in the form the
// row holds. The search text is rebuilt in the same statement, which keeps it in step with the new
// title and artist.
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
    // A failure sticks: a later success cannot turn the flag true again, so one flag can cover
    // many albums. Null means the caller keeps no tally.
    if (ok)
        *ok = *ok && ran;
}

// The mark tick is posted only when the rebuild reports a change, so a pass that alters nothing
// stays silent.
void Library::stepAlbumArtists(QSqlDatabase &db)
{
    QElapsedTimer timer;
    timer.start();
    bool changed = false;
    int count = 0;
    if (!velmora::artists::rebuild(db, &changed, &count)) {
        qWarning().noquote() << QStringLiteral("[artists] the albums by two artists could not be written — tried again next pass");
        return;
    }
    if (!changed)
        return;
    qInfo().noquote() << QStringLiteral("[artists] %1 albums now stand under two artists (feat. / &) — %2 ms")
                             .arg(count).arg(timer.elapsed());
    postMarkTick(true);
}
