// Albums for the list-model tests, written through the library's own scan commit into a
// library.db that the real schema ladder made.
#pragma once
#include "lookfixture.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

struct AlbumSpec
{
    QString folder; // below the music folder
    QString title;
    QString artist;
    QString genre;
    QStringList tracks; // titles; two "Track n" when empty
    QString cover;      // the stored sleeve reference; none when empty
};

// The small library that the search tests share: d01..d13 with titles, artists, shelves and
// track titles chosen for tiers, literal LIKE characters, Han text and characters beyond the BMP.
QList<AlbumSpec> searchAlbums();

// Commits the albums as one look with stamps that keep their order as first seen; false when the
// commit failed. Each look adds to what earlier looks stored.
bool commitAlbums(LookFixture &fixture, const QList<AlbumSpec> &albums, qint64 stamp = 1000);

} // namespace velmora::test
