// The pass over the look's records: each changed record gets its artist settled, the listener's
// corrections laid over it, its verdicts checked, its albums row written with the three search
// texts, its genre rows and mixtape state, and, while the index is current, its full-text rows.
#include "scancommit.h"

#include "common/crashrecord.h"
#include "library/queries/genrerows.h"
#include "library/library.h"
#include "library/queries/searchfold.h"
#include "library/queries/searchtext.h"
#include "tracklistjson.h"
#include "library/scan/lookreaders.h"

#include "common/constants.h"
#include "library/names/variousartists.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// "CD1", "disc 2", "DVD 03": a folder word that tags sometimes carry as the artist.
const QRegularExpression &discFolderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(cd|disc|disk|dvd)\\s*\\d{1,2}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

void ScanCommit::prepareStatements()
{
    m_statements = std::make_unique<Statements>(m_db);
    Statements &s = *m_statements;
    // A stored sleeve from the cache stays when the look found none; the covers folder's URL is
    // bound rather than written into the text. A new row gets the first-seen time the schema's
    // trigger would give it, in the insert itself: the trigger's second write of every new row
    // is what a first look would spend its time on.
    // The albums row of a new folder whose genre rows go in first takes its genre from them,
    // as the crown trigger would have set it, so the row is not written a second time per genre.
    const QString upsertText = QStringLiteral(
        "INSERT INTO albums(dir,mtime,title,artist,genre,cover,badge,track_count,base,accent,tracklist,search,track_search,"
        "artist_search,first_seen) VALUES(?,?,?,?,%1,?,?,?,?,?,?,?,?,?,CAST(strftime('%s','now') AS INTEGER)*1000) ON "
        "CONFLICT(dir) DO UPDATE SET mtime=excluded.mtime,"
        "title=excluded.title,artist=excluded.artist,genre=excluded.genre,cover=CASE WHEN coalesce(excluded.cover,'')='' AND "
        "(substr(coalesce(albums.cover,''),1,6)='cache:' OR instr(coalesce(albums.cover,''),?)=1) THEN albums.cover ELSE "
        "excluded.cover END,badge=excluded.badge,track_count=excluded.track_count,base=excluded.base,accent=excluded.accent,"
        "tracklist=CASE WHEN coalesce(excluded.tracklist,'') IN ('','[]') THEN albums.tracklist ELSE excluded.tracklist END,"
        "search=excluded.search,track_search=CASE WHEN coalesce(excluded.tracklist,'') IN ('','[]') THEN albums.track_search "
        "ELSE excluded.track_search END,artist_search=CASE WHEN coalesce(albums.shelf_artist,'')<>'' THEN albums.artist_search "
        "ELSE excluded.artist_search END");
    s.upsert = std::make_unique<SqliteStatement>(m_db, upsertText.arg(QStringLiteral("?")));
    s.insertNew = std::make_unique<SqliteStatement>(m_db, upsertText.arg(topGenresText(QStringLiteral("?"))));
    if (m_perAlbumSearch) {
        s.selectId.prepare(QStringLiteral("SELECT id FROM albums WHERE dir=?"));
        s.ftsDelete.prepare(QStringLiteral("DELETE FROM albums_fts WHERE rowid=?"));
        s.ftsInsert.prepare(QStringLiteral("INSERT INTO albums_fts(rowid,search) VALUES(?,?)"));
        s.tracksDelete.prepare(QStringLiteral("DELETE FROM tracks_fts WHERE rowid=?"));
        s.tracksInsert.prepare(QStringLiteral("INSERT INTO tracks_fts(rowid,track) VALUES(?,?)"));
    }
    s.identified.prepare(QStringLiteral("SELECT 1 FROM enrich_album WHERE dir=? AND mb_status='MB_OK'"));
    s.storedRow.prepare(QStringLiteral("SELECT title, artist, tracklist FROM albums WHERE dir=?"));
    s.dropUncertain.prepare(QStringLiteral("UPDATE enrich_album SET mb_status=NULL, mbid=NULL, mb_why=NULL, confidence=NULL "
                                           "WHERE dir=? AND mb_status IN ('MB_NOMATCH','MB_MAYBE')"));
    s.dropVerdict.prepare(QStringLiteral("UPDATE enrich_album SET mb_status=NULL, mbid=NULL, mb_why=NULL, confidence=NULL, "
                                         "names_at=NULL, spell_at=NULL, genres_at=NULL WHERE dir=?"));
    s.correctionRows.prepare(QStringLiteral("SELECT track_index, title, artist, genre, was FROM overrides WHERE dir=? AND "
                                            "source IN ('mb','mb-off')"));
    s.keepWas.prepare(QStringLiteral("UPDATE overrides SET was=? WHERE dir=? AND track_index=?"));
    s.tagDelete.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source='tag'"));
    s.topReset.prepare(QStringLiteral("UPDATE album_genre SET top=0 WHERE dir=?"));
    // A new genre row gets its shuffle place as the schema's trigger would give it, without a
    // second write of the row.
    s.tagInsert = std::make_unique<SqliteStatement>(
        m_db, QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv,shuffle) VALUES(?,?,1000,1,'tag',?,?,"
                             "abs(random())) ON CONFLICT(dir,genre) DO UPDATE SET share=1000, top=1, source='tag', "
                             "raw=excluded.raw, mapv=excluded.mapv"));
    s.hintInsert = std::make_unique<SqliteStatement>(
        m_db, QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv,shuffle) VALUES(?,?,0,1,'hint',?,?,"
                             "abs(random())) ON CONFLICT(dir,genre) DO UPDATE SET top=1"));
    s.mixtapeFlagOff.prepare(QStringLiteral("UPDATE albums SET mixtape=NULL WHERE dir=? AND mixtape IS NOT NULL"));
    s.mixtapeRowsOff.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source IN ('mixtape','vote')"));
    s.votesOff.prepare(QStringLiteral("UPDATE albums SET mix_votes=NULL WHERE dir=?"));
    s.mixtapeVerdictOff.prepare(QStringLiteral("UPDATE enrich_album SET mb_status=NULL WHERE dir=? AND mb_status='MB_MIXTAPE'"));
}

