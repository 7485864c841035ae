// The listener's version choices: each a job on the one-thread choice pool with its own
// connection, told back to the page with versionsChanged.
#include "common/crashrecord.h"
#include "library/details/versionchoices.h"

#include "library/library.h"

#include "common/sqliteopen.h"
#include "library/details/detailspool.h"
#include "library/details/versionwriters.h"
#include "library/schema/dbutil.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

namespace {

// Runs one writer on a connection opened for it alone and reports whether the choice was stored; a
// database that cannot be opened counts as a failure. The fixed connection name relies on these
// jobs running one at a time, as chooseEdition uses the same name on the same pool.
bool writeChoiceNow(const QString &dbPath, const QString &dir, const velmora::family::VersionWriter &writer)
{
    const QString name = QStringLiteral("velmora_choice");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (velmora::openSqlite(db, 8000)) {
            ok = velmora::family::writeVersionChoice(db, dir, writer);
            db.close();
        }
    }
    // Qt wants no QSqlDatabase handle left when a connection is removed, hence the inner block
    // that ends db first.
    QSqlDatabase::removeDatabase(name);
    if (!ok)
        qWarning().noquote() << QStringLiteral("[versions] η επιλογή δεν γράφτηκε: %1").arg(dir);
    return ok;
}

} // namespace

namespace velmora {

VersionChoices::VersionChoices(Library &library)
    : m_library(library)
{
}

// The route shared by the four setters: the job writes on detailsPool, then posts the outcome to
// the library's thread, where versionChoiceDone sends the signals. The arguments are copied into
// the job because the caller's references may be gone when it runs.
void VersionChoices::queueVersionChoice(const QString &dir, const std::function<bool(QSqlDatabase &, const QString &)> &writer)
{
    // The choices are owned by the library: while it is here, so are they.
    QPointer<Library> self(&m_library);
    const QString dbPath = velmora::libraryDbPath();
    velmora::detailsPool()->start([self, choices = this, dbPath, dir, writer]() {
        velmora::platform::ensureAltSignalStack();
        const bool ok = writeChoiceNow(dbPath, dir, writer);
        if (!self)
            return;
        // The posted call runs later, so the library is checked again there before choices is
        // touched.
        QMetaObject::invokeMethod(self.data(), [self, choices, dir, ok]() {
            if (self)
                choices->versionChoiceDone(dir, ok);
        }, Qt::QueuedConnection);
    });
}

void VersionChoices::versionChoiceDone(const QString &dir, bool ok)
{
    // Also when nothing was written, so that the page shows what is stored.
    Q_EMIT m_library.versionsChanged(dir);
    if (!ok)
        return;
    // Raised before the signal, so whoever answers it finds the new count.
    ++m_library.m_markTick;
    Q_EMIT m_library.markTickChanged();
    Q_EMIT m_library.shelvesChanged();
}

void VersionChoices::setVersionStar(const QString &dir, const QString &wayKey, bool on)
{
    queueVersionChoice(dir, [dir, wayKey, on](QSqlDatabase &db, const QString &familyKey) {
        return velmora::family::setStarRow(db, dir, familyKey, wayKey, on);
    });
}

void VersionChoices::setShowSeparately(const QString &dir, bool on)
{
    queueVersionChoice(dir, [dir, on](QSqlDatabase &db, const QString &familyKey) {
        return velmora::family::setSeparateRow(db, dir, familyKey, on);
    });
}

void VersionChoices::setCdsApart(const QString &dir, bool on)
{
    // This row is written from the folder alone, so the family key is left unused.
    queueVersionChoice(dir, [dir, on](QSqlDatabase &db, const QString &) {
        return velmora::family::setCdsApartRow(db, dir, on);
    });
}

void VersionChoices::setNotAVersion(const QString &dir, bool on)
{
    queueVersionChoice(dir, [dir, on](QSqlDatabase &db, const QString &familyKey) {
        return velmora::family::setApartRow(db, dir, familyKey, on);
    });
}

} // namespace velmora
