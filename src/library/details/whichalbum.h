// The order of an album's editions in the which-album answer.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace velmora {

// One edition while an album is described: its map and the keys of the edition order.
struct WhichAlbumRow
{
    QVariantMap edition;
    bool same = false;
    int worst = -1;
    bool current = false;
    QString year;
};

// On the folder's medium first, then the closest lengths (-1 last), then the stored release, then
// the oldest year (undated first); stable.
void sortWhichAlbumRows(QList<WhichAlbumRow> &rows);

} // namespace velmora
