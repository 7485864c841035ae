// The frame of a scan commit: the look turned into keys before the write lock is taken, the
// search decisions, BEGIN IMMEDIATE, the stages in their order, the search tail and the end.
#include "scancommit.h"

#include "library/pictures/coverpaths.h"
#include "library/schema/dbutil.h"
#include "library/queries/genrerows.h"
#include "library/library.h"
#include "common/loc.h"
#include "common/sqlitestatement.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <QtSql/QSqlError>

#include <sqlite3.h>

#include <mutex>

namespace velmora {
namespace {

// Writes one library look as a single SQLite transaction. run() carries the keyed records through
// the stages, and finish() commits or rolls back. The exec overloads report refusals to
// noticeRefusal(), which may set m_lost; from then on they run nothing more. For a blank library's
// first fill, insert triggers and sometimes indexes are dropped: triggers return inside the same
// transaction, indexes in a later one of their own, from a list kept in meta. Readiness flags for
// the search tables are raised after a commit, so they follow what the database really holds.
std::mutex drawerMutex;
ScanCommit::SleeveDrawer installedDrawer; // guarded by drawerMutex

QString errorOf(const QSqlQuery &q)
{
    return q.lastError().text().trimmed();
}

// The primary result code of the connection's last statement.
int lastCode(const QSqlDatabase &db)
{
    sqlite3 *connection = sqliteHandle(db);
    // Extended codes carry the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778
    // & 0xff is 10, SQLITE_IOERR, which the switches below can match. The value belongs to the
    // connection's latest call, so read it before running anything else there.
    return connection ? sqlite3_extended_errcode(connection) & 0xff : SQLITE_ERROR;
}

// Refusals that no later statement of the write could get past.
bool refusesEveryWrite(int code)
{
    // SQLITE_BUSY, SQLITE_LOCKED and constraint failures are left to the default: they refuse one
    // statement, and the next may still run. A code added here makes noticeRefusal() give up the
    // whole look.
    switch (code) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

// What a refusal means, in a sentence; empty when the error text itself is all there is to say.
QString causeOf(int code)
{
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The commonest cause is a second Velmora open on the same library.");
    case SQLITE_FULL:
        return QStringLiteral("The disk that holds the library is full: make room on it and look again.");
    case SQLITE_READONLY:
        return QStringLiteral("The library file may not be written: it, or the folder it is in, is read-only.");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("The system does not let Velmora write the library.");
    case SQLITE_IOERR:
        return QStringLiteral("The disk that holds the library failed to write: a drive that went away or a failing "
                              "disk.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("The library file is damaged.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("The library's files could not be opened: a drive that went away is the usual reason.");
    default:
        return QString();
    }
}

QString withCause(const QString &line, int code)
{
    const QString cause = causeOf(code);
    return cause.isEmpty() ? line : line + QLatin1Char(' ') + cause;
}

// The keys of a look's paths; most paths come in several of its tables, and each is keyed once.
class Keys
{
public:
    QString of(const QString &path)
    {
        // The test is for presence in the hash and not for a non-empty key, so a path that has no
        // key is remembered as well and is not worked out again.
        const auto found = m_keys.constFind(path);
        if (found != m_keys.cend())
            return found.value();
        const QString key = loc::keyOrEmpty(path);
        m_keys.insert(path, key);
        return key;
    }

    QHash<QString, qint64> keyed(const QHash<QString, qint64> &byPath)
    {
        QHash<QString, qint64> out;
        out.reserve(byPath.size());
        // Paths without a key drop out, and two paths that give the same key leave one entry, so
        // the result can be smaller than the input.
        for (auto it = byPath.cbegin(); it != byPath.cend(); ++it) {
            const QString key = of(it.key());
            if (!key.isEmpty())
                out.insert(key, it.value());
        }
        return out;
    }

private:
    QHash<QString, QString> m_keys;
};

} // namespace

void ScanCommit::setSleeveDrawer(SleeveDrawer drawer)
{
    std::lock_guard<std::mutex> lock(drawerMutex);
    installedDrawer = std::move(drawer);
}

QString ScanCommit::drawSleeve(const QString &text, const QString &coversFolder)
{
    SleeveDrawer drawer;
    {
        // The drawer is copied under the lock and called after it is released: a slow drawing does
        // not hold up setSleeveDrawer(), and a drawer that calls back into it cannot deadlock.
        // With none installed the result is empty, and applyMixtape() then sets no sleeve.
        std::lock_guard<std::mutex> lock(drawerMutex);
        drawer = installedDrawer;
    }
    return drawer ? drawer(text, coversFolder) : QString();
}

ScanCommit::ScanCommit(Library &library, QSqlDatabase &db, bool ftsAvailable, bool trackSearchStale)
    : m_library(library), m_db(db), m_ftsAvailable(ftsAvailable), m_trackSearchStale(trackSearchStale)
{
}

ScanCommit::~ScanCommit()
{
    // A commit left half-way (it never is, run() always ends its transaction) must not stay open.
    if (m_begun && !m_ended)
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
}

bool ScanCommit::run(const ScanLook &look)
{
    m_full = look.full;
    m_coverFolders = CoverFolders::read();
    prepare(look);

    // Both flags are read once, so that all decisions of this look rest on the same state and
    // finish() can put the starting values back after a rollback.
    m_albumReadyAtStart = flags::albumSearchReady.load();
    m_trackReadyAtStart = flags::trackSearchReady.load();
    // With full-text search available exactly one of m_rebuild and m_perAlbumSearch is true.
    // Tables ready and an ordinary look: rows are kept up album by album. Tables not ready, or a
    // full look: both tables are built anew at the end. Without full-text search both are false.
    m_rebuild = m_ftsAvailable && (!m_albumReadyAtStart || m_full);
    m_perAlbumSearch = m_ftsAvailable && !m_rebuild;
    m_stampTrackVersion = !m_trackReadyAtStart || m_full;
    // Track search that is not ready is both refilled and stamped in an ordinary look; a full look
    // stamps it without the refill.
    m_refill = !m_trackReadyAtStart && !m_full;
    m_genreStamp = genreMapVersion();
    startAhead();

    // finish() quotes the last logged error as the reason for a rollback, so one left over from
    // earlier work must not still be there.
    clearLoggedError();
    {
        QSqlQuery begin(m_db);
        // IMMEDIATE takes the write lock at once, so a second writer is met here, before any stage
        // has run, and not half-way through. On failure m_begun stays false and the destructor has
        // nothing to roll back.
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            qWarning().noquote() << withCause(QStringLiteral("[scan] NOTHING WAS SAVED — could not start the write (%1).")
                                                  .arg(errorOf(begin)),
                                              lastCode(m_db));
            return false;
        }
    }
    m_begun = true;
    m_ok = true;

