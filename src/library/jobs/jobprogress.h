// The progress of the library's background jobs as the window shows it: the phase and the music
// folder under way, the counts and the time left. Owned by the Library, whose scan progress
// properties read it and whose scanProgressChanged it emits.
#pragma once
#include <QtCore/QString>

#include <atomic>
#include <mutex>

class Library;

namespace velmora::jobs {

class JobProgress
{
public:
    explicit JobProgress(Library &library);
    JobProgress(const JobProgress &) = delete;
    JobProgress &operator=(const JobProgress &) = delete;

    // GUI thread.
    QString phase() const { return m_phase; }
    QString root() const { return m_root; }
    // Sets the phase at once, without a signal: the caller emits scanProgressChanged.
    void setPhase(const QString &phase) { m_phase = phase; }
    // No phase and no counts on show.
    void clear();

    // Any thread.
    int done() const { return m_done.load(); }
    int total() const { return m_total.load(); }
    int etaSec() const { return m_etaSec.load(); }
    void setDone(int done) { m_done = done; }
    void setTotal(int total) { m_total = total; }
    void setEtaSec(int eta) { m_etaSec = eta; }
    // One more done; answers the new count.
    int countDone() { return m_done.fetch_add(1) + 1; }
    // The counts at once and the phase queued to the GUI thread. Without an estimate of the
    // caller's own (eta below 0), one is made from the pace since the phase began.
    void set(const QString &phase, int done, int total, int eta);
    // Queued to the GUI thread, which emits scanProgressChanged.
    void postPhase(const QString &phase);
    void postRoot(const QString &root);
    // GUI thread, without a signal: the caller emits scanProgressChanged.
    void setRoot(const QString &root) { m_root = root; }

private:
    Library &m_library;

    // GUI thread only.
    QString m_phase;
    QString m_root;

    // Written by the job threads, read anywhere.
    std::atomic<int> m_done{0};
    std::atomic<int> m_total{0};
    std::atomic<int> m_etaSec{-1};

    std::mutex m_paceMutex; // guards the three members below
    QString m_pacePhase;
    qint64 m_paceStartMs = 0;
    int m_paceStartDone = 0;
};

} // namespace velmora::jobs
