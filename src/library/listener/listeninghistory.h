// The listening history: when each artist and genre was last heard, kept in the settings under
// "history/" and written 5 s after the last play. The Library's members of the same names are
// thin calls into this class; GUI thread only, except loadArtistRecency.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QTimer>

class Library;

namespace velmora {

class ListeningHistory
{
public:
    explicit ListeningHistory(Library &library);
    ListeningHistory(const ListeningHistory &) = delete;
    ListeningHistory &operator=(const ListeningHistory &) = delete;

    // The album's own artist (dir's record) counts as heard too; recencyChanged follows.
    void notePlayed(const QString &artist, const QString &genre, const QString &dir);
    bool artistRecent(const QString &name, int days) const;
    bool genreRecent(const QString &name, int days) const;
    int tick() const { return m_tick; }
    void save();
    void load();
    // Writes a change still waiting for its timer (the library is closing).
    void saveIfPending();
    // Callable from any thread (the radio reads it on its own).
    static QHash<QString, qint64> loadArtistRecency();

private:
    Library &m_library;
    QHash<QString, qint64> m_artists;
    QHash<QString, qint64> m_genres;
    int m_tick = 0;
    QTimer m_saveTimer;
};

} // namespace velmora
