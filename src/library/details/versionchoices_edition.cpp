// The listener's edition of a record, written one choice at a time on the details pool.
#include "library/details/versionchoices.h"

#include "common/crashrecord.h"
#include "library/library.h"

#include "common/sqliteopen.h"
#include "library/details/detailspool.h"
#include "library/details/whichchoice.h"
#include "library/scan/scanpace.h"
#include "library/schema/dbutil.h"
#include "library/details/editionreadings.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtSql/QSqlDatabase>

void velmora::VersionChoices::chooseEdition(const QString &dir, const QString &gid)
{
    const QString path = velmora::libraryDbPath();
    const QString coversUrl = velmora::coversFolderUrlText();
    // The record shows its folder's own names again before its identity changes.
    if (m_library.suggestedNamesState(dir) == 1)
        m_library.toggleSuggestedNames(dir);
    QPointer<Library> self(&m_library);
    velmora::detailsPool()->start([self, choices = this, path, coversUrl, dir, gid]() {
        velmora::platform::ensureAltSignalStack();
        const QString name = QStringLiteral("velmora_choice");
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (velmora::openSqlite(db, 8000)) {
                ok = velmora::writeWhichChoice(db, dir, gid, coversUrl);
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        if (!ok)
            qWarning().noquote() << QStringLiteral("[which] η επιλογή δεν γράφτηκε:") << dir;
        // The library waits for this pool before it goes, so it is still here when asked.
        if (Library *library = self.data()) {
            QMetaObject::invokeMethod(
                library,
                [self, choices, dir, ok]() {
                    if (self)
                        choices->editionChoiceWritten(dir, ok);
                },
                Qt::QueuedConnection);
        }
    });
}

void velmora::VersionChoices::editionChoiceWritten(const QString &dir, bool ok)
{
    Q_EMIT m_library.editionChosen(dir, ok);
    // The page, the marks and the shelves follow as after any choice among versions.
    versionChoiceDone(dir, ok);
    if (!ok)
        return;
    velmora::scan::refreshCoversPending(&m_library);
    Q_EMIT m_library.shelvesChanged();
    m_library.organiseWhenFreeLater();
}
