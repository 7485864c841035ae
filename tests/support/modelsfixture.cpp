#include "modelsfixture.h"

namespace velmora::test {

bool commitAlbums(LookFixture &f, const QList<AlbumSpec> &albums, qint64 stamp)
{
    ScanLook look = f.storedLook();
    for (const AlbumSpec &a : albums) {
        QStringList times;
        const int n = a.tracks.isEmpty() ? 2 : int(a.tracks.size());
        for (int i = 0; i < n; ++i)
            times << QStringLiteral("3:00");
        QVariantMap record = f.record(a.folder, a.title, a.artist, times, a.genre);
        if (!a.tracks.isEmpty()) {
            QVariantList tracks = record.value(QStringLiteral("tracklist")).toList();
            for (int i = 0; i < tracks.size(); ++i) {
                QVariantMap t = tracks.at(i).toMap();
                t.insert(QStringLiteral("title"), a.tracks.at(i));
                tracks[i] = t;
            }
            record.insert(QStringLiteral("tracklist"), tracks);
        }
        LookFixture::add(look, record, stamp++);
    }
    return f.commit(look);
}

} // namespace velmora::test
