#include "media/trackresolution.h"

#include "common/loc.h"
#include "library/library.h"
#include "library/scan/discnumbers.h"
#include "library/scan/walked.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <limits>

namespace velmora::media {

namespace {

TrackLookup refusal(int status, const char *code, const QString &message)
{
    TrackLookup r;
    r.status = status;
    r.code = code;
    r.message = message;
    return r;
}

TrackLookup badName()
{
    return refusal(400, "bad-request", QStringLiteral("name a track with dir+i or pl+i"));
}

// A folder key names one album row exactly; these forms can only be an attempt to step outside
// it, or a name encoded twice on its way here.
bool unsafeFolderName(const QString &dir)
{
    if (dir.contains(QChar(0)))
        return true;
    if (dir.contains(QLatin1String("%2f"), Qt::CaseInsensitive) || dir.contains(QLatin1String("%5c"), Qt::CaseInsensitive))
        return true;
    const QStringList parts = dir.split(QLatin1Char('/'));
    return parts.contains(QLatin1String(".."));
}

QString canonical(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

bool insideMusicFolder(const Library &library, const QString &file)
{
    for (const QString &folder : library.folders()) {
        const QString root = canonical(folder);
        if (!root.isEmpty() && loc::isWithin(root, file))
            return true;
    }
    return false;
}

// Whether `file` (canonical) is the file of a track of an album whose folder holds it. The album
// is looked for among the folders above the file, both as the playlist named it and as it
// resolves (so a music folder reached through a link is found either way), and among the disc
// folders beside the file's own (Album CD2 beside Album CD1).
bool isAlbumTrack(const Library &library, const QString &file, const QString &named)
{
    QSet<QString> tried;
    const auto holds = [&](const QString &folder) {
        if (folder.isEmpty() || tried.contains(folder))
            return false;
        tried.insert(folder);
        const QVariantList tracks = library.tracksFor(folder);
        const QString albumFolder = tracks.isEmpty() ? QString() : canonical(folder);
        if (albumFolder.isEmpty() || !scan::isInsideFolder(file, albumFolder))
            return false;
        for (const QVariant &t : tracks) {
            if (canonical(t.toMap().value(QStringLiteral("path")).toString()) == file)
                return true;
        }
        return false;
    };
    const QStringList starts{file, QDir::cleanPath(named)};
    for (const QString &start : starts) {
        QString folder = start;
        for (int depth = 0; depth < 64 && !folder.isEmpty(); ++depth) {
            if (holds(folder))
                return true;
            const QString up = QFileInfo(folder).path();
            if (up == folder)
                break;
            folder = up;
        }
    }
    for (const QString &start : starts) {
        for (const QString &sibling : scan::discSiblingFolders(QFileInfo(start).path())) {
            if (holds(sibling))
                return true;
        }
    }
    return false;
}

} // namespace

int indexFromQuery(const QString &text)
{
    const qint64 i = positionFromQuery(text);
    return i < 0 || i > std::numeric_limits<int>::max() ? -1 : int(i);
}

qint64 positionFromQuery(const QString &text)
{
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // Saturates: a long run of digits must not wrap into a small valid position.
        if (value <= std::numeric_limits<qint64>::max() / 10 - 1)
            value = value * 10 + (c.unicode() - '0');
        else
            value = std::numeric_limits<qint64>::max();
    }
    return value;
}

TrackLookup resolveTrack(const Library *library, const QString &dir, const QString &pl, qint64 i)
{
    if (!library)
        return refusal(500, "not-found", QStringLiteral("no library"));
    if (i < 0 || dir.isEmpty() == pl.isEmpty())
        return badName();
    if (i > std::numeric_limits<qint32>::max())
        return refusal(400, "bad-request", QStringLiteral("that position is out of range"));
    if (!dir.isEmpty() && unsafeFolderName(dir))
        return refusal(400, "bad-request", QStringLiteral("that is not an album folder name"));

    QVariantList tracks;
    if (!dir.isEmpty()) {
        tracks = library->tracksFor(dir);
        if (tracks.isEmpty())
            return refusal(404, "not-found", QStringLiteral("that album is not in the library"));
    } else {
        const QVariantList lists = library->playlists();
        for (const QVariant &list : lists) {
            const QVariantMap m = list.toMap();
            if (m.value(QStringLiteral("name")).toString() == pl) {
                tracks = m.value(QStringLiteral("tracks")).toList();
                break;
            }
        }
        if (tracks.isEmpty())
            return refusal(404, "not-found", QStringLiteral("no playlist by that name"));
    }
    if (i >= tracks.size())
        return refusal(404, "not-found", QStringLiteral("there is no track at that position"));

    TrackLookup found;
    found.track = tracks.at(int(i)).toMap();
    return found;
}

TrackLookup resolveFile(const Library *library, const QString &dir, TrackLookup lookup)
{
    if (!lookup.found())
        return lookup;
    const TrackLookup gone = refusal(404, "not-found", QStringLiteral("that file is gone"));
    if (!library)
        return refusal(500, "not-found", QStringLiteral("no library"));

    const QString named = lookup.track.value(QStringLiteral("path")).toString();
    const QString file = canonical(named);
    const QFileInfo info(file);
    const bool bluray = lookup.track.value(QStringLiteral("bluray")).toBool();
    if (file.isEmpty() || !(info.isFile() || (bluray && info.isDir())))
        return gone;

    if (!dir.isEmpty()) {
        const QString album = canonical(loc::fullStrict(dir));
        if (!scan::isInsideFolder(file, album)) {
            qWarning().noquote() << "media: refusing a track that is not inside its album folder:" << file;
            return gone;
        }
    } else if (!insideMusicFolder(*library, file) || !isAlbumTrack(*library, file, named)) {
        // A playlist is the listener's own file: its paths are only served when the library
        // itself holds that file as a track.
        qWarning().noquote() << "media: refusing a playlist entry that is not a track of the library:" << file;
        return gone;
    }
    lookup.file = file;
    return lookup;
}

} // namespace velmora::media
