// Making shares for the share wizard, and the album count it shows beside a picked folder.
#include "share/sharemanager.h"

#include "common/loc.h"
#include "library/library.h"
#include "share/sharestore.h"
#include "share/sharetree.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlQuery>

namespace {

const QString notOpen = QStringLiteral("the library is not open");

} // namespace

QSqlDatabase ShareManager::databaseForCreation()
{
    m_lastError.clear();
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        m_lastError = notOpen;
        Q_EMIT changed();
    }
    return db;
}

QString ShareManager::createFolders(const QString &name, const QStringList &roots)
{
    QSqlDatabase db = databaseForCreation();
    if (!db.isOpen())
        return QString();
    const QStringList musicFolders = m_library ? m_library->folders() : QStringList();
    QString error;
    QStringList problems;
    const QString id = velmora::sharestore::createShare(db, name, roots, &error, musicFolders, true, &problems);
    if (id.isEmpty()) {
        m_lastError = error;
        Q_EMIT changed();
        return QString();
    }
    // The share stands; the folders left out go with it as a notice the wizard shows.
    if (!problems.isEmpty())
        m_lastError = QStringLiteral("%1 folder(s) added, %2 left out: %3")
                          .arg(QString::number(roots.size() - problems.size()), QString::number(problems.size()),
                               problems.join(QStringLiteral("; ")));
    Q_EMIT changed();
    // A new folder share gets its albums only from the reconciler.
    reconcileWhenNoLook(id);
    return id;
}

QString ShareManager::createAlbums(const QString &name, const QStringList &dirs, bool allowRadio)
{
    QSqlDatabase db = databaseForCreation();
    if (!db.isOpen())
        return QString();
    const QString kind = dirs.isEmpty() ? QStringLiteral("library") : QStringLiteral("albums");
    const QString id = velmora::sharestore::createAlbumShare(db, name, kind, allowRadio);
    if (id.isEmpty()) {
        m_lastError = QStringLiteral("could not create the share");
        Q_EMIT changed();
        return QString();
    }
    const bool filled = dirs.isEmpty() ? velmora::sharestore::setLibraryAlbums(db, id)
                                       : velmora::sharestore::setAlbums(db, id, dirs);
    if (!filled) {
        // Without its albums the row would lend the wrong records: take it back.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM share WHERE id=?"));
        q.addBindValue(id);
        if (!q.exec())
            qWarning().noquote() << "[share] could not take back the half-made share" << id;
        m_lastError = QStringLiteral("could not record which records to share (the library was busy) — try again");
        Q_EMIT changed();
        return QString();
    }
    Q_EMIT changed();
    return id;
}

int ShareManager::albumsUnderFolder(const QString &path) const
{
    QSqlDatabase db = database();
    if (!db.isOpen() || path.isEmpty())
        return 0;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    int n = countAlbumsUnder(db, clean);
    if (n < 1) {
        // A folder picked through a link: its albums are stored under where the link leads.
        const QString real = QFileInfo(clean).canonicalFilePath();
        if (!real.isEmpty() && real != clean)
            n = countAlbumsUnder(db, real);
    }
    return n;
}

int ShareManager::countAlbumsUnder(QSqlDatabase &db, const QString &folder) const
{
    // The range serves the index ("0" follows "/"); the prefix test keeps /a/bc out of /a/b.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE (dir=:r OR (dir>=:r||'/' AND dir<:r||'0')) "
                             "AND (dir=:r OR substr(dir,1,length(:r)+1)=:r||'/')"));
    q.bindValue(QStringLiteral(":r"), velmora::loc::key(folder));
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}
