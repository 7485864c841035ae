// What every list model shares: a question runs on the global pool with a connection of its own
// to library.db, and its answer comes back to the GUI thread, where the model applies or drops it.
#pragma once
#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "library/schema/dbutil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtSql/QSqlDatabase>

#include <utility>

namespace velmora::models {

// "velmora_<tag>_<thread id in lower-case hex>": unique per pool thread and kind of job.
inline QString jobConnectionName(const char *tag)
{
    const auto id = quint64(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    return QStringLiteral("velmora_%1_%2").arg(QLatin1String(tag)).arg(id, 0, 16);
}

// Runs job(connection) on the global pool and hands done(opened, result) to the GUI thread. The job
// sees only its connection and what was copied into it; done holds a QPointer and checks it. No
// job is cancelled: a stale or orphaned answer is dropped by its hand-back.
template <typename T, typename Job, typename Done>
void runInPool(const char *tag, Job job, Done done)
{
    QThreadPool::globalInstance()->start([tag, job = std::move(job), done = std::move(done)]() mutable {
        platform::ensureAltSignalStack();
        const QString name = jobConnectionName(tag);
        T result{};
        bool opened = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(libraryDbPath());
            opened = openSqlite(db, 8000);
            if (opened) {
                mapForReading(db);
                result = job(db);
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), opened, result = std::move(result)]() mutable { done(opened, std::move(result)); },
            Qt::QueuedConnection);
    });
}

// The coalesced refresh: calls within one pass of the event loop run fn once, later, on the model's
// thread, with the values set by then. The queued call goes with the model when it is destroyed.
template <typename Fn>
void scheduleOnce(QObject *model, bool &queued, Fn fn)
{
    if (queued)
        return;
    queued = true;
    QMetaObject::invokeMethod(
        model,
        [&queued, fn]() mutable {
            queued = false;
            fn();
        },
        Qt::QueuedConnection);
}

// The parameter setter: an unchanged value does nothing at all; otherwise store, notify, refresh.
template <typename T, typename Notify, typename Refresh>
void setParameter(T &member, const T &value, Notify notify, Refresh refresh)
{
    if (member == value)
        return;
    member = value;
    notify();
    refresh();
}

// Role names numbered from Qt::UserRole + 1 in the order given.
inline QHash<int, QByteArray> numberedRoles(std::initializer_list<const char *> names)
{
    QHash<int, QByteArray> roles;
    int role = Qt::UserRole + 1;
    for (const char *name : names)
        roles.insert(role++, QByteArray(name));
    return roles;
}

// The GUI thread's own connection, opened when closed; invalid or closed when it cannot be had.
inline QSqlDatabase guiConnection()
{
    if (!QSqlDatabase::contains(QStringLiteral("velmora")))
        return QSqlDatabase();
    return QSqlDatabase::database(QStringLiteral("velmora"), true);
}

} // namespace velmora::models
