// The tidy pass that every opening starts on a thread of its own: the rest of the schema ladder,
// the launch heals and the wall's threshold catch-up, off the window's thread.
#include "library/jobs/launchtidy.h"

#include "library/library.h"

#include "library/pictures/coverpaths.h"
#include "library/schema/dbutil.h"
#include "library/queries/genrerows.h"
#include "library/schema/newlibrary.h"
#include "library/schema/schemaladder.h"
#include "library/schema/sqltransaction.h"
#include "library/tags/tagwriter.h"
#include "library/scan/names.h"
#include "library/scan/look.h"
#include "library/queries/searchtext.h"

#include "library/names/albumartists.h"
#include "library/names/variousartists.h"

#include "common/crashrecord.h"
#include "common/sqliteopen.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <mutex>

namespace velmora::jobs {

LaunchTidy::LaunchTidy(Library &library)
    : m_library(library)
{
}

bool LaunchTidy::runMigrations(QSqlDatabase &db, int target, QString *errorText)
{
    QSqlQuery q(db);
    const bool read = execLogged(q, QStringLiteral("SELECT value FROM meta WHERE key='schema_version'"), "schema_version read");
    bool plain = !read;
    if (read && q.next()) {
        bool isInt = false;
        const int v = q.value(0).toString().toInt(&isInt, 10);
        plain = !isInt || v == -1;
    }
    q.finish();
    if (plain)
        return runSchemaLadder(db, schemaSteps(), schemaStepCount(), target, nullptr, nullptr, errorText, nullptr);
    const int version = schemaVersion(db);
    if (version == -1 || version >= target)
        return true;
    // A new file is made at the last version at once; should that be refused, the ladder goes on.
    if (version == 0 && target == currentSchemaVersion && isEmptyLibrary(db) && createNewLibrary(db, nullptr))
        return true;
    postTidying(true, Library::tr("Tidying the library, once…"));
    const SchemaProgress progress = [this](const QString &what) {
        postTidying(true, Library::tr("Tidying the library, once: %1").arg(what));
    };
    const std::function<bool()> stop = [this]() { return m_library.closing(); };
    int from = 0;
    const bool ok = runSchemaLadder(db, schemaSteps(), schemaStepCount(), target, &progress, &from, errorText, &stop);
    postTidying(false, QString());
    return ok;
}

void LaunchTidy::start()
{
    if (m_running.load())
        return;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_thread = std::thread([this]() { body(); });
}

void LaunchTidy::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void LaunchTidy::setTidying(bool on, const QString &note)
{
    m_tidying = on;
    m_note = note;
    Q_EMIT m_library.tidyingChanged();
}

void LaunchTidy::postTidying(bool on, const QString &note)
{
    if (m_library.thread() == QThread::currentThread())
        setTidying(on, note);
    else
        QMetaObject::invokeMethod(&m_library, [this, on, note]() { setTidying(on, note); }, Qt::QueuedConnection);
}

namespace {
std::mutex tidyProbeMutex;
std::function<void()> tidyStartProbe; // guarded by tidyProbeMutex
} // namespace

void LaunchTidy::setStartProbe(std::function<void()> probe)
{
    std::lock_guard<std::mutex> lock(tidyProbeMutex);
    tidyStartProbe = std::move(probe);
}

namespace {

// Indexes the details answers read through that the library's own steps do not make: built at
// every launch when missing, outside the schema's steps, so the library's version stays its own.
void answerIndexes(QSqlDatabase &db)
{
    QSqlQuery q(db);
    velmora::execLogged(q, QStringLiteral("CREATE INDEX IF NOT EXISTS i_ea_mbid ON enrich_album(mbid) WHERE mb_status='MB_OK'"),
                        "answer indexes");
}

} // namespace

void LaunchTidy::body()
{
    platform::ensureAltSignalStack();
    {
        std::function<void()> probe;
        {
            std::lock_guard<std::mutex> lock(tidyProbeMutex);
            probe = tidyStartProbe;
        }
        if (probe)
            probe();
    }
    lowerThreadPriority();
    const QString name = QStringLiteral("velmora_tidy");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            QString why;
            if (!runMigrations(db, currentSchemaVersion, &why) && !m_library.closing()) {
                const QString note = Library::tr("The library could not be prepared (%1). Nothing has been lost; it will be tried "
                                                 "again the next time Velmora opens.").arg(why);
                QMetaObject::invokeMethod(&m_library, [this, note]() { m_library.setDbNote(note); }, Qt::QueuedConnection);
                qWarning().noquote() << QStringLiteral("[db] the schema ladder did not finish (%1) — the library is used as it is "
                                                       "and the ladder is tried again at every launch").arg(why);
            }
            // A library set up by a newer Velmora is only read, never healed.
            if (!flags::libraryFromNewerVersion) {
                QElapsedTimer timer;
                timer.start();
                launchHeals(db);
                tags::sweepLeftoverCopies(tags::originalsFolder(db));
                answerIndexes(db);
                if (!m_library.closing())
                    m_library.stepAlbumArtists(db);
                if (timer.elapsed() > 199)
                    qInfo().noquote() << QStringLiteral("[db] the launch heals took %1 ms").arg(timer.elapsed());
                flags::wallHiddenReady = columnExists(db, QStringLiteral("album_genre"), QStringLiteral("hidden"));
                if (flags::wallHiddenReady && wallThresholdOwed(db)) {
                    SqlTransaction tx(db, "wall: threshold owed");
                    const bool done = tx.begin() && recomputeWallHidden(db) && tx.commit();
                    qInfo().noquote() << QStringLiteral("[wall] the shelf threshold changed last time — the wall follows it now: %1")
                                             .arg(done ? QStringLiteral("done") : QStringLiteral("FAILED, again next launch"));
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    m_running = false;
    QMetaObject::invokeMethod(&m_library, [this]() {
        m_library.recountAlbums();
        Q_EMIT m_library.shelvesChanged();
        m_library.look().tidyEnded();
    }, Qt::QueuedConnection);
}

void LaunchTidy::launchHeals(QSqlDatabase &db)
{
    m_healsRunning = true;
    QMetaObject::invokeMethod(&m_library, [this]() {
        QTimer::singleShot(400, Qt::PreciseTimer, &m_library, [this]() {
            if (m_healsRunning.load())
                setTidying(true, Library::tr("Tidying the library, once…"));
        });
    }, Qt::QueuedConnection);
    const auto finish = [this]() {
        m_healsRunning = false;
        QMetaObject::invokeMethod(&m_library, [this]() {
            if (m_tidying)
                setTidying(false, QString());
        }, Qt::QueuedConnection);
    };
    const auto markRead = [&db](const QString &dir, const char *label) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE albums SET mtime=0 WHERE dir=?"));
        q.addBindValue(dir);
        return execLogged(q, label);
    };

    if (m_library.closing())
        return finish();
    static const struct { const char *label; const char *sql; } fixups[] = {
        {"album_genre: raw", "UPDATE album_genre SET raw=genre WHERE raw IS NULL"},
        {"album_genre: shuffle", "UPDATE album_genre SET shuffle=abs(random()) WHERE shuffle IS NULL"},
        {"albums: first_seen", "UPDATE albums SET first_seen=mtime WHERE first_seen IS NULL"},
        {"sleeve that went missing", "UPDATE enrich_album SET art_status=NULL WHERE dir IN (SELECT dir FROM albums WHERE "
                                     "cover='' OR cover IS NULL) AND art_status='OK'"},
    };
    for (const auto &f : fixups) {
        if (m_library.closing())
            return finish();
        QSqlQuery q(db);
        execLogged(q, QString::fromUtf8(f.sql), f.label);
    }

    if (m_library.closing())
        return finish();
    if (!metaHasKey(db, QStringLiteral("nothing_genre_v2"))) {
        QStringList wrong;
        QSqlQuery q(db);
        if (execLogged(q, QStringLiteral("SELECT g.dir, g.raw, a.artist FROM album_genre g JOIN albums a ON a.dir=g.dir WHERE "
                                         "g.source IN ('tag','vote') AND g.raw IS NOT NULL"), "junk genres: read")) {
            while (q.next()) {
                const QString raw = q.value(1).toString();
                if ((scan::isJunkGenre(raw) || scan::sameSortName(raw, q.value(2).toString())) && !wrong.contains(q.value(0).toString()))
                    wrong << q.value(0).toString();
            }
        }
        q.finish();
        if (m_library.closing())
            return finish();
        for (const QString &dir : wrong)
            markRead(dir, "junk genres: mark");
        execOn(db, QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('nothing_genre_v2','1')"), "nothing_genre_v2");
        if (!wrong.isEmpty())
            qInfo().noquote() << QStringLiteral("[genres] %1 record(s) sat on a shelf named after a tag that is no genre — they "
                                                "will be read again").arg(wrong.size());
    }

    if (m_library.closing())
        return finish();
    if (!metaHasKey(db, QStringLiteral("box_disc_cover_v1"))) {
        QStringList listed;
        QSqlQuery q(db);
        if (execLogged(q, QStringLiteral("SELECT dir, cover FROM albums WHERE cover LIKE '@%'"), "box disc covers: read")) {
            while (q.next()) {
                const QString dir = q.value(0).toString();
                const QString cover = q.value(1).toString();
                const qsizetype slash = cover.lastIndexOf(QLatin1Char('/'));
                if (slash < 1 || cover.left(slash) == dir)
                    continue;
                const int albumDisc = discNumberFromName(dir.mid(dir.lastIndexOf(QLatin1Char('/')) + 1));
                const int sleeveDisc = discNumberFromName(cover.mid(slash + 1));
                if (albumDisc >= 0 && sleeveDisc >= 0 && albumDisc != sleeveDisc)
                    listed << dir;
            }
        }
        q.finish();
        if (m_library.closing())
            return finish();
        SqlTransaction tx(db, "box disc covers");
        if (tx.begin()) {
            bool all = true;
            for (const QString &dir : listed) {
                if (!markRead(dir, "box disc covers: mark")) {
                    all = false;
                    break;
                }
            }
            if (all && execOn(db, QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('box_disc_cover_v1','1')"), "box_disc_cover_v1"))
                tx.commit();
        }
        if (!listed.isEmpty())
            qInfo().noquote() << QStringLiteral("[covers] %1 CD(s) of a box showed another CD's sleeve — they will be read again").arg(listed.size());
    }

    if (m_library.closing())
        return finish();
    if (!metaHasKey(db, QStringLiteral("compilation_artist_v1"))) {
        QStringList listed;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        bool stopped = false;
        if (execLogged(q, QStringLiteral("SELECT a.dir, a.artist, a.tracklist FROM albums a WHERE coalesce(a.mixtape,0)=0 AND "
                                         "coalesce(a.artist,'')<>'' AND a.track_count>=5 AND NOT EXISTS (SELECT 1 FROM "
                                         "enrich_album e WHERE e.dir=a.dir AND e.mb_status='MB_OK')"), "compilation artist: read")) {
            while (q.next()) {
                // A quit between rows leaves the heal owed as a whole.
                if (m_library.closing()) {
                    stopped = true;
                    break;
                }
                const QString artist = q.value(1).toString();
                if (isVariousArtists(artist))
                    continue;
                const QJsonArray tracks = QJsonDocument::fromJson(q.value(2).toString().toUtf8()).array();
                QStringList trackArtists;
                trackArtists.reserve(tracks.size());
                for (const QJsonValue &t : tracks)
                    trackArtists << t.toObject().value(QStringLiteral("artist")).toString();
                if (looksLikeCompilation(trackArtists, artist))
                    listed << q.value(0).toString();
            }
        }
        q.finish();
        if (stopped || m_library.closing())
            return finish();
        for (const QString &dir : listed)
            markRead(dir, "compilation artist: mark");
        execOn(db, QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('compilation_artist_v1','1')"),
               "compilation_artist_v1");
        if (!listed.isEmpty())
            qInfo().noquote() << QStringLiteral("[artists] %1 compilation(s) were filed under the artist of their first track — "
                                                "they will be read again").arg(listed.size());
    }

    if (m_library.closing())
        return finish();
    {
        QList<QPair<QString, QString>> owed;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT o.dir, o.genre FROM overrides o WHERE o.track_index=-1 AND o.source IS NULL AND "
                                  "coalesce(o.genre,'')<>'' AND NOT EXISTS (SELECT 1 FROM album_genre g WHERE g.dir=o.dir AND "
                                  "g.genre=o.genre AND g.top=1)"))) {
            while (q.next())
                owed.append({q.value(0).toString(), q.value(1).toString()});
        }
        q.finish();
        for (const auto &o : owed) {
            writeTagGenres(db, o.first, o.second, o.second, nullptr);
            qInfo().noquote() << QStringLiteral("[genres] the shelf catches up with «%1», which you set").arg(o.second);
        }
    }
    finish();
}

} // namespace velmora::jobs
