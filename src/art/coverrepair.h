// Sleeves that the window cannot show come back here: a picture of the cache that really does
// not open is deleted and its albums lose it (their marks reset, so the sleeve is fetched or taken
// from the music files again); a picture in the listener's music folder is never touched, its
// albums merely stop using it. At most three attempts per picture, counted in library.db.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

class Library;

namespace velmora::art {

class SleeveFetch;

class CoverRepair : public QObject
{
    Q_OBJECT
public:
    CoverRepair(Library *library, SleeveFetch *fetch);
    ~CoverRepair() override;

    // Any thread: a file URL or a path of a picture that did not show.
    Q_INVOKABLE void coverUnreadable(const QString &urlOrPath);
    // Waits for the jobs started so far, and the other jobs of the shared one-thread pool (tests).
    void waitForJobs();

Q_SIGNALS:
    // GUI thread, when a job's outcome was handled.
    void repairDone(const QString &ref);

private:
    void handle(const QString &path);
    void cacheRepairDone(const QString &ref, int tries, int records, bool removed);
    void forgotten(const QString &ref, const QString &path, int tries, int records, bool committed, bool opened);

    Library *m_library;
    SleeveFetch *m_fetch;
    QSet<QString> m_warned;     // GUI thread
    QSet<QString> m_inFlight;   // GUI thread
    QSet<QString> m_givenUp;    // GUI thread
};

} // namespace velmora::art
