// The listener's edition of a record, written one choice at a time on the details pool.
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

void Library::chooseEdition(const QString &dir, const QString &gid)
{
    const QString path = velmora::libraryDbPath();
    const QString coversUrl = velmora::coversFolderUrlText();
    // The record shows its folder's own names again before its identity changes.
    if (suggestedNamesState(dir) == 1)
        toggleSuggestedNames(dir);
    QPointer<Library> self(this);
    velmora::detailsPool()->start([self, path, coversUrl, dir, gid]() {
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
                [self, dir, ok]() {
                    if (self)
                        self->editionChoiceWritten(dir, ok);
                },
                Qt::QueuedConnection);
        }
    });
}

void Library::editionChoiceWritten(const QString &dir, bool ok)
{
    Q_EMIT editionChosen(dir, ok);
    // The page, the marks and the shelves follow as after any choice among versions.
    versionChoiceDone(dir, ok);
    if (!ok)
        return;
    velmora::scan::refreshCoversPending(this);
    Q_EMIT shelvesChanged();
    organiseWhenFreeLater();
}
