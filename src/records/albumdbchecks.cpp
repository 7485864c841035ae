/*
 * Judges whether an album database is sound and able to answer, and strips out structures that can
 * be built again. albumDatabaseFault opens the file through a Matcher first and runs quickCheck
 * only when that succeeds; answeringFault looks at the contents instead, by sampling releases.
 * Each connection opened here goes through openAlbumDatabase under a name of its own, and its
 * handles leave scope before that name is removed. The connections of the checks are read-only;
 * dropDerivedStructures opens a writable one.
 */
#include "records/albumdbchecks.h"

#include "records/albumdbopen.h"
#include "records/derivedindexes.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "records/mbdownload.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <atomic>

namespace velmora::mb {

namespace {
// Counters that only grow, so two calls, even on different threads, get different connection
// names; registering a name twice would replace the first connection.
std::atomic<int> checkConnections{0};
std::atomic<int> dropConnections{0};
std::atomic<int> answerConnections{0};

// Must stay above 1, as the spacing of the sample divides by answerSample - 1.
constexpr int answerSample = 48;

struct SampledRelease
{
    // Empty when the stored value was no 16-byte blob; such a release stays in the sample and
    // counts against the file.
    QByteArray gid;
    bool named = false;
};

bool usableId(const QVariant &gid)
{
    // The type is checked as well as the size, so an identifier stored as text is refused even at
    // 16 characters.
    return gid.userType() == QMetaType::QByteArray && gid.toByteArray().size() == 16;
}

bool namesGiven(const QVariant &artist, const QVariant &title)
{
    return !artist.toString().trimmed().isEmpty() && !title.toString().trimmed().isEmpty();
}

// Releases spread over the whole id range, each found by a seek on the primary key.
QList<SampledRelease> sampleReleases(QSqlDatabase &db)
{
    QList<SampledRelease> sample;
    QSqlQuery range(db);
    if (!range.exec(QStringLiteral("select min(id), max(id) from release")) || !range.next())
        return sample;
    // An empty table still gives one row, of two NULLs read as 0 and 0; the seeks then find
    // nothing and the sample stays empty.
    const qint64 low = range.value(0).toLongLong(), high = range.value(1).toLongLong();
    range.finish();
    QSqlQuery q(db);
    if (high < low || !q.prepare(QStringLiteral("select id, gid, artist, title from release where id >= ? order by id limit 1")))
        return sample;
    qint64 lastId = low - 1;
    for (int k = 0; k < answerSample; ++k) {
        // The targets run evenly from low at k = 0 to high at k = 47: with ids 1 to 95, k = 1 asks
        // for 1 + 94 * 1 / 47 = 3.
        q.bindValue(0, low + (high - low) * k / (answerSample - 1));
        if (!q.exec() || !q.next())
            continue;
        const qint64 id = q.value(0).toLongLong();
        // Where ids are sparse, several targets land on the same release. Targets never decrease,
        // so comparing with the last id is enough to keep each release once.
        if (id != lastId) {
            lastId = id;
            const QVariant gid = q.value(1);
            sample.append({usableId(gid) ? gid.toByteArray() : QByteArray(), namesGiven(q.value(2), q.value(3))});
        }
        q.finish();
    }
    return sample;
}

template<typename Work>
void onReadOnlyConnection(const QString &path, Work &&work)
{
    const QString name = QStringLiteral("velmora-records-answer-%1").arg(answerConnections.fetch_add(1));
    {
        QSqlDatabase db;
        // When the file does not open, work is not run and the caller's variables keep their
        // starting values.
        if (openAlbumDatabase(db, name, path, OpenMode::ReadOnly))
            work(db);
        db.close();
    }
    // Qt wants no QSqlDatabase or query left on a connection when its name is removed, hence the
    // block above.
    QSqlDatabase::removeDatabase(name);
}
} // namespace

QString answeringFault(const QString &path, const QString &older)
{
    QList<SampledRelease> own;
    onReadOnlyConnection(path, [&own](QSqlDatabase &db) { own = sampleReleases(db); });
    const auto whole = std::count_if(own.cbegin(), own.cend(), [](const SampledRelease &r) { return !r.gid.isEmpty() && r.named; });
    // Under four releases is too few to judge. From four on, at least half must be whole: of 48,
    // 24 pass and 23 are a fault.
    if (own.size() >= 4 && 2 * whole < own.size())
        return QStringLiteral("%1 of %2 of its records looked at have an identifier and a name").arg(whole).arg(own.size());

    QList<SampledRelease> theirs;
    if (!older.isEmpty())
        onReadOnlyConnection(older, [&theirs](QSqlDatabase &db) { theirs = sampleReleases(db); });
    // Only releases that are whole in the older database make fair questions to the new one.
    theirs.erase(std::remove_if(theirs.begin(), theirs.end(), [](const SampledRelease &r) { return r.gid.isEmpty() || !r.named; }),
                 theirs.end());
    if (theirs.size() < 4)
        return {};
    int found = 0;
    // If this connection or its prepare fails, found stays 0, which the test below reports as a
    // fault.
    onReadOnlyConnection(path, [&theirs, &found](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("select artist, title from release where gid = ? limit 1")))
            return;
        for (const SampledRelease &r : std::as_const(theirs)) {
            q.bindValue(0, r.gid);
            if (q.exec() && q.next() && namesGiven(q.value(0), q.value(1)))
                ++found;
            q.finish();
        }
    });
    if (2 * found < theirs.size())
        return QStringLiteral("it finds %1 of %2 records the older one knows").arg(found).arg(theirs.size());
    return {};
}

