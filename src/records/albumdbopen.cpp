/*
 * Opens album database files and admits only those whose schema holds known tables and indexes.
 * openAlbumDatabase registers the connection, opens it, adds unhex() where SQLite lacks it, turns
 * trusted_schema off and only then reads the schema, entry by entry, through isKnownSchemaEntry.
 * prepareOrWarn serves the questions asked afterwards; its failure counter and set of warned
 * labels are shared by the whole process, the one atomic and the other under a mutex.
 */
#include "records/albumdbopen.h"

#include "common/sqlitestatement.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtSql/QSqlError>

#include <atomic>
#include <mutex>

#include <sqlite3.h>

namespace velmora::mb {
namespace {

int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// unhex(X) as SQLite 3.41 has it: the blob that the hexadecimal text X spells, NULL when X is NULL,
// of odd length or holds anything else.
void unhexFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its length, since sqlite3_value_bytes then measures the UTF-8
    // form just made.
    const auto *text = sqlite3_value_text(argv[0]);
    const int length = sqlite3_value_bytes(argv[0]);
    if (!text || length % 2 != 0) {
        sqlite3_result_null(context);
        return;
    }
    QByteArray blob(length / 2, Qt::Uninitialized);
    for (int i = 0; i < length; i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            sqlite3_result_null(context);
            return;
        }
        // Two digits make one byte: "4a" gives 4 * 16 + 10 = 74.
        blob[i / 2] = char(high * 16 + low);
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; blob is gone when this function
    // returns.
    sqlite3_result_blob(context, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
}

// The album database keeps identifiers as 16-byte blobs, asked for with unhex(); an SQLite older
// than 3.41 lacks it, so every connection through the gate gets ours.
bool addUnhexWhereMissing(const QSqlDatabase &db)
{
    // SQLite numbers its versions as major * 1000000 + minor * 1000 + patch, so this is 3.41.0.
    if (sqlite3_libversion_number() >= 3041000)
        return true;
    sqlite3 *handle = sqliteHandle(db);
    // Deterministic lets SQLite compute a call with a constant argument once instead of for every
    // row.
    return handle
           && sqlite3_create_function_v2(handle, "unhex", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                         nullptr, &unhexFunction, nullptr, nullptr, nullptr)
                  == SQLITE_OK;
}

// A table the program starts to create must be added here, or openAlbumDatabase refuses the file
// from then on. The full-text tables are listed with their _data, _idx, _config, _content and
// _docsize companions because sqlite_master shows those as tables of their own.
const QSet<QString> &knownTables()
{
    static const QSet<QString> names = {
        "meta", "artist", "artist_name", "role", "album", "album_genre", "genre", "tracklist", "release", "discid",
        "credit", "catno", "photo", "format", "label", "rel_label", "place", "rel_place", "series", "rel_series",
        "remaster", "composition", "composition_parent", "composition_artist", "composition_link", "rel_artist",
        "artist_band", "boxmedium", "album_src", "artist_src", "relmap", "rolemap", "fmtmap", "boxdisc",
        "boxdisc_meta", "durfp", "durfp_meta", "ftx_meta", "tracksbag_meta", "ftx", "ftx_data", "ftx_idx",
        "ftx_config", "ftx_content", "ftx_docsize", "ftg", "ftg_data", "ftg_idx", "ftg_config", "ftg_content",
        "ftg_docsize", "sqlite_sequence", "sqlite_stat1", "sqlite_stat4"};
    return names;
}

// Indexes follow the same rule as the tables: one that is missing here makes the whole file
// refused.
const QSet<QString> &knownIndexes()
{
    static const QSet<QString> names = {
        "i_ag_album", "i_ag_genre", "i_aname", "i_artist_name", "i_artist_nocase", "i_bar", "i_ca", "i_catno",
        "i_catno_release", "i_cr", "i_disc", "i_rel_album", "i_rel_artist", "i_rel_dur", "i_rel_gid",
        "i_rl_release", "i_rp_release", "i_rs_release", "i_rm_release", "i_rm_of", "i_comp_gid", "i_comp_canon",
        "i_cp_comp", "i_cp_parent", "i_ca_comp", "i_ca_artist", "i_ra_release", "i_ra_artist", "i_ab_artist",
        "i_ab_band", "i_bm_release", "i_bm_album", "i_an_artist"};
    return names;
}

std::atomic<int> failures{0};
std::mutex warnedMutex;
QSet<QByteArray> warnedLabels; // guarded by warnedMutex

} // namespace

bool isKnownSchemaEntry(const QString &kind, const QString &name)
{
    if (kind == QLatin1String("table"))
        return knownTables().contains(name);
    // SQLite names the indexes behind UNIQUE and PRIMARY KEY constraints itself, with the table's
    // name and a number, so these are admitted by prefix.
    if (kind == QLatin1String("index"))
        return name.startsWith(QLatin1String("sqlite_autoindex_")) || knownIndexes().contains(name);
    // Views, triggers and any other kind end here, whatever their name.
    return false;
}

bool openAlbumDatabase(QSqlDatabase &db, const QString &name, const QString &path, OpenMode mode, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    // Checked before opening because a writable open would create a missing file as an empty
    // database.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("no database at %1").arg(path));
    switch (mode) {
    case OpenMode::ReadOnly:
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        break;
    case OpenMode::Writable:
        db.setDatabaseName(path);
        break;
    // Immutable tells SQLite that nothing changes the file, so it skips locking and change
    // detection; answers may be wrong if the file is written meanwhile. The parameter is only read
    // from a URI, hence the URL form and the extra option.
    case OpenMode::Immutable:
        db.setDatabaseName(QUrl::fromLocalFile(path).toString() + QStringLiteral("?immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        break;
    }
    if (!db.open())
        return fail(db.lastError().text());
    // Not a reason to refuse the file: questions that do not use unhex() still work.
    if (!addUnhexWhereMissing(db))
        qWarning().noquote() << QStringLiteral("[mb] %1: unhex() could not be added; questions by identifier fail").arg(path);

    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
        if (!q.exec(QStringLiteral("PRAGMA trusted_schema")) || !q.next() || q.value(0).toInt() != 0) {
            q.finish();
            db.close();
            return fail(QStringLiteral("trusted_schema could not be turned off"));
        }
    }

    // A view or trigger would run its own SQL inside every question: only what we know may be there.
    QString reason;
    {
        QSqlQuery q(db);
        // SQLite reads a file lazily, so one that is no database can pass open() and fail only
        // here.
        if (!q.exec(QStringLiteral("select type, name from sqlite_master"))) {
            reason = q.lastError().text();
        } else {
            while (q.next()) {
                const QString kind = q.value(0).toString();
                const QString entry = q.value(1).toString();
                if (!isKnownSchemaEntry(kind, entry)) {
                    // albumDatabaseFault looks for "Velmora does not make" in the reason to call a
                    // file damaged, so both wordings must change together. Passing both texts to
                    // one arg() call keeps a "%2" inside an entry's name from being replaced.
                    reason = QStringLiteral("it contains a %1 «%2» that Velmora does not make").arg(kind, entry);
                    break;
                }
            }
        }
    }
    if (!reason.isEmpty()) {
        // The query above has left its block by now, so no statement is open when the connection
        // closes.
        db.close();
        qWarning().noquote() << QStringLiteral("[mb] refused %1: %2").arg(path, reason);
        return fail(reason);
    }
    return true;
}

bool prepareOrWarn(QSqlQuery &query, const QString &statement, const char *label)
{
    if (query.prepare(statement))
        return true;
    // Counted before the label is looked at, so failures whose warning is held back still show in
    // askFailures.
    failures.fetch_add(1);
    std::lock_guard<std::mutex> lock(warnedMutex);
    // The set keeps a copy of the label's characters, so equal labels match even at different
    // addresses.
    const QByteArray key(label);
    if (warnedLabels.contains(key))
        return false;
    warnedLabels.insert(key);
    qWarning().noquote() << QStringLiteral("MusicBrainz database: cannot ask about %1 — %2")
                                .arg(QString::fromUtf8(label), query.lastError().text());
    return false;
}

int askFailures()
{
    return failures.load();
}

} // namespace velmora::mb