    findBorrowedArtists();
    applyRelocationBrake();
    closeUndo();
    moveFolders();
    // The closing slash matters to applyMixtape(), which compares covers with this prefix: a
    // picture in ".../covers/" matches, one in ".../covers2/" does not.
    m_coversUrl = QUrl::fromLocalFile(m_coverFolders.current).toString() + QLatin1Char('/');

    loadCorrections();
    // This has to look at the tables before the loop below fills them, and it comes before
    // setIndexesAside(), which does nothing unless triggers were set aside.
    setTriggersAside();
    setIndexesAside();
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        awaitAhead(i);
        LookRecord &looked = m_records[i];
        writeRecord(looked.key, looked.record, looked.ahead);
    }
    m_ahead.reset();
    // Mixtapes held back during the loop are written once the triggers stand again. If one could
    // not be made again they are skipped, and the failure has already been counted.
    if (putTriggersBack()) {
        for (const auto &[key, record] : std::as_const(m_laterMixtapes))
            applyMixtape(key, record);
    }
    m_laterMixtapes.clear();
    flushFullTextRows();
    logVerdicts();
    removeGoneFolders();
    refillTrackSearch();

    stampTrackVersion();
    // The rebuild copies from albums, so it follows the stages that write, remove or refill its
    // rows; run earlier, it would index text that is then changed.
    rebuildFullText();
    return finish();
}

