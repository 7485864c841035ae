// Album folders the library held that this look did not see, outside the folders it had to leave
// as they were: their rows go, except the listener's own corrections, version choices and refused
// proposals, which wait for the folder to come back.
#include "scancommit.h"

#include "library/places/anchorstore.h"

#include <vector>

namespace velmora {

void ScanCommit::removeGoneFolders()
{
    const QStringList gone = goneFolders();
    if (gone.isEmpty())
        return;
    readyToWrite();
    QSqlQuery deleteAlbum(m_db);
    deleteAlbum.prepare(QStringLiteral("DELETE FROM albums WHERE dir=?"));
    std::vector<QSqlQuery> prunes;
    for (const QString &table : libint::dirTables(m_db, true)) {
        prunes.emplace_back(m_db);
        prunes.back().prepare(QStringLiteral("DELETE FROM %1 WHERE dir=?").arg(table));
    }

    for (const QString &key : std::as_const(gone)) {
        if (m_perAlbumSearch) {
            const qint64 id = m_storedIds.value(key, 0);
            Statements &s = *m_statements;
            s.ftsDelete.addBindValue(id);
            count(exec(s.ftsDelete, "scan: ftsDel"));
            s.tracksDelete.addBindValue(id);
            count(exec(s.tracksDelete, "scan: trkDel"));
        }
        deleteAlbum.addBindValue(key);
        count(exec(deleteAlbum, "scan: del"));
        for (QSqlQuery &prune : prunes) {
            prune.addBindValue(key);
            count(exec(prune, "scan: prune"));
        }
    }
}

} // namespace velmora