void ScanCommit::readyToWrite()
{
    if (m_statements)
        return;
    prepareStatements();
    loadRowsPresent();
}

void ScanCommit::loadRowsPresent()
{
    const auto load = [this](const char *sql, QSet<QString> &into) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (q.exec(QString::fromLatin1(sql))) {
            while (q.next())
                into.insert(q.value(0).toString());
        }
    };
    load("SELECT dir FROM albums", m_albumRows);
    load("SELECT DISTINCT dir FROM album_genre", m_genreRows);
    load("SELECT dir FROM albums WHERE mixtape IS NOT NULL OR mix_votes IS NOT NULL UNION SELECT dir FROM album_genre "
         "WHERE source IN ('mixtape','vote') UNION SELECT dir FROM enrich_album WHERE mb_status='MB_MIXTAPE'",
         m_mixtapeTraces);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT dir, mixtape FROM overrides WHERE track_index=-1 AND mixtape IS NOT NULL"))) {
        while (q.next())
            m_mixtapeAnswers.insert(q.value(0).toString(), q.value(1).toLongLong());
    }
}

bool ScanCommit::compilationByTracks(const QVariantMap &record, const QVariantList &tracklist, const QString &albumArtist)
{
    if (record.value(QStringLiteral("mixtape")).toBool() || tracklist.size() <= 4 || albumArtist.isEmpty()
        || isVariousArtists(albumArtist))
        return false;
    QStringList artists;
    for (const QVariant &track : tracklist)
        artists << track.toMap().value(QStringLiteral("artist")).toString();
    return looksLikeCompilation(artists, albumArtist);
}

void ScanCommit::makeAhead(LookRecord &looked) const
{
    Ahead &a = looked.ahead;
    QVariantMap formed = looked.record;
    storeForm(looked.key, formed);
    a.title = formed.value(QStringLiteral("title")).toString();
    a.artist = formed.value(QStringLiteral("artist")).toString();
    a.hasCover = formed.contains(QStringLiteral("cover"));
    a.cover = formed.value(QStringLiteral("cover"));
    a.hasTracklist = formed.contains(QStringLiteral("tracklist"));
    a.tracklist = formed.value(QStringLiteral("tracklist")).toList();
    a.compilation = compilationByTracks(formed, a.tracklist, a.artist);
    a.tracklistJson = compactTracklistJson(a.tracklist);
    a.trackSearch = trackSearchText(a.tracklist);
    a.search = m_library.searchTextFor(looked.key, a.title, a.artist);
    a.artistSearch = sortKey(a.artist);
    a.made = true;
}

