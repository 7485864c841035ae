#include "sqliteopen.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora {

bool openSqlite(QSqlDatabase &db, int busyTimeoutMs)
{
    if (!db.open()) {
        qWarning().noquote() << QStringLiteral("[db] could not open %1 (%2): %3")
                                    .arg(db.connectionName(), db.databaseName(),
                                         db.lastError().text().trimmed());
        return false;
    }
    // busy_timeout comes first, so that the statements after it already wait for a lock. A
    // negative cache_size counts KiB: -8192 is 8 MiB.
    const struct { QString sql; const char *label; } pragmas[] = {
        {QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeoutMs), "busy_timeout"},
        {QStringLiteral("PRAGMA temp_store=MEMORY"), "temp_store"},
        {QStringLiteral("PRAGMA cache_size=-%1").arg(8192), "cache_size"},
        {QStringLiteral("PRAGMA journal_size_limit=%1").arg(67108864), "journal_size_limit"},
    };
    for (const auto &p : pragmas) {
        QSqlQuery q(db);
        if (!q.exec(p.sql)) {
            qWarning().noquote() << QStringLiteral("[db] %1 failed: %2")
                                        .arg(QLatin1String(p.label), q.lastError().text().trimmed());
        }
    }
    // As the library's own connection: with a write-ahead log a commit need not wait for the disk,
    // and a power cut can cost only the last commits, never the file.
    QSqlQuery mode(db);
    if (mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next()
        && mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
        mode.finish();
        if (!mode.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
            qWarning().noquote() << QStringLiteral("[db] synchronous failed: %1").arg(mode.lastError().text().trimmed());
    }
    return true;
}

void mapForReading(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // 536870912 bytes are 512 MiB, an upper bound: what lies beyond it in a larger file is read in
    // the ordinary way.
    if (!q.exec(QStringLiteral("PRAGMA mmap_size=536870912")))
        qWarning().noquote() << QStringLiteral("[db] mmap_size failed: %1").arg(q.lastError().text().trimmed());
}

} // namespace velmora
