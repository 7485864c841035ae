// Which version of a record opening its tile shows: the one its family plays by default, worked
// out off the GUI thread.
#include "common/crashrecord.h"
#include "library/details/versionchoices.h"

#include "library/library.h"

#include "common/sqliteopen.h"
#include "library/details/defaultversion.h"
#include "library/schema/dbutil.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtSql/QSqlQuery>

namespace {

QString versionToOpenJob(const QString &dir)
{
    // The folder asked for is the answer until a better one is found, so a failed open or a
    // missing row still lets the tile open.
    QString answer = dir;
    if (dir.isEmpty())
        return answer;
    // These jobs share the global thread pool and may overlap, so the name carries the thread id;
    // two threads using one connection name would replace each other's connection.
    const QString name =
        QStringLiteral("velmora_open_%1").arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(velmora::libraryDbPath());
        if (velmora::openSqlite(db, 8000)) {
            QString family;
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT family FROM albums WHERE dir=?"));
            q.addBindValue(dir);
            if (q.exec() && q.next())
                family = q.value(0).toString();
            q.finish();
            // A record of no family opens itself.
            if (!family.isEmpty())
                answer = velmora::versionToOpenFor(db, dir, family);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return answer;
}

} // namespace

void velmora::VersionChoices::versionToOpenLater(const QString &dir)
{
    QPointer<Library> self(&m_library);
    (void)QtConcurrent::run([self, dir]() {
        velmora::platform::ensureAltSignalStack();
        const QString open = versionToOpenJob(dir);
        // Posted to the application object, so the library is checked and the signal sent on the
        // main thread. The reply carries dir too, which lets a receiver match it to the tile asked
        // about when several are under way.
        QMetaObject::invokeMethod(qApp, [self, dir, open]() {
            if (self)
                Q_EMIT self->versionToOpen(dir, open);
        }, Qt::QueuedConnection);
    });
}
