// The listener's choices among a record's versions and editions, and of the record a Blu-ray
// shows: each written off the GUI thread and told back through the library's signals.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class Library;

namespace velmora {

class VersionChoices
{
public:
    explicit VersionChoices(Library &library);

    // Which version of a family a tile opens: the version the family plays by default, answered
    // with versionToOpen.
    void versionToOpenLater(const QString &dir);
    // The version choices, written one after another on detailsPool; each ends with
    // versionsChanged(dir).
    void setVersionStar(const QString &dir, const QString &wayKey, bool on);
    void setShowSeparately(const QString &dir, bool on);
    void setCdsApart(const QString &dir, bool on);
    void setNotAVersion(const QString &dir, bool on);
    // The edition of a record: a release id, "-" for none of the candidates, or empty to take the
    // choice back. Written on the details pool; editionChosen then versionsChanged answer.
    void chooseEdition(const QString &dir, const QString &gid);
    // The record of a Blu-ray album (its stored path, and a record number). True when the choice
    // was taken: the disc is read, the album rewritten and identified again in the background,
    // and shelvesChanged() says when.
    bool chooseBlurayRecord(const QString &discRoot, int record);
    // The library's destructor: a record choice still at work gets a little while to end.
    void waitForBlurayJobs();

private:
    // Starts one version choice on detailsPool; the writer gets the job's connection and the
    // record's family key.
    void queueVersionChoice(const QString &dir, const std::function<bool(QSqlDatabase &, const QString &)> &writer);
    void versionChoiceDone(const QString &dir, bool ok);
    void editionChoiceWritten(const QString &dir, bool ok);
    // Record-choice jobs: one at a time, only the newest choice does its work.
    void blurayRecordJob(const QString &full, const QString &key, qint64 id, int record, qint64 generation);
    void endBlurayJob();

    Library &m_library;
    std::atomic<qint64> m_blurayJobGeneration{0}; // raised by each choice on the GUI thread
    std::atomic<int> m_blurayJobsInFlight{0};
    std::mutex m_blurayJobMutex; // held by the one job at work
    std::mutex m_blurayDoneMutex; // pairs with m_blurayJobsDone
    std::condition_variable m_blurayJobsDone;
};

} // namespace velmora