void ScanCommit::prepare(const ScanLook &look)
{
    bool warned = false;
    Keys keys;
    m_records.reserve(look.records.size());
    for (const QVariant &value : look.records) {
        QVariantMap record = value.toMap();
        const QString path = record.value(QStringLiteral("path")).toString();
        const QString key = keys.of(path);
        if (key.isEmpty()) {
            // The first record without a key is logged and the later ones are passed over
            // silently, which keeps a look with many of them from flooding the log.
            if (!warned)
                qWarning().noquote() << QStringLiteral("[loc] a record under no anchor is not written: ") + path;
            warned = true;
            continue;
        }
        // The cover and the track paths take their stored form only when the record is written
        // (storeForm): most records of an ordinary look are not, and their maps are not copied.
        m_records.append({key, std::move(record), {}});
    }
    QSet<QString> seen;
    seen.reserve(m_records.size());
    for (const LookRecord &looked : std::as_const(m_records))
        seen.insert(looked.key);
    // Three records under two keys give a set of two, and the flag is false. setTriggersAside()
    // needs it true: a second record for the same folder would meet rows already written, and the
    // triggers might then have work to do.
    m_keysDistinct = seen.size() == m_records.size();
    m_scanned = keys.keyed(look.scanned);
    m_stored = keys.keyed(look.stored);
    m_storedIds = keys.keyed(look.storedIds);
    for (const QString &folder : look.kept) {
        // Entries may come as keys or as plain paths. Keys are taken as they are, paths are
        // converted, and isKept() can then compare like with like.
        const QString key = loc::isKey(folder) ? folder : loc::keyOrEmpty(folder);
        if (!key.isEmpty())
            m_kept << key;
    }
}

namespace {

// The insert triggers of the two tables a look fills that find nothing to do while the library
// holds no record, identification, genre or artist row yet, so long as each folder's genre rows
// go in before its albums row, with their shuffle place and first-seen time given, and no
// mixtape is written meanwhile. Any other trigger stays where it is.
const char *const idleInsertTriggers[] = {"albums_first_seen", "al_family_i", "al_comp_i", "al_born_i",
                                          "ag_shuffle",        "ag_hidden_i", "ag_crown_i"};

} // namespace

void ScanCommit::setTriggersAside()
{
    // Each of them, though it changes nothing, costs an insert as much as the row itself.
    if (m_records.isEmpty() || !m_keysDistinct)
        return;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!exec(q,
              QStringLiteral("SELECT NOT EXISTS(SELECT 1 FROM albums) AND NOT EXISTS(SELECT 1 FROM album_genre) AND NOT "
                             "EXISTS(SELECT 1 FROM enrich_album) AND NOT EXISTS(SELECT 1 FROM artist_born)"),
              nullptr)
        || !q.next() || !q.value(0).toBool())
        return;
    q.finish();
    QStringList names;
    for (const char *name : idleInsertTriggers)
        names << QStringLiteral("'%1'").arg(QLatin1String(name));
    QSqlQuery found(m_db);
    found.setForwardOnly(true);
    if (!exec(found,
              QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND name IN (%1) ORDER BY name")
                  .arg(names.join(QLatin1Char(','))),
              nullptr))
        return;
    while (found.next())
        m_asideTriggers.append({found.value(0).toString(), found.value(1).toString()});
    // Names and texts are all collected and the cursor on sqlite_master is closed before the first
    // DROP changes the schema.
    found.finish();
    QSqlQuery drop(m_db);
    // The drops belong to the look's transaction, so a rollback brings the triggers back without
    // further work. On the way to a commit, the texts in m_asideTriggers are what
    // putTriggersBack() makes them from.
    for (const auto &trigger : std::as_const(m_asideTriggers))
        count(exec(drop, QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger.first), "scan: trigger aside"));
    m_triggersAside = !m_asideTriggers.isEmpty();
}

