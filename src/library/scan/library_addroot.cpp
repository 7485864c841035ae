// Reading one folder at once, outside a look, on the calling thread and the main connection.
#include "library/library.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlDatabase>

void Library::addRoot(const QString &path, const QString &fallbackGenre)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    if (!db.isOpen())
        return;
    {
        std::lock_guard<std::mutex> lock(m_foldersMutex);
        bool known = false;
        for (const RootEntry &entry : m_roots)
            known = known || entry.path == path;
        if (!known)
            m_roots.append({QString(), path});
    }
    if (!ensureAnchorFor(path))
        return;
    QHash<QString, qint64> fresh;
    const QVariantList records = scanFolder(path, fallbackGenre, nullptr, nullptr, &fresh, nullptr, nullptr, nullptr);
    takeUnreadableFolders();
    commitScan(db, records, fresh, {}, {}, true, {});
    recountAlbums();
    Q_EMIT shelvesChanged();
    if (m_discsLeftForLook.exchange(false))
        incrementalScan();
}

void Library::leaveDiscForLook(const QString &path)
{
    if (!m_discsLeftForLook.exchange(true))
        qInfo().noquote() << QStringLiteral("[scan] %1: a disc is read by the next look, not on the window's thread").arg(path);
}

void Library::scanTransient(const QString &path)
{
    if (path.isEmpty())
        return;
    addRoot(path, QStringLiteral("Unspecified"));
}
