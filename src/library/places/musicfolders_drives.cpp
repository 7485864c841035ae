// The drive check while the program runs: anchors follow their drives on a thread of its own, and
// the window's view of the music folders is rebuilt when it answers.
#include "common/crashrecord.h"
#include "library/guiconnection.h"
#include "library/places/musicfolders.h"

#include "library/library.h"

#include "library/places/anchorstore.h"
#include "library/schema/dbutil.h"
#include "library/scan/look.h"
#include "library/places/drives.h"
#include "common/loc.h"

#include "common/platform.h"
#include "common/sqliteopen.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtSql/QSqlQuery>

#include <thread>

namespace velmora::places {

// Follows moved drives off the GUI thread: refreshDrives runs libint::followDrives on a detached
// thread and queues its notes back to driveCheckDone, which reinstalls the anchors, reloads the
// folder list and signals the change. The running and put-off flags are touched on the GUI thread
// alone, so they need no lock. A request that comes while something else is busy is kept as one
// flag and tried again later. Apart from this, nameDrives stores the volume names a look saw on
// their anchors.
void MusicFolders::refreshDrives()
{
    using namespace velmora;
    if (!folderKeysReady())
        return;
    if (m_library.scanning() || m_relocateChecking || m_driveCheckRunning) {
        if (!m_driveCheckPutOff) {
            // One timer serves many requests: it starts as the flag goes up, and a retry that
            // still finds something busy puts itself off again.
            QTimer::singleShot(5000, Qt::CoarseTimer, &m_library, [this]() {
                if (m_driveCheckPutOff) {
                    m_driveCheckPutOff = false;
                    refreshDrives();
                }
            });
        }
        m_driveCheckPutOff = true;
        return;
    }
    m_driveCheckRunning = true;
    m_driveCheckPutOff = false;
    QPointer<Library> self(&m_library);
    const QString path = libraryDbPath();
    std::thread([self, path]() {
        velmora::platform::ensureAltSignalStack();
        const QString name = QStringLiteral("velmora-drives");
        QStringList notes;
        {
            // A Qt SQL connection may be used only in the thread that made it, so this thread
            // opens its own. The inner block destroys db before removeDatabase drops the name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (openSqlite(db, 8000))
                notes = libint::followDrives(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        // The Library may be gone by now; the pointer is only read on its own thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, notes]() {
            if (self)
                self->musicFolders().driveCheckDone(notes);
        }, Qt::QueuedConnection);
    }).detach();
}

void MusicFolders::driveCheckDone(const QStringList &notes)
{
    using namespace velmora;
    if (m_library.dbUsable()) {
        QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
        libint::installAnchors(db);
        loc::setDisplacedAnchors(loc::displacedAnchors(loc::anchors(), platform::mounts()));
        // Reloaded before foldersChanged goes out, so that a listener reading the list gets the
        // new places.
        reloadFolders(libint::rootKeys(db));
        Q_EMIT m_library.foldersChanged();
        if (!notes.isEmpty()) {
            m_placeNote = notes.join(QLatin1Char('\n'));
            Q_EMIT m_library.placeNoteChanged();
        }
    }
    // Cleared before the call below, or refreshDrives would find a check running and put itself
    // off again.
    m_driveCheckRunning = false;
    qInfo().noquote() << QStringLiteral("[loc] drives checked again while running");
    if (m_driveCheckPutOff) {
        refreshDrives();
    } else if (m_library.look().takePutOffLook()) {
        m_library.incrementalScan();
    }
}

void MusicFolders::nameDrives(const QHash<QString, QString> &names)
{
    using namespace velmora;
    if (names.isEmpty() || !m_library.dbUsable())
        return;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        const qint64 id = loc::anchorIdOf(it.key());
        if (id <= 0)
            continue;
        QSqlQuery q(db);
        // In SQL, NULL<>? is not true, so an anchor without a label needs the IS NULL test. A
        // label that already matches is not rewritten.
        q.prepare(QStringLiteral("UPDATE anchor SET label=? WHERE id=? AND (label IS NULL OR label<>?)"));
        q.addBindValue(it.value());
        q.addBindValue(id);
        q.addBindValue(it.value());
        execLogged(q, "loc: drive name");
    }
}

} // namespace velmora::places
