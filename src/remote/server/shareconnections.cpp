#include "remote/server/shareconnections.h"

#include "library/schema/dbutil.h"
#include "remote/queries/remoteworker.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>

namespace velmora {

namespace {

QMutex pathLock;
QString pathSet; // guarded by pathLock

QSqlDatabase threadConnection(const QString &prefix, bool writable)
{
    const QString name = prefix.arg(quintptr(QThread::currentThreadId()));
    const QString path = shareDbPath();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.databaseName() == path) {
            if (!db.isOpen())
                tuneConnection(db, 8000);
            return db;
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!writable)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    tuneConnection(db, 8000);
    return db;
}

} // namespace

void setShareDbPath(const QString &path)
{
    QMutexLocker lock(&pathLock);
    pathSet = path;
}

QString shareDbPath()
{
    {
        QMutexLocker lock(&pathLock);
        if (!pathSet.isEmpty())
            return pathSet;
    }
    return libraryDbPath();
}

QSqlDatabase shareDbReadOnly()
{
    return threadConnection(QStringLiteral("velmora_share_%1"), false);
}

QSqlDatabase shareDbWritable()
{
    return threadConnection(QStringLiteral("velmora_sharew_%1"), true);
}

void closeShareConnections()
{
    for (const char *prefix : {"velmora_share_%1", "velmora_sharew_%1"}) {
        const QString name = QString::fromLatin1(prefix).arg(quintptr(QThread::currentThreadId()));
        if (!QSqlDatabase::contains(name))
            continue;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

} // namespace velmora