void ScanCommit::startAhead()
{
    // Only the records the pass will probably write: in an ordinary look most are skipped.
    auto work = std::make_unique<AheadWork>();
    const qsizetype n = m_records.size();
    work->records = m_records.data();
    work->state = std::make_unique<std::atomic<int>[]>(size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const LookRecord &looked = work->records[i];
        const bool planned = m_full || m_stored.value(looked.key, -1) != m_scanned.value(looked.key, 0);
        work->state[i].store(planned ? AheadWork::Open : AheadWork::NotPlanned, std::memory_order_relaxed);
        if (planned)
            work->order.push_back(i);
    }
    if (!work->order.empty()) {
        // Threads made here keep the committing thread's low priority; the committing thread
        // writes meanwhile, and makes a record's part itself when it gets there first.
        const int cores = std::max(1, scan::LookReaders::coreCount());
        const size_t threads = std::min<size_t>(size_t(std::max(1, cores - 1)), (work->order.size() + 63) / 64);
        AheadWork *w = work.get();
        for (size_t t = 0; t < threads; ++t) {
            w->threads.emplace_back([this, w]() {
                velmora::platform::ensureAltSignalStack();
                for (size_t k = w->next++; k < w->order.size() && !w->stop.load(std::memory_order_relaxed); k = w->next++) {
                    const qsizetype i = w->order[k];
                    if (!w->claim(i))
                        continue;
                    makeAhead(w->records[i]);
                    w->done(i);
                }
            });
        }
    }
    m_ahead = std::move(work);
}

void ScanCommit::awaitAhead(qsizetype index)
{
    AheadWork *w = m_ahead.get();
    if (!w)
        return;
    const int state = w->state[index].load(std::memory_order_acquire);
    if (state == AheadWork::Made || state == AheadWork::NotPlanned)
        return;
    if (w->claim(index)) {
        makeAhead(w->records[index]);
        w->state[index].store(AheadWork::Made, std::memory_order_release);
        return;
    }
    std::unique_lock<std::mutex> lock(w->mutex);
    w->made.wait(lock, [w, index] { return w->state[index].load(std::memory_order_acquire) == AheadWork::Made; });
}

void ScanCommit::writeRecord(const QString &key, QVariantMap &record, const Ahead &ahead)
{
    const qint64 stamp = m_scanned.value(key, 0);

    bool cleared = false;
    if (m_borrowed.contains(key) && !record.value(QStringLiteral("artist")).toString().isEmpty()) {
        record.insert(QStringLiteral("artist"), QString());
        cleared = true;
    }
    const QString artist = record.value(QStringLiteral("artist")).toString();
    if (isVariousArtists(artist) && artist != variousArtistsName) {
        record.insert(QStringLiteral("artist"), variousArtistsName);
    } else if (discFolderPattern().match(artist.trimmed()).hasMatch()) {
        record.insert(QStringLiteral("artist"), QString());
    } else if (!m_full && !cleared && m_stored.value(key, -1) == stamp) {
        return; // unchanged since the last look: no statement at all
    }
    readyToWrite();
    Statements &s = *m_statements;
    if (ahead.made) {
        if (ahead.hasCover)
            record.insert(QStringLiteral("cover"), ahead.cover);
        if (ahead.hasTracklist)
            record.insert(QStringLiteral("tracklist"), ahead.tracklist);
    } else {
        storeForm(key, record);
    }

    // Tracks by many different artists make a compilation, unless the album database said otherwise.
    QVariantList tracklist = record.value(QStringLiteral("tracklist")).toList();
    const QString albumArtist = record.value(QStringLiteral("artist")).toString();
    const bool compilation = ahead.made && albumArtist == ahead.artist ? ahead.compilation
                                                                       : compilationByTracks(record, tracklist, albumArtist);
    if (compilation) {
        s.identified.bindValue(0, key);
        const bool identified = exec(s.identified, nullptr) && s.identified.next();
        s.identified.finish();
        if (!identified)
            record.insert(QStringLiteral("artist"), variousArtistsName);
    }

    applyCorrections(key, record);
    checkVerdicts(key, record);

    // The listener's corrections are the only step that changes the tracks after the look.
    const bool tracksAsAhead = ahead.made && !m_corrections.contains(key);
    const QString title = record.value(QStringLiteral("title")).toString();
    const QString finalArtist = record.value(QStringLiteral("artist")).toString();
    const bool namesAsAhead = ahead.made && title == ahead.title && finalArtist == ahead.artist;
    if (!tracksAsAhead)
        tracklist = record.value(QStringLiteral("tracklist")).toList();
    const QString search = namesAsAhead ? ahead.search : m_library.searchTextFor(key, title, finalArtist);
    const QString trackSearch = tracksAsAhead ? ahead.trackSearch : trackSearchText(tracklist);
    const QString artistSearch = namesAsAhead ? ahead.artistSearch : sortKey(finalArtist);

    // A record taken back unchanged from the library carries neither its tracks nor the scan's
    // mixtape guess: its genre rows and mixtape state stay as they were. A folder new to the
    // library, without genre rows of its own yet, gets them before its albums row: the crown
    // triggers then find no row to rewrite, and the row is written once with the genre they give.
    const bool scanned = record.contains(QStringLiteral("tracklist"));
    const bool genresBefore = scanned && !m_albumRows.contains(key) && !m_genreRows.contains(key);
    const bool genresFirst = genresBefore && writeTagGenres(key, record);
    SqliteStatement &upsert = genresFirst ? *s.insertNew : *s.upsert;
    upsert.bindText(0, key);
    upsert.bindValue(1, stamp);
    upsert.bindValue(2, record.value(QStringLiteral("title")));
    upsert.bindValue(3, record.value(QStringLiteral("artist")));
    upsert.bindValue(4, genresFirst ? QVariant(key) : record.value(QStringLiteral("genre")));
    int at = 5;
    for (const char *field : {"cover", "badge", "tracks", "base", "accent"})
        upsert.bindValue(at++, record.value(QString::fromLatin1(field)));
    const QString tracklistJson = tracksAsAhead ? ahead.tracklistJson : compactTracklistJson(tracklist);
    upsert.bindText(10, tracklistJson);
    upsert.bindText(11, search);
    upsert.bindText(12, trackSearch);
    upsert.bindText(13, artistSearch);
    upsert.bindText(14, m_coversUrl);
    count(exec(upsert, "scan: up"));
    m_albumRows.insert(key);
    // The row's track search was just written from its tracks, as the refill would write it.
    if (!tracklistJson.isEmpty() && tracklistJson != QLatin1String("[]"))
        m_freshTrackSearch.insert(key);
    m_searchWritten = search;

    if (scanned) {
        if (!genresBefore)
            writeTagGenres(key, record);
        // A mixtape's genre rows come after its albums row and need the triggers set aside.
        if (m_triggersAside && m_mixtapeAnswers.value(key, record.value(QStringLiteral("mixtape")).toBool() ? 1 : 0) == 1)
            m_laterMixtapes.append({key, record});
        else
            applyMixtape(key, record);
    }
    if (m_perAlbumSearch)
        writeFullTextRows(key, trackSearch);
}

