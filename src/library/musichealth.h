// The music-health check: screens every record cheaply and plays through only what looks damaged,
// on a thread of its own; the library publishes its progress as the health properties.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <atomic>
#include <thread>

class Library;

namespace velmora {

class MusicHealth
{
public:
    explicit MusicHealth(Library &library);

    void checkMusicHealth();
    void stopMusicHealth() { m_healthStop = true; }
    bool musicIsLocal() const;
    bool healthRunning() const { return m_healthRunning.load(); }
    int healthDone() const { return m_healthDone.load(); }
    int healthTotal() const { return m_healthTotal.load(); }
    int healthFound() const { return m_healthFound.load(); }
    QString healthNote() const { return m_healthNote; }
    // The library's destructor: the check stops and its thread is joined.
    void stopAndJoin();
    // "files|bytes|newest mtime" of a record's existing track files; empty when none exists.
    static QString folderSignature(const QVariantList &fullTracks);
    // The first file whose size is too small for the playing time its tracks claim; empty when none.
    static QString sizeSuspect(const QVariantList &fullTracks);

private:
    void healthBody();

    Library &m_library;
    // Written by the check's thread, read anywhere.
    std::atomic<bool> m_healthRunning{false};
    std::atomic<bool> m_healthStop{false};
    std::atomic<int> m_healthDone{0};
    std::atomic<int> m_healthTotal{0};
    std::atomic<int> m_healthFound{0};
    QString m_healthNote;       // GUI thread only
    std::thread m_healthThread; // joined before the next run and in the library's destructor
};

} // namespace velmora