bool ScanCommit::putTriggersBack()
{
    if (!m_triggersAside)
        return true;
    // The record statements were made without them: they are made again at their next use.
    m_triggersAside = false;
    QSqlQuery create(m_db);
    bool back = true;
    for (const auto &trigger : std::as_const(m_asideTriggers)) {
        // One failure does not end the loop. If the look is already lost, exec() returns false
        // without running anything, and the rollback restores the triggers instead.
        const bool ran = exec(create, trigger.second, "scan: trigger back");
        count(ran);
        back = back && ran;
    }
    if (back && m_ok)
        qInfo().noquote() << QStringLiteral("[scan] a blank library: its first %1 records were written with %2 insert triggers "
                                            "that had nothing to do set aside, and put back after them")
                                 .arg(m_records.size())
                                 .arg(m_asideTriggers.size());
    m_asideTriggers.clear();
    return back;
}

namespace {
// After the commit the meta row under this key is the one record of the dropped indexes. Renaming
// it would leave a list already stored in a library unread, and its indexes unbuilt.
const QString indexesAsideKey = QStringLiteral("indexes_aside");
} // namespace

void ScanCommit::setIndexesAside()
{
    // Keeping a score of indexes up at every row costs a first look about as much as writing the
    // rows; built after it, each is one pass over rows that stand. Only where no mixtape is
    // written: its genre rows go in after the triggers are back, and those look rows up by them.
    if (!m_triggersAside || !m_rebuildLater)
        return;
    // A mixtape can be announced by a record here or by an answer stored in overrides, checked
    // next. Either leaves the indexes standing, and in overrides any value that is not null
    // counts, 0 included.
    for (const LookRecord &looked : std::as_const(m_records)) {
        if (looked.record.value(QStringLiteral("mixtape")).toBool())
            return;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!exec(q, QStringLiteral("SELECT NOT EXISTS(SELECT 1 FROM overrides WHERE mixtape IS NOT NULL)"), nullptr) || !q.next()
        || !q.value(0).toBool())
        return;
    q.finish();
    QJsonArray kept;
    QStringList names;
    if (!exec(q,
              QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL AND tbl_name IN "
                             "('albums','album_genre') ORDER BY name"),
              nullptr))
        return;
    while (q.next()) {
        names << q.value(0).toString();
        kept.append(QJsonArray{q.value(0).toString(), q.value(1).toString()});
    }
    q.finish();
    if (names.isEmpty())
        return;
    // The list is stored before the first index goes: if it cannot be written, nothing is dropped.
    // Both lie in the same transaction, so the list and the missing indexes are committed together
    // or not at all.
    QSqlQuery note(m_db);
    note.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)"));
    note.addBindValue(indexesAsideKey);
    note.addBindValue(QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
    if (!exec(note, "scan: indexes noted")) {
        count(false);
        return;
    }
    QSqlQuery drop(m_db);
    for (const QString &name : std::as_const(names))
        count(exec(drop, QStringLiteral("DROP INDEX \"%1\"").arg(name), "scan: index aside"));
    m_indexesAside = true;
}

bool ScanCommit::putIndexesBack(QSqlDatabase &db)
{
    // No stored list means nothing is owed, which counts as success. The inner block closes the
    // reading query before the transaction begins.
    QList<QPair<QString, QString>> owed;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT value FROM meta WHERE key=?"));
        q.addBindValue(indexesAsideKey);
        if (!q.exec() || !q.next())
            return true;
        const QJsonArray kept = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array();
        for (const QJsonValue &entry : kept) {
            const QJsonArray pair = entry.toArray();
            if (pair.size() == 2 && pair.at(0).isString() && pair.at(1).isString())
                owed.append({pair.at(0).toString(), pair.at(1).toString()});
        }
    }
    // Building the indexes and deleting the list are one transaction. If the process stops in
    // between, the list is still there and the next call starts from it again. The look's own
    // transaction must have ended before this begins.
    SqlTransaction transaction(db, "scan: indexes back");
    if (!transaction.begin())
        return false;
    QSet<QString> standing;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index'"))) {
            while (q.next())
                standing.insert(q.value(0).toString());
        }
    }
    bool ok = true;
    int built = 0;
    for (const auto &[name, sql] : std::as_const(owed)) {
        // An index of that name that already stands is passed over, since creating it again would
        // fail and hold up the rest.
        if (standing.contains(name))
            continue;
        // Only an index text as SQLite keeps it is run.
        if (!sql.startsWith(QLatin1String("CREATE INDEX "), Qt::CaseInsensitive)) {
            ok = false;
            break;
        }
        QSqlQuery create(db);
        ok = execLogged(create, sql, "scan: index back");
        if (!ok)
            break;
        ++built;
    }
    if (ok) {
        QSqlQuery done(db);
        done.prepare(QStringLiteral("DELETE FROM meta WHERE key=?"));
        done.addBindValue(indexesAsideKey);
        ok = execLogged(done, "scan: indexes back");
    }
    if (!ok || !transaction.commit()) {
        qWarning().noquote() << QStringLiteral("[scan] the library's indexes set aside for its first look could not be built "
                                               "again — they are tried again at the next start; meanwhile only sorting is slower");
        return false;
    }
    qInfo().noquote() << QStringLiteral("[scan] %1 indexes of the first look's records built after them").arg(built);
    return true;
}

