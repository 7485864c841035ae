// What the first-run screens show while a new library is set up: the found counters, the found
// event and the sleeves seen, and the set-up seal. Owned by the Library, whose found properties it
// feeds and whose signals it emits.
#pragma once
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <mutex>

class Library;

namespace velmora::firstrun {

class FirstRun
{
public:
    explicit FirstRun(Library &library);
    FirstRun(const FirstRun &) = delete;
    FirstRun &operator=(const FirstRun &) = delete;

    // Callable from job threads.
    void announceIdentified(const QString &artist, const QString &title);
    void announceSleeve(const QString &cover, const QString &artist, const QString &title);
    void resetFoundCounter();
    int foundCoverCount() const;
    QString someCover() const;
    // The scanner's thread, once per album it assembles: the first-run counters and sleeves.
    void coverFoundDuringScan(const QString &cover, const QString &artist, const QString &title, int files,
                              const QString &base, const QString &accent);
    // The look thread, as a look begins to read: the counters start from 0.
    void resetCounts();
    int foundAlbums() const { return m_foundAlbums.load(); }
    int foundFiles() const { return m_foundFiles.load(); }
    int foundIdentified() const { return m_foundIdentified.load(); }
    int foundArtists() const { return m_foundArtists.load(); }

    // GUI thread, once a look has written the library while it is set up: the counters become what
    // the shelf holds (disc folders joined, records read at an earlier start counted too), and the
    // pool of sleeves takes the shelf's, so a look that read little still shows the collection.
    void settleCounts(int records, int files, int artists, int identified, const QStringList &covers);

    // GUI thread: whether a library with music folders is still being set up, and its seal.
    bool settingUp() const;
    void finishSettingUp();

private:
    void sendFound(const QString &cover, const QString &artist, const QString &title);

    Library &m_library;

    // Written by the job threads, read anywhere.
    std::atomic<int> m_foundAlbums{0};
    std::atomic<int> m_foundFiles{0};
    std::atomic<int> m_foundIdentified{0};
    std::atomic<int> m_foundArtists{0};
    mutable std::mutex m_foundMutex; // guards m_foundCovers and m_foundArtistSet; never held while a signal goes out
    QStringList m_foundCovers;
    QSet<QString> m_foundArtistSet;
    std::atomic<qint64> m_lastFoundMs{0};
};

} // namespace velmora::firstrun
