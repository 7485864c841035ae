// Checking and building the lookup indexes.
#include "records/albumdbopen.h"
#include "records/derivedindexes.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStorageInfo>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <atomic>

namespace velmora::mb {
namespace {

// Qt keeps connection names for the whole process, so each call of ensureArtistNameIndex takes a
// fresh number from these counters. The first probe is numbered 0 and the next 1, even when two
// threads ask at once.
std::atomic<int> probeCounter{0};
std::atomic<int> buildCounter{0};

// Returns the CREATE statement SQLite stored for the named index. A query that fails leaves found
// false just as a missing index does, so callers treat both as an index that has to be built.
QString storedIndexSql(const QSqlDatabase &db, const char *name, bool *found)
{
    QSqlQuery q(db);
    *found = false;
    if (!q.prepare(QStringLiteral("select sql from sqlite_master where type='index' and name=?")))
        return {};
    q.addBindValue(QString::fromLatin1(name));
    if (!q.exec() || !q.next())
        return {};
    *found = true;
    return q.value(0).toString();
}

// Closes and forgets a build connection.
void dropConnection(QSqlDatabase &db, const QString &name)
{
    db.close();
    // The handle is emptied before the name is removed, because Qt warns and breaks leftover
    // queries if a connection is still held at that point. Callers must likewise let their own
    // queries on it go out of scope first.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// Checking and building both walk this one list in order, so an entry added here is covered by
// both. The fields are index name, table and column.
const QList<LookupIndex> &lookupIndexes()
{
    static const QList<LookupIndex> indexes = {
        {"i_cr", "credit", "release"},          {"i_ca", "credit", "artist"},
        {"i_rel_album", "release", "album"},    {"i_rl_release", "rel_label", "release"},
        {"i_catno_release", "catno", "release"}, {"i_an_artist", "artist_name", "artist"},
    };
    return indexes;
}

QStringList lookupIndexNames()
{
    QStringList names;
    for (const LookupIndex &index : lookupIndexes())
        names << QLatin1String(index.name);
    return names;
}

// The same text is run to build an index and compared with the stored one to check it. Changing
// its form makes existing indexes count as wrong and be rebuilt. Names go in unquoted, so they
// must be plain SQL identifiers.
QString lookupIndexStatement(const LookupIndex &index)
{
    return QStringLiteral("CREATE INDEX %1 ON %2(%3)")
        .arg(QLatin1String(index.name), QLatin1String(index.table), QLatin1String(index.column));
}

// Case and spacing do not matter when two statements are compared. Both "CREATE INDEX i_cr ON
// credit(release)" and "create index i_cr on credit (release)" become
// "createindexi_croncredit(release)".
QString normalisedIndexSql(const QString &sql)
{
    return sql.simplified().toLower().remove(QLatin1Char(' '));
}

// Answers 0 when every index is usable, 1 when one is missing or differs and building would help,
// and 2 when the database is closed, cannot be asked or will not use an index. It stops at the
// first problem, and error is left untouched on 0.
int Matcher::lookupIndexesReady(QString *error) const
{
    auto fail = [error](int answer, const QString &text) {
        if (error)
            *error = text;
        return answer;
    };
    if (!isOpen())
        return fail(2, QStringLiteral("the album database is not open"));
    const QSqlDatabase db = database();
    for (const LookupIndex &index : lookupIndexes()) {
        const QString name = QLatin1String(index.name);
        bool found = false;
        const QString sql = storedIndexSql(db, index.name, &found);
        if (!found)
            return fail(1, QStringLiteral("%1 is not there").arg(name));
        if (normalisedIndexSql(sql) != normalisedIndexSql(lookupIndexStatement(index)))
            return fail(1, QStringLiteral("%1 is there but over the wrong column").arg(name));
        // A matching definition does not prove that SQLite would pick the index, so the planner is
        // asked about a plain equality lookup on the column. Explaining does not run the select,
        // so the 0 need not match a row.
        QSqlQuery plan(db);
        if (!plan.exec(QStringLiteral("explain query plan select 1 from %1 where %2 = 0")
                           .arg(QLatin1String(index.table), QLatin1String(index.column))))
            return fail(2, QStringLiteral("could not ask how %1 would be used").arg(name));
        bool used = false;
        while (plan.next()) {
            // The readable description of a plan step is its last column, and it names the index
            // when one is used.
            const int last = plan.record().count() - 1;
            if (last >= 0 && plan.value(last).toString().contains(name))
                used = true;
        }
        if (!used)
            return fail(2, QStringLiteral("%1 is there but the database will not use it").arg(name));
    }
    return 0;
}

// Builds only what is missing or differs, over a second connection opened for writing, so a
// repeated call costs little once the indexes are right. Free space is checked before anything is
// opened.
bool Matcher::buildLookupIndexes(QString *error)
{
    if (!isOpen()) {
        if (error)
            *error = QStringLiteral("the album database is not open");
        return false;
    }
    if (!hasRoomFor(path(), 314572800, "the lookup indexes", error, 0.44))
        return false;

    const QString name = connectionName() + QStringLiteral("-lookup");
    QSqlDatabase db;
    if (!openForBuilding(db, name, path())) {
        if (error)
            *error = isAwaitingCheck(path()) ? awaitingCheckText()
                                             : QStringLiteral("the album database would not open for writing");
        dropConnection(db, name);
        return false;
    }
    bool ok = true;
    for (const LookupIndex &index : lookupIndexes()) {
        const QString create = lookupIndexStatement(index);
        bool found = false;
        const QString sql = storedIndexSql(db, index.name, &found);
        if (found && normalisedIndexSql(sql) == normalisedIndexSql(create))
            continue;
        // Each statement commits alone, so indexes made before an interruption are kept.
        QSqlQuery q(db);
        // The drop clears an index of the same name with another definition, which would otherwise
        // make the create fail. If the create then fails, the name stays absent and the next run
        // builds it again.
        if (!q.exec(QStringLiteral("drop index if exists %1").arg(QLatin1String(index.name))) || !q.exec(create)) {
            if (error)
                *error = plainWriteError(q.lastError().driverText().isEmpty() ? q.lastError().text()
                                                                              : q.lastError().driverText())
                             .trimmed();
            // The error text is already taken, so the results of this tidying are ignored. The
            // checkpoint moves the write-ahead log into the database and empties it, and the
            // vacuum releases free pages where the database is set up for that.
            QSqlQuery tidy(db);
            tidy.exec(QStringLiteral("pragma wal_checkpoint(truncate)"));
            tidy.exec(QStringLiteral("pragma incremental_vacuum"));
            ok = false;
            break;
        }
    }
    dropConnection(db, name);
    return ok;
}

// Returns true at once if an index of this name exists, whatever its definition. The read-only
// probe comes first so that the usual case needs neither free space nor a writable file.
bool ensureArtistNameIndex(const QString &path, QString *error)
{
    {
        const QString probeName = QStringLiteral("velmora-mb-nocase-probe-%1").arg(probeCounter.fetch_add(1));
        bool there = false;
        {
            QSqlDatabase db;
            if (openAlbumDatabase(db, probeName, path, OpenMode::ReadOnly)) {
                QSqlQuery q(db);
                there = q.exec(QStringLiteral("select 1 from sqlite_master where type='index' and name='i_artist_nocase'"))
                        && q.next();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(probeName);
        if (there)
            return true;
    }
    if (!hasRoomFor(path, 209715200, "the artist name index", error, 0.1))
        return false;
    const QString name = QStringLiteral("velmora-mb-nocase-%1").arg(buildCounter.fetch_add(1));
    QSqlDatabase db;
    if (!openForBuilding(db, name, path)) {
        if (error)
            *error = isAwaitingCheck(path) ? awaitingCheckText()
                                           : QStringLiteral("the album database could not be opened for writing");
        dropConnection(db, name);
        return false;
    }
    bool made = false;
    {
        // This inner block ends the query before dropConnection removes the connection it belongs
        // to.
        QSqlQuery q(db);
        made = q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS i_artist_nocase ON artist(name COLLATE NOCASE)"));
        if (!made && error)
            *error = plainWriteError(q.lastError().driverText().isEmpty() ? q.lastError().text()
                                                                          : q.lastError().driverText());
    }
    dropConnection(db, name);
    return made;
}

} // namespace velmora::mb
