#include "joindiscs.h"

#include "albumrecord.h"
#include "discnumbers.h"
#include "filetags.h"
#include "names.h"
#include "common/encodings/textrepair.h"
#include "library/library.h"
#include "library/queries/searchfold.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace velmora::scan {

namespace {

DiscJoinHelpers &installed()
{
    static DiscJoinHelpers helpers;
    return helpers;
}

const QChar groupSeparator(0x1f);
const QString unspecified = QStringLiteral("Unspecified");

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

bool isVarious(const DiscJoinHelpers &h, const QString &artist)
{
    return h.isVariousArtists && h.isVariousArtists(artist);
}

// An artist text that names somebody: not empty, not a various-artists word, no placeholder.
bool namesAnArtist(const DiscJoinHelpers &h, const QString &artist)
{
    return !artist.trimmed().isEmpty() && !isVarious(h, artist) && !isPlaceholderTag(artist);
}

bool sameArtistCluster(const DiscJoinHelpers &h, const QString &a, const QString &b)
{
    if (h.significantWords && h.significantWords(a).intersects(h.significantWords(b)))
        return true;
    if (!h.nameSimilarity)
        return false;
    const QString ra = h.romanise ? h.romanise(a) : a;
    const QString rb = h.romanise ? h.romanise(b) : b;
    return h.nameSimilarity(ra, rb) >= 0.5;
}

// Web addresses out, unless nothing would be left.
QString withoutAddresses(const QString &text)
{
    const QString stripped = stripWebAddresses(text);
    return stripped.trimmed().isEmpty() ? text : stripped;
}

bool noTitle(const QString &title)
{
    return title.isEmpty() || isMusicFolderWord(title) || isPlaceholderTag(title);
}

} // namespace

void setDiscJoinHelpers(const DiscJoinHelpers &helpers)
{
    installed() = helpers;
}

const DiscJoinHelpers &discJoinHelpers()
{
    return installed();
}

QString discGroupKey(const QString &path, const QString &musicFolder, const QSet<QString> &recordPaths)
{
    const QString name = nameOf(path);
    const QString parent = parentOf(path);
    if (discNumberAtStart(name) >= 1 && parent != musicFolder && parent.length() > musicFolder.length()
        && !recordPaths.contains(parent))
        return parent;
    QString albumPart;
    if (discNumberAtEnd(name, &albumPart) >= 1)
        return parent + groupSeparator + Library::fold(albumPart);
    return QString();
}