bool ScanCommit::exec(QSqlQuery &query, const char *label)
{
    // Once the look is lost this returns false without touching the database. A null label, here
    // and in the overload below, runs the query without the log line; a failure still reaches
    // noticeRefusal().
    if (m_lost)
        return false;
    const bool ran = label ? execLogged(query, label) : query.exec();
    if (!ran)
        noticeRefusal();
    return ran;
}

bool ScanCommit::exec(QSqlQuery &query, const QString &sql, const char *label)
{
    if (m_lost)
        return false;
    const bool ran = label ? execLogged(query, sql, label) : query.exec(sql);
    if (!ran)
        noticeRefusal();
    return ran;
}

bool ScanCommit::exec(SqliteStatement &statement, const char *label)
{
    bool ran = false;
    if (!m_lost) {
        // Anything but Done counts as a refusal, so this overload is for statements that return no
        // rows.
        ran = statement.step() == SqliteStatement::Done;
        if (!ran) {
            logRefusedStatement(label, statement.errorText());
            noticeRefusal();
        }
    }
    // The reset happens on every path, also after a failure or in a lost look, because SQLite
    // refuses new bindings on a statement that has been stepped and not reset.
    statement.reset();
    return ran;
}

void ScanCommit::noticeRefusal()
{
    // The code is taken first, before another call on the connection can replace it. m_refusal
    // keeps the earliest one, because finish() names the cause from it: a full disk stays the
    // reason given even if later statements fail differently.
    const int code = lastCode(m_db);
    if (m_refusal == SQLITE_OK)
        m_refusal = code;
    // A full disk or an I/O error makes SQLite roll the whole transaction back by itself; any
    // statement after that would run on its own and land. A library that refuses every write
    // (read-only, full, failing) would refuse each of thousands more, one log line each. Either
    // way nothing more runs in this look.
    sqlite3 *connection = sqliteHandle(m_db);
    // BEGIN switched autocommit off, so finding it on again means that SQLite has ended the
    // transaction itself.
    const bool rolledBack = connection && sqlite3_get_autocommit(connection) != 0;
    // A refusal of a single statement ends here: m_lost stays false and the following statements
    // still run.
    if (!rolledBack && !refusesEveryWrite(code))
        return;
    m_lost = true;
    m_ok = false;
    qWarning().noquote() << (rolledBack ? QStringLiteral("[scan] the database ended the write by itself — nothing more "
                                                         "of this look is written")
                                        : QStringLiteral("[scan] the library refuses every write — nothing more of "
                                                         "this look is written"));
}

void ScanCommit::storeForm(const QString &key, QVariantMap &record) const
{
    // A field the record does not carry stays absent and is not added as an empty one.
    if (record.contains(QStringLiteral("cover")))
        record.insert(QStringLiteral("cover"), toCoverRef(record.value(QStringLiteral("cover")).toString(), m_coverFolders));
    if (record.contains(QStringLiteral("tracklist")))
        record.insert(QStringLiteral("tracklist"), loc::tracklistToStored(key, record.value(QStringLiteral("tracklist")).toList()));
}

