/*
 * Carries out renames of records and tracks in three stages: the correction row in overrides, then
 * the albums row, then the full-text row. The constructor prepares the statements, and the rename
 * methods bind and run them through write(), so one shared success flag decides whether the later
 * stages still happen. No transaction is opened here, so rows written before a failure stay unless
 * the caller rolls them back. The rename methods do not check for the listener's own corrections
 * either: the caller asks protectedIndexes() first and leaves those positions out.
 */
#include "recordnamewriter.h"

#include "library/names/names.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "library/queries/searchtext.h"

#include <QtCore/QMap>
#include <QtCore/QVariantMap>

namespace velmora {

RecordNameWriter::RecordNameWriter(QSqlDatabase &db, const Library &library, const char *step, TrackWas trackWas,
                                   qint64 nowSecs)
    : m_db(db), m_library(library), m_step(step), m_nowSecs(nowSecs), m_own(db), m_ovAlbum(db), m_ovTrack(db),
      m_upAlbum(db), m_upTracks(db), m_albumFtsOut(db), m_albumFtsIn(db), m_trackFtsOut(db), m_trackFtsIn(db)
{
    m_own.prepare(QStringLiteral("SELECT track_index, source FROM overrides WHERE dir=?"));
    // Row -1 stands for the record itself. On conflict an empty incoming name keeps the stored
    // one, and a NULL source stays NULL, so a listener's row is not relabelled as 'mb'; any other
    // source becomes 'mb'.
    m_ovAlbum.prepare(QStringLiteral(
        "INSERT INTO overrides(dir,track_index,title,artist,genre,updated_at,source) VALUES(?,-1,?,?,'',?,'mb') "
        "ON CONFLICT(dir,track_index) DO UPDATE SET title=CASE WHEN excluded.title<>'' THEN excluded.title ELSE "
        "overrides.title END,artist=CASE WHEN excluded.artist<>'' THEN excluded.artist ELSE overrides.artist END,"
        "updated_at=excluded.updated_at,source=CASE WHEN overrides.source IS NULL THEN NULL ELSE 'mb' END"));
    // With A renamed to B and then B to C, the second call brings B as the replaced name: First
    // keeps A in was, Latest stores B.
    m_ovTrack.prepare(QStringLiteral(
                          "INSERT INTO overrides(dir,track_index,title,updated_at,source,was) VALUES(?,?,?,?,'mb',?) "
                          "ON CONFLICT(dir,track_index) DO UPDATE SET title=excluded.title,updated_at=excluded.updated_at,"
                          "source=CASE WHEN overrides.source IS NULL THEN NULL ELSE 'mb' END,was=")
                      + (trackWas == TrackWas::First ? QStringLiteral("COALESCE(overrides.was, excluded.was)")
                                                     : QStringLiteral("excluded.was")));
    // A record with a shelf_artist keeps its artist_search, so a new artist name does not move its
    // sort key.
    m_upAlbum.prepare(QStringLiteral(
        "UPDATE albums SET title=?,artist=?,search=?,artist_search=CASE WHEN coalesce(shelf_artist,'')<>'' THEN "
        "artist_search ELSE ? END WHERE id=?"));
    m_upTracks.prepare(QStringLiteral("UPDATE albums SET tracklist=?,track_search=? WHERE id=?"));

    // Without both full-text tables current the search rows wait for the tidy's rebuild.
    m_searchRows = library.ftsAvailable() && albumSearchReady();
    // These four stay unprepared when the flag is false; refreshSearchRow() tests the same flag
    // before running them.
    if (m_searchRows) {
        m_albumFtsOut.prepare(QStringLiteral("DELETE FROM albums_fts WHERE rowid=?"));
        m_albumFtsIn.prepare(QStringLiteral("INSERT INTO albums_fts(rowid,search) VALUES(?,?)"));
        m_trackFtsOut.prepare(QStringLiteral("DELETE FROM tracks_fts WHERE rowid=?"));
        m_trackFtsIn.prepare(QStringLiteral("INSERT INTO tracks_fts(rowid,track) VALUES(?,?)"));
    }
}

QByteArray RecordNameWriter::label(const char *what) const
{
    // Returns a temporary, so constData() on it is valid only within the calling expression.
    return m_step + ": " + what;
}

bool RecordNameWriter::write(QSqlQuery &query, const QVariantList &values, const char *label)
{
    // Tested before binding: values bound but not run would stay in the query and shift those of
    // the next call.
    if (!m_ok)
        return false;
    for (const QVariant &v : values)
        query.addBindValue(v);
    m_ok = execLogged(query, label);
    return m_ok;
}

bool RecordNameWriter::protectedIndexes(const QString &dir, QSet<int> *indexes)
{
    // Cleared first, so after a failure the set is empty too; only the return value tells that
    // from a record without corrections.
    indexes->clear();
    m_own.addBindValue(dir);
    if (!execLogged(m_own, label("own").constData()))
        return false;
    // A NULL source is the listener's own correction.
    while (m_own.next())
        if (m_own.value(1).isNull())
            indexes->insert(m_own.value(0).toInt());
    m_own.finish();
    return true;
}

QString cappedName(const QString &name)
{
    if (name.size() <= longestDatabaseName)
        return name;
    // Counts UTF-16 units: if unit 500 is the first half of a surrogate pair it goes too, leaving
    // 499. Only names that were cut are trimmed.
    QString cut = name.left(longestDatabaseName);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut.trimmed();
}

void RecordNameWriter::renameAlbum(qint64 id, const QString &dir, const QString &title, const QString &artist,
                                   const QString &wholeTitle, const QString &wholeArtist)
{
    // Names come from the album database here: none may be larger than a name can be.
    const QString newTitle = cappedName(wholeTitle);
    const QString newArtist = cappedName(wholeArtist);
    // '' (never NULL) where a name does not change: the stored one stays.
    const QString none = QString::fromLatin1("");
    write(m_ovAlbum, {dir, newTitle.isEmpty() ? none : newTitle, newArtist.isEmpty() ? none : newArtist, m_nowSecs},
          label("ovAlbum").constData());
    // Only the names being replaced are remembered, so a change of title alone records no old
    // artist.
    QMap<QString, QString> was;
    if (!newTitle.isEmpty())
        was.insert(QStringLiteral("title"), title);
    if (!newArtist.isEmpty())
        was.insert(QStringLiteral("artist"), artist);
    if (m_ok)
        keepWasNames(m_db, dir, was);
    // The albums update sets both columns, so title and artist must be the names stored now: the
    // one that does not change is written back from them.
    const QString shownTitle = newTitle.isEmpty() ? title : newTitle;
    const QString shownArtist = newArtist.isEmpty() ? artist : newArtist;
    const QString search = m_library.searchTextFor(dir, shownTitle, shownArtist);
    write(m_upAlbum, {shownTitle, shownArtist, search, sortKey(shownArtist), id}, label("upAlbum").constData());
    refreshSearchRow(m_albumFtsOut, m_albumFtsIn, id, search);
}

void RecordNameWriter::renameTracks(qint64 id, const QString &dir, QVariantList tracks,
                                    const QList<TrackRename> &renames)
{
    if (!m_ok)
        return;
    for (const TrackRename &r : renames) {
        const QString title = cappedName(r.title);
        // The index is both the position in the tracklist and the track_index of the correction,
        // so it must lie within tracks.
        QVariantMap track = tracks.at(r.index).toMap();
        track.insert(QStringLiteral("title"), title);
        tracks[r.index] = track;
        write(m_ovTrack, {dir, r.index, title, m_nowSecs, r.was}, label("ovTrack").constData());
    }
    // Built after the loop, so that the text and the JSON hold all the new titles and one update
    // covers them.
    const QString trackText = trackSearchText(tracks);
    write(m_upTracks, {tracklistJson(tracks), trackText, id}, label("upTracks").constData());
    refreshSearchRow(m_trackFtsOut, m_trackFtsIn, id, trackText);
}

void RecordNameWriter::refreshSearchRow(QSqlQuery &out, QSqlQuery &in, qint64 id, const QString &text)
{
    // The old row goes first because the new one takes the same rowid, the album's id; if the
    // delete fails, nothing is inserted.
    if (m_searchRows && write(out, {id}, label("d").constData()))
        write(in, {id, text}, label("i").constData());
}

} // namespace velmora