QString quickCheck(const QString &path)
{
    const QString name = QStringLiteral("velmora-records-qc-%1").arg(checkConnections.fetch_add(1));
    QString result;
    {
        QSqlDatabase db;
        QString error;
        if (!openAlbumDatabase(db, name, path, OpenMode::ReadOnly, &error)) {
            result = QStringLiteral("could not open: ")
                     + (error.isEmpty() ? QStringLiteral("it could not be opened") : error);
        } else {
            QSqlQuery q(db);
            // Only the first row is read: a sound file gives the single row "ok", a faulty one its
            // first problem.
            if (q.exec(QStringLiteral("PRAGMA quick_check")) && q.next())
                result = q.value(0).toString();
            else
                result = QStringLiteral("quick_check could not run: ") + q.lastError().text();
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

bool isDamagedDatabaseText(const QString &text)
{
    // The text is lowered before the search, so the words in the list must be lower case. SQLite's
    // "database disk image is malformed" matches, "database is locked" does not.
    const QString lower = text.toLower();
    for (const char *word : {"malformed", "not a database", "corrupt", "no such table", "no such column",
                             "the album database is damaged"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

DatabaseFault albumDatabaseFault(const QString &path)
{
    DatabaseFault fault;
    {
        // The matcher lives in this block only, so it is gone before quickCheck opens its own
        // connection.
        const Matcher matcher(path);
        if (!matcher.isOpen()) {
            fault.why = matcher.openError();
            // A refused or unreadable structure is the file's; a lock or a full disk is this computer's.
            fault.damaged = isDamagedDatabaseText(fault.why) || fault.why.contains(QLatin1String("Velmora does not make"))
                            || fault.why.contains(QLatin1String("it is empty"))
                            || fault.why.contains(QLatin1String("this build needs"));
            // Filled in after the verdict, so an opening that fails without a reason is not taken
            // for damage.
            if (fault.why.isEmpty())
                fault.why = QStringLiteral("it could not be opened");
            return fault;
        }
    }
    const QString result = quickCheck(path);
    if (result == QLatin1String("ok"))
        return fault;
    fault.why = result;
    fault.damaged = MbDownload::isDamageVerdict(result);
    return fault;
}

bool dropDerivedStructures(const QString &path, QString *error)
{
    const QString name = QStringLiteral("velmora-records-drop-%1").arg(dropConnections.fetch_add(1));
    bool dropped = false;
    {
        QSqlDatabase db;
        if (openAlbumDatabase(db, name, path, OpenMode::Writable, error)) {
            // IMMEDIATE takes the write lock at the start, so a database another writer holds
            // fails here, before anything is dropped.
            QStringList statements{QStringLiteral("BEGIN IMMEDIATE")};
            // Names are put into the text because SQL cannot bind identifiers; IF EXISTS lets a
            // file with only some of the structures pass.
            for (const QString &index : lookupIndexNames())
                statements << QStringLiteral("DROP INDEX IF EXISTS %1").arg(index);
            for (const QString &table : derivedTables())
                statements << QStringLiteral("DROP TABLE IF EXISTS %1").arg(table);
            statements << QStringLiteral("COMMIT");
            dropped = true;
            {
                QSqlQuery q(db);
                for (const QString &statement : statements) {
                    // The first failure ends the run, so COMMIT is not reached and the rollback
                    // below brings back what was dropped.
                    if (!q.exec(statement)) {
                        if (error)
                            *error = q.lastError().text();
                        dropped = false;
                        break;
                    }
                }
                q.finish();
            }
            if (!dropped) {
                // If BEGIN itself failed there is no transaction, and this statement merely fails
                // too.
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            } else {
                // The column exists only after a word-bag build; without it the drop fails harmlessly.
                QSqlQuery(db).exec(QStringLiteral("ALTER TABLE album DROP COLUMN tracks"));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return dropped;
}

} // namespace velmora::mb
