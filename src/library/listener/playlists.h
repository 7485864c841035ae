// The listener's playlists: one JSON array in "/playlists.json" of the settings folder, held in
// memory as the stored list (track paths as location keys) and an interface copy made full on
// demand. The Library's playlist property and methods are thin calls into this class.
#pragma once
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace velmora {

class Playlists
{
public:
    // settingsDir() + "/playlists.json".
    static QString defaultPath();

    explicit Playlists(const QString &filePath = defaultPath());
    Playlists(const Playlists &) = delete;
    Playlists &operator=(const Playlists &) = delete;

    QString filePath() const { return m_path; }
    // Where the bytes of an unreadable playlists file are kept; empty until one was met.
    QString asidePath() const;

    // Reads the file once, at construction of the library. A file that exists but cannot be read
    // is never written over before its bytes are kept aside.
    void load();
    // Writes the stored list; false when the file was left as it was (the change stays in memory).
    bool save();

    // The interface copy: "path", "iso" and "bdDisc" made full where their anchor resolves, "cover"
    // as the URL the interface loads. Any thread.
    QVariantList forInterface() const;
    // The stored list as written to the file. Any thread.
    QVariantList stored() const;
    bool unreadFile() const;

    // Exact, case-sensitive; -1 when none.
    int indexOf(const QString &name) const;

    // The changing requests answer whether the stored list changed (it was saved, and the owner
    // emits playlistsChanged); a request that does not apply answers false and touches nothing.
    bool create(const QString &name);
    bool remove(const QString &name);
    bool add(const QString &name, const QVariantList &tracks);
    bool removeAt(const QString &name, int index);
    bool removeMany(const QString &name, const QVariantList &indices);
    bool move(const QString &name, int from, int to);

    // At library open, once location keys are stored: brings every track into stored form.
    void keyTracks();
    // At the same open, after a music folder moved from one stored folder to another.
    void followMovedFolder(const QString &from, const QString &to);

    // One track map in stored form ("path", "iso", "bdDisc" keyed, "cover" a stored reference).
    static QVariantMap storedTrack(const QVariantMap &track);
    // One stored track map made ready for the interface ("path", "iso", "bdDisc" full where their
    // anchor resolves, else kept; "cover" as a URL).
    static QVariantMap shownTrack(const QVariantMap &track);
    // createPlaylist's cleaning: trimmed, no "<" or ">", at most 200 UTF-16 code units.
    static QString cleanName(const QString &name);

private:
    QString chooseAside(const QByteArray *bytes) const;
    bool keepUnreadBytes();

    const QString m_path;
    mutable QMutex m_mutex;          // guards the four members below
    QVariantList m_stored;           // written on the GUI thread only
    mutable QVariantList m_shown;    // built by whichever reader comes first after a change
    bool m_unread = false;           // a file exists that was not read; GUI thread
    QString m_aside;                 // where its bytes are (to be) kept; GUI thread
};

// The sleeve services' names for the two track conversions.
inline QVariantMap playlistCovers(const QVariantMap &track)
{
    return Playlists::storedTrack(track);
}

} // namespace velmora
