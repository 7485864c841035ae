// The first-run mosaic: the counters and sleeves of the albums a look assembles (whether a sleeve
// is like one the mosaic shows already is WindowPictures::coverOnWall).
#include "library.h"

#include <QtCore/QDateTime>

void Library::coverFoundDuringScan(const QString &cover, const QString &artist, const QString &title, int files,
                                   const QString &base, const QString &accent)
{
    // A look sets the counters back to 0 as it starts; its first album starts the artists anew.
    const bool firstOfLook = m_foundAlbums.fetch_add(1) == 0;
    if (files > 0)
        m_foundFiles.fetch_add(files);
    if (firstOfLook || !artist.isEmpty() || !cover.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_foundMutex);
        if (firstOfLook)
            m_foundArtistSet.clear();
        if (!artist.isEmpty() && !m_foundArtistSet.contains(artist)) {
            m_foundArtistSet.insert(artist);
            m_foundArtists = int(m_foundArtistSet.size());
        }
        if (!cover.isEmpty()) {
            m_foundCovers.append(cover);
            if (m_foundCovers.size() > 400)
                m_foundCovers.removeFirst();
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_foundAlbums.load() > 200 && now - m_lastFoundMs.load() <= 39)
        return;
    m_lastFoundMs = now;
    Q_EMIT foundChanged();
    Q_EMIT found(cover, artist, title, base, accent);
}
