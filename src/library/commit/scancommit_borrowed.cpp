// Records in a shelf folder (a folder of many artists' albums named for a genre, a label or a
// shelf) whose artist is only that folder's name: the name was borrowed, and the album would
// stand under an artist that does not exist.
#include "scancommit.h"

#include "common/loc.h"
#include "library/scan/names.h"

#include "records/namefolding.h"
#include "records/namesimilarity.h"

#include <QtCore/QDebug>

namespace velmora {

void ScanCommit::findBorrowedArtists()
{
    struct Member
    {
        QString key;
        QString artist;
    };
    QHash<QString, QList<Member>> groups; // parent folder -> its album folders
    for (const LookRecord &looked : std::as_const(m_records)) {
        const QString &key = looked.key;
        groups[loc::parentOf(loc::resolveKey(key))].append({key, looked.record.value(QStringLiteral("artist")).toString()});
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QList<Member> &members = it.value();
        if (members.size() <= 2)
            continue;
        const QString parent = it.key();
        const QString name = scan::cleanFolderTitle(parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1)).toLower();
        if (name.isEmpty())
            continue;
        QStringList artists;
        QStringList matched;
        artists.reserve(members.size());
        for (const Member &m : members) {
            artists << m.artist.trimmed().toLower();
            if (artists.last() == name)
                matched << m.key;
        }
        // Where no album has the folder's name for its artist there is nothing to clear, and the
        // names need not be compared.
        if (matched.isEmpty())
            continue;
        const QString romanisedName = mb::romanise(name);
        QSet<QString> distinct;
        int near = 0;
        for (const QString &a : std::as_const(artists)) {
            if (!a.isEmpty())
                distinct.insert(a);
            if (a != name && !a.isEmpty() && mb::nameSimilarity(mb::romanise(a), romanisedName) >= 0.75)
                ++near;
        }
        // Borrowed only when the folder's name is the artist of fewer than half of its albums.
        if (distinct.size() > 2 && (matched.size() + near) * 2 < members.size()) {
            for (const QString &key : std::as_const(matched))
                m_borrowed.insert(key);
        }
    }
    if (!m_borrowed.isEmpty())
        qInfo().noquote() << QStringLiteral("[scan] %1 album(s) had borrowed a shelf folder's name as their artist — cleared")
                                 .arg(m_borrowed.size());
}

} // namespace velmora