void ScanCommit::renameAlbum(const QString &key, const QString &title, const QString &artist)
{
    // updateAlbumNames() does not go through exec(), so the check for a lost look and the report
    // of a refusal are both made by hand here.
    if (m_lost)
        return;
    bool ran = true;
    updateAlbumNames(m_library, m_db, key, title, artist, &ran);
    if (!ran)
        noticeRefusal();
    count(ran);
    m_searchWritten = m_library.searchTextFor(key, title, artist);
}

bool ScanCommit::isKept(const QString &key) const
{
    for (const QString &folder : m_kept) {
        if (loc::isWithin(folder, key))
            return true;
    }
    return false;
}

QStringList ScanCommit::goneFolders() const
{
    QStringList gone;
    // With a, b and c stored, a scanned and b inside a kept folder, the result is c alone. A
    // folder the look could not see must therefore be in m_kept, or removeGoneFolders() deletes
    // its rows.
    for (auto it = m_stored.keyBegin(); it != m_stored.keyEnd(); ++it) {
        if (!m_scanned.contains(*it) && !isKept(*it))
            gone.append(*it);
    }
    return gone;
}

void ScanCommit::stampTrackVersion()
{
    if (!m_stampTrackVersion)
        return;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('track_version',?)"));
    q.addBindValue(4);
    // The stamp is part of the look's transaction and goes with it on a rollback; finish() raises
    // trackSearchReady after the COMMIT has succeeded.
    count(exec(q, "scan: track_version"));
}

namespace {

// The statements that build both full-text tables anew and stamp them current, with their labels.
const struct
{
    const char *sql;
    const char *label;
} rebuildStatements[] = {
    {"DELETE FROM albums_fts", "scan: fts clear"},
    {"INSERT INTO albums_fts(rowid,search) SELECT id,search FROM albums", "scan: fts rebuild"},
    {"DELETE FROM tracks_fts", "scan: tracks fts clear"},
    {"INSERT INTO tracks_fts(rowid,track) SELECT id,track_search FROM albums", "scan: tracks fts rebuild"},
    {"INSERT OR REPLACE INTO meta(key,value) VALUES('fts_version','2')", "scan: fts_version"},
};

} // namespace

void ScanCommit::rebuildFullText()
{
    if (!m_rebuild)
        return;
    QSqlQuery q(m_db);
    if (m_rebuildLater) {
        // Until rebuildSearch has run the tables are not current, whatever becomes of the process.
        count(exec(q, QStringLiteral("DELETE FROM meta WHERE key='fts_version'"), "scan: fts_version owed"));
        return;
    }
    // The order of the list counts: each table is emptied before it is filled, because the rows
    // reuse the album ids as rowids, and the version is stamped last.
    for (const auto &statement : rebuildStatements)
        count(exec(q, QString::fromLatin1(statement.sql), statement.label));
}

bool ScanCommit::rebuildSearch(QSqlDatabase &db)
{
    clearLoggedError();
    SqlTransaction transaction(db, "scan: search rebuild");
    bool ok = transaction.begin();
    if (ok) {
        QSqlQuery q(db);
        for (const auto &statement : rebuildStatements) {
            ok = execLogged(q, QString::fromLatin1(statement.sql), statement.label);
            // Stopping at the first failure keeps the version stamp, the last statement, from
            // being written over tables that are only partly filled.
            if (!ok)
                break;
        }
    }
    if (ok && transaction.commit()) {
        flags::albumSearchReady.exchange(true);
        return true;
    }
    // The rollback comes first, so that the DELETE below runs outside the failed transaction and
    // is not undone with it.
    transaction.rollback();
    qWarning().noquote() << QStringLiteral("[scan] the search tables were not built (the [db] line above says why) — "
                                           "search takes the slower path until the next look builds them");
    execOn(db, QStringLiteral("DELETE FROM meta WHERE key='fts_version'"), "scan: forget fts_version");
    flags::albumSearchReady.exchange(false);
    return false;
}

