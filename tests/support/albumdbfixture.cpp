/*
 * Builds album databases for tests by running a Python script, then spoils them on request. SQL
 * statements go through a short-lived SQLite connection, while page damage asks SQLite where a
 * table's rows lie and then rewrites those bytes in the file directly. Each connection is closed
 * and removed before its function goes on, so the file is no longer held open when the bytes are
 * changed.
 */
#include "albumdbfixture.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora::test {

bool makeAlbumDb(const QString &path, int releases, const QStringList &extra)
{
    QStringList arguments{QStringLiteral(VELMORA_TEST_SCRIPTS "/make-albumdb.py"), path};
    if (releases > 0)
        arguments << QStringLiteral("--releases") << QString::number(releases);
    arguments << extra;
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/usr/bin/python3"), arguments);
    // waitForFinished() is also false when python3 couldn't be started, so that case ends here
    // too.
    if (!script.waitForFinished(300000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning().noquote() << "make-albumdb.py failed:" << script.readAll();
        return false;
    }
    return true;
}

QString fixtureMbid(int id)
{
    // The id appears twice in hex: 7000 gives 00001b58-0000-4000-8000-000000001b58.
    return QStringLiteral("%1-0000-4000-8000-%2").arg(id, 8, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

QString peopleMbid(int number, int kind)
{
    // 7000 with kind 1 gives 70001b58-0000-4000-8001-000000001b58. The kind keeps an artist and a
    // release of the same number apart.
    return QStringLiteral("7%1-0000-4000-8%2-%3")
        .arg(number, 7, 16, QLatin1Char('0'))
        .arg(kind, 3, 16, QLatin1Char('0'))
        .arg(number, 12, 16, QLatin1Char('0'));
}

bool alterAlbumDb(const QString &path, const QStringList &statements)
{
    // Gives each call its own connection name, as Qt replaces an existing connection when a name
    // is used again.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("albumdb-fixture-%1").arg(serial.fetch_add(1));
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &statement : statements) {
            if (!ok)
                break;
            ok = q.exec(statement);
            if (!ok)
                qWarning().noquote() << statement << q.lastError().text();
        }
        q.finish();
        db.close();
    }
    // Must come after the inner block, when db and q are gone; Qt warns about a connection removed
    // while still in use.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool damageTablePages(const QString &path, const QString &table, bool every)
{
    // Moves rows still in the write-ahead log into the main file, which is the one damaged below.
    if (!alterAlbumDb(path, {QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")}))
        return false;
    QList<qint64> leaves;
    qint64 pageSize = 0;
    const QString name = QStringLiteral("albumdb-fixture-pages");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
                pageSize = q.value(0).toLongLong();
            q.prepare(QStringLiteral("select pageno from dbstat where name=? and pagetype='leaf' order by pageno"));
            q.addBindValue(table);
            if (q.exec()) {
                while (q.next())
                    leaves << q.value(0).toLongLong();
            } else {
                qWarning().noquote() << q.lastError().text();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // With three leaves or more, the middle one has intact neighbours. A page size of 0 means that
    // the question failed.
    if (leaves.size() < 3 || pageSize < 512)
        return false;
    const QList<qint64> pages = every ? leaves : QList<qint64>{leaves.at(leaves.size() / 2)};
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    for (const qint64 page : pages) {
        // SQLite counts pages from 1, and a leaf's header takes 8 bytes: page 3 of 4096 bytes is
        // changed from offset 8200.
        const qint64 at = (page - 1) * pageSize + 8;
        if (!file.seek(at))
            return false;
        QByteArray bytes = file.read(pageSize - 8);
        for (char &byte : bytes)
            byte = char(~byte);
        if (!file.seek(at) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

} // namespace velmora::test
