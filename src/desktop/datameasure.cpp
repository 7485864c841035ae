/*
 * Runs the dry run of data removal on a pool thread and hands the byte total and the first notes
 * back through the application object's event loop.
 */
#include "datameasure.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

namespace velmora {

QString measureNotes(const RemovalReport &report)
{
    return (report.left + report.links).mid(0, 6).join(QLatin1Char('\n'));
}

void startDataMeasure(const DataLocations &locations, std::shared_ptr<std::atomic<bool>> stop, QObject *receiver,
                      std::function<void(double bytes, const QString &notes)> answer)
{
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([locations, stop, guard, answer = std::move(answer)]() {
        const RemovalReport report = removeDataDryRun(locations, [&stop]() { return stop->load(); });
        if (stop->load())
            return;
        const qint64 total = report.totalBytes;
        const QString notes = measureNotes(report);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [total, notes, stop, guard, answer]() {
                // Covers a cancel, or a receiver destroyed, between the pool task's last test and
                // this queued call; both happen on this thread, so neither can slip in before
                // answer runs.
                if (guard && !stop->load())
                    answer(double(total), notes);
            },
            Qt::QueuedConnection);
    });
}

} // namespace velmora
