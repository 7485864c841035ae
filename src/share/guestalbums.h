// What a guest of an album share may download: a track of an album its token names in the share,
// and whether a file lies inside that album's folder. On the caller's connection and thread.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora::sharestore {

// The full path of the track at index of the album the token names in the live share, as the
// track list names it (its real place checked inside the album); empty when the token, the index
// or the file does not resolve, or when a phone could not play the
// track's file as it stands (a cut of a longer file, a disc image, a stream it needs converted):
// guests download files, never conversions.
QString guestAlbumTrack(QSqlDatabase &db, const QString &shareId, const QString &albumToken, int index);
// Whether path lies inside the folder of the album the token names in the live share.
bool guestPathInAlbum(QSqlDatabase &db, const QString &shareId, const QString &albumToken, const QString &path);

} // namespace velmora::sharestore
