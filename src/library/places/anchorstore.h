// Table anchor and the small routines over stored folders that the schema steps, the opening and
// the music folders share.
#pragma once
#include "common/loc.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

namespace velmora::libint {

QList<loc::Anchor> loadAnchors(QSqlDatabase &db);
// Loads the table and installs it as the process-wide list; true when it holds an anchor.
bool installAnchors(QSqlDatabase &db);
// The id of the listed anchor equal to the record, else of a newly stored one; 0 when storing failed.
qint64 insertAnchor(QSqlDatabase &db, QList<loc::Anchor> &list, const loc::Anchor &record);
// Makes sure an anchor of the list covers the folder; false when storing failed.
bool placeAnchor(QSqlDatabase &db, QList<loc::Anchor> &list, const QList<platform::Mount> &mounts, const QString &folder);

struct AlbumSample
{
    qint64 total = 0;
    QStringList paths; // each the rest of its key, beginning with "/"
    struct Presence { int found = 0; int sampled = 0; qint64 total = 0; };
    Presence presentAt(const QString &place) const;
};
AlbumSample albumsUnderKey(QSqlDatabase &db, qint64 anchorId, int limit, const QString &inner);
AlbumSample::Presence folderHoldsAlbums(QSqlDatabase &db, qint64 anchorId, const QString &place, int sampleSize);
// At least min(sampled, 3) found; with nothing sampled, only when the anchor has no albums.
bool samplePasses(const AlbumSample::Presence &p);

QStringList rootKeys(QSqlDatabase &db);
QString rebasePath(const QString &path, const QString &oldFolder, const QString &newFolder);
qint64 countUnderKey(QSqlDatabase &db, const QString &table, const QString &column, const QString &key);
void carryDiscChoices(const QHash<QString, QString> &oldToNew);
// The per-album tables keyed by dir that exist here, in a fixed order; derived-only leaves out
// the three that hold the listener's own decisions.
QStringList dirTables(QSqlDatabase &db, bool derivedOnly);

} // namespace velmora::libint
