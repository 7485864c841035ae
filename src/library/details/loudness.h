// What the details worker carries between a record's versions and the loudness queue. The queue
// and the stored loudness belong to the families and loudness code; the worker only hands lists
// of targets from loudnessGroups to the queue.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::loud {

// One record (and the tracks of one of its sounds) whose loudness is still to be measured.
struct Target
{
    QString dir;
    QString sound;      // the way key; empty for a record with one sound
    QList<int> tracks;  // indices in the record's track list
};

// Measures on a thread and connection of its own; calls the callbacks from that thread.
class Queue
{
public:
    using Changed = std::function<void(const QString &dir, const QString &sound)>;
    using Progress = std::function<void(const QString &dir, const QString &sound, double fraction)>;
    Queue(const QString &libraryPath, Changed changed, Progress progress);
    ~Queue();
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    void ask(const QString &dir, const QList<Target> &targets);
    // Drops the queued record request that has not started.
    void clearAsked();
    // Stops the thread and joins it.
    void stop();

private:
    QString m_libraryPath;
    Changed m_changed;
    Progress m_progress;
};

} // namespace velmora::loud

namespace velmora {

// Adds the stored loudness of the record's versions, grouped, to a versions answer; with a list,
// also appends the measurements still owed for those versions.
void loudnessGroups(QVariantMap &answer, const QString &dir, QSqlDatabase &db, QList<loud::Target> *targets = nullptr);

} // namespace velmora
