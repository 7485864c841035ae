#include "share/guestalbums.h"

#include "common/loc.h"
#include "library/phoneblocker.h"
#include "library/scan/walked.h"
#include "share/sharestore.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlQuery>

namespace velmora::sharestore {

QString guestAlbumTrack(QSqlDatabase &db, const QString &shareId, const QString &albumToken, int index)
{
    if (index < 0)
        return {};
    const QString dir = albumDirForToken(db, shareId, albumToken);
    if (dir.isEmpty())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(q.value(0).toString().toUtf8());
    if (!doc.isArray())
        return {};
    const QVariantList tracks = loc::tracklistToFull(dir, doc.array().toVariantList());
    if (index >= tracks.size())
        return {};
    const QVariantMap track = tracks.at(index).toMap();
    if (phoneBlocker(track) != PhoneBlocker::None)
        return {};
    const QFileInfo file(track.value(QStringLiteral("path")).toString());
    if (!file.isFile())
        return {};
    const QString canonical = file.canonicalFilePath();
    const QString folder = loc::fullStrict(dir);
    // A track list naming a file outside its own album folder lends nothing.
    if (canonical.isEmpty() || folder.isEmpty() || !scan::isInsideFolder(canonical, QFileInfo(folder).canonicalFilePath()))
        return {};
    // The track's own name: a file replaced by a link (even to another file of the album) is
    // then refused by the opening that follows no final link.
    return file.absoluteFilePath();
}

bool guestPathInAlbum(QSqlDatabase &db, const QString &shareId, const QString &albumToken, const QString &path)
{
    const QString dir = albumDirForToken(db, shareId, albumToken);
    if (dir.isEmpty() || path.isEmpty())
        return false;
    const QString folder = loc::fullStrict(dir);
    if (folder.isEmpty())
        return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    return !canonicalFolder.isEmpty() && scan::isInsideFolder(path, canonicalFolder);
}

} // namespace velmora::sharestore
