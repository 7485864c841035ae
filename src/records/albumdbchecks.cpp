#include "records/albumdbchecks.h"

#include "records/albumdbopen.h"
#include "records/derivedindexes.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "records/mbdownload.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora::mb {

namespace {
std::atomic<int> checkConnections{0};
std::atomic<int> dropConnections{0};
} // namespace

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
        const Matcher matcher(path);
        if (!matcher.isOpen()) {
            fault.why = matcher.openError();
            // A refused or unreadable structure is the file's; a lock or a full disk is this computer's.
            fault.damaged = isDamagedDatabaseText(fault.why) || fault.why.contains(QLatin1String("Velmora does not make"))
                            || fault.why.contains(QLatin1String("it is empty"))
                            || fault.why.contains(QLatin1String("this build needs"));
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
            QStringList statements{QStringLiteral("BEGIN IMMEDIATE")};
            for (const QString &index : lookupIndexNames())
                statements << QStringLiteral("DROP INDEX IF EXISTS %1").arg(index);
            for (const QString &table : derivedTables())
                statements << QStringLiteral("DROP TABLE IF EXISTS %1").arg(table);
            statements << QStringLiteral("COMMIT");
            dropped = true;
            {
                QSqlQuery q(db);
                for (const QString &statement : statements) {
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