void ScanCommit::writeFullTextRows(const QString &key, const QString &trackSearch)
{
    // Kept for the end of the pass: a full-text write between two statements that fire triggers
    // would have the index flush what it holds at every record.
    m_pendingFullText.append({key, m_searchWritten, trackSearch});
}

void ScanCommit::flushFullTextRows()
{
    if (m_pendingFullText.isEmpty())
        return;
    Statements &s = *m_statements;
    for (const PendingFullText &row : std::as_const(m_pendingFullText)) {
        qint64 id = 0;
        if (const auto seen = m_indexedIds.constFind(row.key); seen != m_indexedIds.cend()) {
            id = seen.value();
        } else if (const auto stored = m_storedIds.constFind(row.key); stored != m_storedIds.cend()) {
            id = stored.value();
        } else {
            s.selectId.bindValue(0, row.key);
            if (exec(s.selectId, nullptr) && s.selectId.next())
                id = s.selectId.value(0).toLongLong();
            s.selectId.finish();
        }
        m_indexedIds.insert(row.key, id);

        s.ftsDelete.addBindValue(id);
        count(exec(s.ftsDelete, "scan: ftsDel"));
        s.ftsInsert.addBindValue(id);
        s.ftsInsert.addBindValue(row.search);
        count(exec(s.ftsInsert, "scan: ftsIns"));
        if (row.trackSearch.isEmpty())
            continue;
        s.tracksDelete.addBindValue(id);
        count(exec(s.tracksDelete, "scan: trkDel"));
        s.tracksInsert.addBindValue(id);
        s.tracksInsert.addBindValue(row.trackSearch);
        count(exec(s.tracksInsert, "scan: trkIns"));
    }
    m_pendingFullText.clear();
}

void ScanCommit::refillTrackSearch()
{
    if (!m_refill)
        return;
    // Rows this look wrote are current already: in a first look that is every row.
    if (m_statements && m_freshTrackSearch.size() == m_albumRows.size())
        return;
    QList<QPair<qint64, QString>> rows;
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        const QString sql = m_trackSearchStale ? QStringLiteral("SELECT id,dir,tracklist FROM albums")
                                               : QStringLiteral("SELECT id,dir,tracklist FROM albums WHERE track_search IS NULL");
        if (exec(q, sql, nullptr)) {
            while (q.next()) {
                if (!m_freshTrackSearch.contains(q.value(1).toString()))
                    rows.append({q.value(0).toLongLong(), q.value(2).toString()});
            }
        }
    }
    QSqlQuery update(m_db);
    update.prepare(QStringLiteral("UPDATE albums SET track_search=? WHERE id=?"));
    for (const auto &[id, tracklist] : std::as_const(rows)) {
        update.addBindValue(trackSearchText(QJsonDocument::fromJson(tracklist.toUtf8()).array().toVariantList()));
        update.addBindValue(id);
        count(exec(update, "scan: tu"));
    }
}

} // namespace velmora
