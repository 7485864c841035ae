/*
 * Lists the local picture paths of one album folder, after checking in the database that the
 * folder is an album. The stored cover comes from that same query; back, booklet and disc come
 * from the folder-art map, and every reference passes through one conversion to a path. An empty
 * path means no picture and adds no entry.
 */
#include "remote/queries/coverfiles.h"

#include "art/folderart.h"
#include "library/pictures/coverpaths.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

namespace velmora {

QString pictureRefToPath(const QString &ref)
{
    // References in the library's own forms are resolved by the cover code, and a file URL is
    // turned into a plain path. Anything else, an empty string included, comes back unchanged.
    if (ref.startsWith(QLatin1String("cache:")) || ref.startsWith(QLatin1Char('@')))
        return coverRefToLocalPath(ref);
    if (ref.startsWith(QLatin1String("file:")))
        return QUrl(ref).toLocalFile();
    return ref;
}

CoverFiles coverFileFor(QSqlDatabase db, Library *library, const QString &dir, bool tileOnly,
                        const FolderArtSource &folderArtSource)
{
    CoverFiles out;
    if (dir.isEmpty())
        return out;
    QString cover;
    // Kept apart from cover, because an album without a stored cover is still an album and may
    // have other pictures. A closed database or a failed query leaves it false, so the folder is
    // refused like an unknown one.
    bool found = false;
    if (db.isOpen()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT cover FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        if (q.exec() && q.next()) {
            found = true;
            cover = q.value(0).toString();
        }
    }
    if (!found) {
        // A phone names folders; only the library's own are ever opened.
        qWarning().noquote() << QStringLiteral("remote art: refusing a folder that is not an album in the library: \"%1\"").arg(dir);
        return out;
    }
    const QString front = pictureRefToPath(cover);
    // Missing pictures leave no gap: without a cover, the back is entry 0 and the first booklet
    // page entry 1.
    if (!front.isEmpty())
        out.append({QStringLiteral("front"), front});
    if (!library || tileOnly)
        return out;
    const QVariantMap art = folderArtSource ? folderArtSource(dir) : art::FolderArt::folderArt(dir, db);
    const QString back = pictureRefToPath(art.value(QStringLiteral("back")).toString());
    if (!back.isEmpty())
        out.append({QStringLiteral("back"), back});
    for (const QVariant &page : art.value(QStringLiteral("booklet")).toList()) {
        const QString path = pictureRefToPath(page.toString());
        if (!path.isEmpty())
            out.append({QStringLiteral("booklet"), path});
    }
    const QString disc = pictureRefToPath(art.value(QStringLiteral("disc")).toString());
    if (!disc.isEmpty())
        out.append({QStringLiteral("disc"), disc});
    return out;
}

} // namespace velmora