QStringList joinDiscFolders(QVariantList &records, const QString &musicFolder, QHash<QString, qint64> *fresh,
                            const DiscJoinHelpers &h)
{
    QSet<QString> paths;
    for (const QVariant &r : records)
        paths.insert(r.toMap().value(QStringLiteral("path")).toString());
    QHash<QString, QList<int>> groups;
    QStringList groupOrder; // as the groups' first folders came in the look: the joined albums' ids follow it
    for (int i = 0; i < records.size(); ++i) {
        const QString key = discGroupKey(records.at(i).toMap().value(QStringLiteral("path")).toString(), musicFolder, paths);
        if (key.isEmpty())
            continue;
        QList<int> &group = groups[key];
        if (group.isEmpty())
            groupOrder << key;
        group.append(i);
    }

    QSet<int> used;
    QVariantList joined;
    for (const QString &groupKey : std::as_const(groupOrder)) {
        QList<int> members = groups.value(groupKey);
        if (members.size() < 2)
            continue;
        const bool siblings = groupKey.contains(groupSeparator);
        const QString groupFolder = groupKey.section(groupSeparator, 0, 0);
        orderByDiscNumber(members, records, siblings);

        QList<QVariantMap> maps;
        bool usable = true;
        for (const int i : members) {
            const QVariantMap m = records.at(i).toMap();
            if (m.isEmpty() || !m.contains(QStringLiteral("tracklist")))
                usable = false;
            maps.append(m);
        }
        if (!usable)
            continue;

        QSet<QString> titles;
        QSet<QString> artistKeys;
        QStringList artists;
        bool allVarious = true;
        for (const QVariantMap &m : maps) {
            titles.insert(Library::fold(withoutDiscMarker(m.value(QStringLiteral("title")).toString())));
            const QString artist = m.value(QStringLiteral("artist")).toString();
            if (!isVarious(h, artist))
                allVarious = false;
            if (!namesAnArtist(h, artist))
                continue;
            const QString key = sortKey(artist);
            if (!artistKeys.contains(key)) {
                artistKeys.insert(key);
                artists.append(artist);
            }
        }
        QStringList representatives;
        for (const QString &artist : artists) {
            const bool belongs = std::any_of(representatives.cbegin(), representatives.cend(),
                                             [&](const QString &r) { return sameArtistCluster(h, artist, r); });
            if (!belongs)
                representatives.append(artist);
        }
        // A folder of unrelated albums that merely carry disc numbers.
        if (maps.size() > 2 && titles.size() > 2 && representatives.size() > 2)
            continue;

        const QString firstPath = maps.first().value(QStringLiteral("path")).toString();
        QString folderArtist;
        QString folderTitle;
        QString namingText; // what the title falls back to
        if (siblings) {
            QString albumPart;
            discNumberAtEnd(nameOf(firstPath), &albumPart);
            splitFolderName(albumPart, nameOf(groupFolder), &folderArtist, &folderTitle);
            if (folderTitle.isEmpty())
                folderTitle = albumPart;
            namingText = albumPart;
        } else {
            splitFolderName(nameOf(groupFolder), nameOf(parentOf(groupFolder)), &folderArtist, &folderTitle);
            if (folderTitle.isEmpty())
                folderTitle = nameOf(groupFolder);
            namingText = nameOf(groupFolder);
        }

        QString title = withoutAddresses(withoutFormatWord(folderTitle).trimmed());
        if (noTitle(title)) {
            if (titles.size() == 1)
                title = withoutDiscMarker(maps.first().value(QStringLiteral("title")).toString()).trimmed();
            // Whatever is still missing comes from the folder that names the album.
            if (title.isEmpty())
                title = withoutFormatWord(namingText).trimmed();
        }

        QString artist;
        if (artistKeys.size() == 1) {
            for (const QVariantMap &m : maps) {
                const QString a = m.value(QStringLiteral("artist")).toString();
                if (namesAnArtist(h, a)) {
                    artist = a;
                    break;
                }
            }
        } else {
            artist = withoutAddresses(folderArtist);
            if (artistKeys.isEmpty() && allVarious)
                artist = QStringLiteral("Various Artists");
        }

        QVariantList tracklist;
        int d = 0;
        const QString joinedFold = Library::fold(title);
        for (const QVariantMap &m : maps) {
            const QString name = nameOf(m.value(QStringLiteral("path")).toString());
            QString discTitle;
            const int number = siblings ? discNumberAtEnd(name) : discNumberAtStart(name, &discTitle);
            d = number >= 1 ? number : d + 1;
            discTitle = discTitle.trimmed();
            if (discTitle.isEmpty()) {
                const QString own = withoutDiscMarker(m.value(QStringLiteral("title")).toString()).trimmed();
                if (!own.isEmpty() && Library::fold(own) != joinedFold && !isPlaceholderTag(own))
                    discTitle = own;
            }
            for (const QVariant &t : m.value(QStringLiteral("tracklist")).toList()) {
                QVariantMap entry = t.toMap();
                entry.insert(QStringLiteral("disc"), d);
                if (discTitle.isEmpty())
                    entry.remove(QStringLiteral("discTitle"));
                else
                    entry.insert(QStringLiteral("discTitle"), discTitle);
                tracklist.append(entry);
            }
        }

        QString genre = unspecified;
        QString cover;
        QString badge;
        for (const QVariantMap &m : maps) {
            const QString g = m.value(QStringLiteral("genre")).toString();
            if (genre == unspecified && !g.isEmpty() && g != unspecified)
                genre = g;
            if (cover.isEmpty())
                cover = m.value(QStringLiteral("cover")).toString();
            if (badge.isEmpty())
                badge = m.value(QStringLiteral("badge")).toString();
        }
        if (!siblings && h.folderPicture) {
            const QString picture = h.folderPicture(groupFolder);
            if (!picture.isEmpty())
                cover = QUrl::fromLocalFile(picture).toString();
        }

        QVariantMap record;
        record.insert(QStringLiteral("path"), siblings ? firstPath : groupFolder);
        record.insert(QStringLiteral("title"), title);
        record.insert(QStringLiteral("artist"), artist);
        record.insert(QStringLiteral("genre"), genre);
        record.insert(QStringLiteral("cover"), cover);
        record.insert(QStringLiteral("badge"), badge);
        record.insert(QStringLiteral("tracklist"), tracklist);
        finishRecord(record);
        joined.append(record);
        for (const int i : members)
            used.insert(i);

        if (fresh) {
            for (const QVariantMap &m : maps)
                fresh->remove(m.value(QStringLiteral("path")).toString());
            // The signatures the reuse of an unchanged folder expects for the same album.
            fresh->insert(record.value(QStringLiteral("path")).toString(),
                          siblings ? latestDiscSiblingTime(firstPath) : latestDiscSubfolderTime(groupFolder));
        }
    }

    if (used.isEmpty())
        return {};
    QVariantList out;
    for (int i = 0; i < records.size(); ++i) {
        if (!used.contains(i))
            out.append(records.at(i));
    }
    out.append(joined);
    records = out;
    QStringList joinedPaths;
    for (const QVariant &r : std::as_const(joined))
        joinedPaths << r.toMap().value(QStringLiteral("path")).toString();
    qInfo().noquote() << QStringLiteral("[scan] %1 disc folder(s) joined into %2 record(s) of more than one disc")
                             .arg(used.size())
                             .arg(joined.size());
    return joinedPaths;
}

} // namespace velmora::scan
