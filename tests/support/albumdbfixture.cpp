#include "albumdbfixture.h"

#include <QtCore/QDebug>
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
    if (!script.waitForFinished(300000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning().noquote() << "make-albumdb.py failed:" << script.readAll();
        return false;
    }
    return true;
}

QString fixtureMbid(int id)
{
    return QStringLiteral("%1-0000-4000-8000-%2").arg(id, 8, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

QString peopleMbid(int number, int kind)
{
    return QStringLiteral("7%1-0000-4000-8%2-%3")
        .arg(number, 7, 16, QLatin1Char('0'))
        .arg(kind, 3, 16, QLatin1Char('0'))
        .arg(number, 12, 16, QLatin1Char('0'));
}

bool alterAlbumDb(const QString &path, const QStringList &statements)
{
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
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace velmora::test