std::unique_ptr<ScanCommit> ScanCommit::commitLook(Library &library, QSqlDatabase &db, const ScanLook &look,
                                                   bool ftsAvailable, std::atomic<bool> &trackSearchOwed,
                                                   bool searchRebuildLater)
{
    auto commit = std::make_unique<ScanCommit>(library, db, ftsAvailable, trackSearchOwed.load());
    // This must be set before run(), where setIndexesAside() and rebuildFullText() both act on it.
    // The result of run() is not used here; the caller asks the returned object how the look
    // ended.
    commit->setSearchRebuildLater(searchRebuildLater);
    commit->run(look);
    if (commit->stampedTrackVersion())
        trackSearchOwed.exchange(false);
    return commit;
}

bool ScanCommit::finish()
{
    // No statement of the look may still be open when the transaction ends.
    m_statements.reset();
    // Each path below ends the transaction itself, so the destructor must not roll back a second
    // time.
    m_ended = true;
    if (m_ok) {
        QSqlQuery commit(m_db);
        if (commit.exec(QStringLiteral("COMMIT"))) {
            m_committed = true;
            // A rebuild done within the look makes the tables ready. One put off lowers the flag
            // instead, until rebuildSearch() has committed.
            if (m_rebuild)
                flags::albumSearchReady.exchange(!m_rebuildLater);
            if (m_stampTrackVersion)
                flags::trackSearchReady.exchange(true);
            return true;
        }
        qWarning().noquote() << withCause(QStringLiteral("[scan] NOTHING WAS SAVED — the writes went through but the "
                                                         "commit was refused (%1).")
                                              .arg(errorOf(commit)),
                                          lastCode(m_db));
        // A refused COMMIT, for instance with SQLITE_BUSY, can leave the transaction open, so it
        // is ended explicitly. The warning above reads the error first, as this statement would
        // replace it.
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }

    const QString error = lastLoggedError();
    QString cause = causeOf(m_refusal);
    if (cause.isEmpty())
        cause = QStringLiteral("A second Velmora open on the same library, a full disk, or a drive that went away are "
                               "the usual causes.");
    qWarning().noquote() << QStringLiteral("[scan] NOTHING WAS SAVED — a write was refused and everything is rolled back (the "
                                           "refused statement and its reason are in the [db] line above). %1%2")
                                .arg(error.isEmpty() ? QString() : QStringLiteral("(%1) ").arg(error), cause);
    // If SQLite has already rolled back by itself, this fails for want of a transaction, and the
    // result is ignored.
    QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
    // After the rollback the tables are as they were at the start: if they were ready then, they
    // are ready again.
    if (m_albumReadyAtStart) {
        flags::albumSearchReady.exchange(true);
    } else {
        // Outside any transaction now, so the next commit rebuilds both full-text tables.
        execOn(m_db, QStringLiteral("DELETE FROM meta WHERE key='fts_version'"), "scan: forget fts_version");
        flags::albumSearchReady.exchange(false);
    }
    flags::trackSearchReady.exchange(m_trackReadyAtStart);
    return false;
}

} // namespace velmora

bool Library::commitScan(QSqlDatabase &db, const QVariantList &records, const QHash<QString, qint64> &scanned,
                         const QHash<QString, qint64> &stored, const QHash<QString, qint64> &storedIds, bool full,
                         const QStringList &kept, bool *searchRebuildOwed)
{
    velmora::ScanLook look;
    look.records = records;
    look.scanned = scanned;
    look.stored = stored;
    look.storedIds = storedIds;
    look.full = full;
    look.kept = kept;
    const auto commit = velmora::ScanCommit::commitLook(*this, db, look, m_ftsAvailable, m_trackSearchOwed,
                                                        searchRebuildOwed != nullptr);
    // A caller that passes this pointer undertakes to run the owed rebuild itself. With null the
    // rebuild happens inside the look, and no index is set aside.
    if (searchRebuildOwed)
        *searchRebuildOwed = commit->searchRebuildOwed();
    // The look's transaction has ended here, as putIndexesBack() requires. Its result does not
    // alter the return value: the records are saved either way, and a failed build leaves the list
    // in meta for another try.
    if (commit->indexesOwed())
        velmora::ScanCommit::putIndexesBack(db);
    return commit->committed();
}
