// Short texts built from a record's track list, by which the scan commit tells whether a record
// still holds the same music; and the shared state of the wall's cover jobs.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantList>

class QThreadPool;

namespace velmora {

struct TrackTimes
{
    int count = 0;
    QString times;        // trimmed time texts joined with ","
    bool allKnown = true; // no time empty or "0:00"
};

QString tracklistFileSignature(const QString &path, int count, const QVariantList &tracklist);
QString tracklistTimeSignature(int count, const QVariantList &tracklist);
TrackTimes trackTimeTexts(const QVariantList &tracklist);

struct CoverOnWallState
{
    QMutex mutex;
    QHash<QString, qint64> measured; // guarded by mutex
    QSet<QString> waiting;           // guarded by mutex
    QThreadPool *pool = nullptr;     // one low-priority thread
};
// Made once per process on first use; its queued jobs are dropped when the application quits.
CoverOnWallState &coverOnWallPool();

} // namespace velmora
