// Reading one folder at once, outside a look, on the calling thread and the main connection.
#include "library/scan/look.h"

#include "library/library.h"
#include "library/places/musicfolders.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlDatabase>

namespace velmora::scan {

// Reads a single folder at once and commits what it finds, then refreshes the count and the
// shelves. It gives up without a word when the main connection is closed or ensureAnchorFor fails.
// A disc met on the way only raises a flag through leaveDiscForLook, and addRoot lowers that flag
// after its commit and asks for an incremental look.
void Look::addRoot(const QString &path, const QString &fallbackGenre)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    if (!db.isOpen())
        return;
    m_library.musicFolders().addUnlisted(path);
    if (!m_library.musicFolders().ensureAnchorFor(path))
        return;
    QHash<QString, qint64> fresh;
    const QVariantList records = m_library.scanFolder(path, fallbackGenre, nullptr, nullptr, &fresh, nullptr, nullptr, nullptr);
    takeUnreadableFolders();
    m_library.commitScan(db, records, fresh, {}, {}, true, {});
    m_library.recountAlbums();
    Q_EMIT m_library.shelvesChanged();
    if (m_discsLeftForLook.exchange(false))
        incrementalScan();
}

void Look::leaveDiscForLook(const QString &path)
{
    // exchange returns the old value, so further discs noted before addRoot lowers the flag add no
    // second line.
    if (!m_discsLeftForLook.exchange(true))
        qInfo().noquote() << QStringLiteral("[scan] %1: a disc is read by the next look, not on the window's thread").arg(path);
}

void Look::scanTransient(const QString &path)
{
    if (path.isEmpty())
        return;
    addRoot(path, QStringLiteral("Unspecified"));
}

} // namespace velmora::scan
