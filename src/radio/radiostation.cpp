/*
 * Passes station commands to a worker on its own thread and turns the worker's answers into
 * signals. Calls are queued, so they return at once and the worker takes them in the order sent.
 * Each plan request carries the current generation number; start, stop and replan raise it, and an
 * answer with an older number is ignored. The pending flag lets one request for more tracks run at
 * a time.
 */
#include "radio/radiostation.h"

#include "radio/stationworker.h"
#include "common/loc.h"

namespace velmora::radio {

RadioStation::RadioStation(QObject *parent, bool guest)
    : QObject(parent)
    , m_worker(new StationWorker(guest))
{
    m_thread.setObjectName(QStringLiteral("radio"));
    // The worker is made without a parent because Qt refuses to move an object that has one;
    // deleteLater on the thread's end frees it instead.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &StationWorker::ready, this, &RadioStation::onReady);
    connect(m_worker, &StationWorker::dry, this, &RadioStation::onDry);
    m_thread.start();
}

RadioStation::~RadioStation()
{
    m_thread.quit();
    // Blocks until the worker has returned from its current call. A QThread must not be destroyed
    // while it still runs.
    m_thread.wait();
}

void RadioStation::start(const QString &dir, const QString &trackTitle, int trackIndex, int minutes)
{
    if (dir.isEmpty())
        return;
    // Raised before the request is queued, so answers to an earlier start no longer match.
    ++m_gen;
    // A key whose anchor is not known here has no full path: its own last section names it.
    const QString full = loc::full(dir);
    m_seedTitle = !trackTitle.isEmpty() ? trackTitle : (full.isEmpty() ? dir : full).section(QLatin1Char('/'), -1);
    m_on = true;
    m_pending = true;
    emit onChanged();
    // The slot is found by name at run time: its name and argument types must match
    // StationWorker's declaration exactly, or the call fails without a compile error.
    QMetaObject::invokeMethod(m_worker, "begin", Qt::QueuedConnection, Q_ARG(int, m_gen), Q_ARG(QString, dir),
                              Q_ARG(QString, trackTitle), Q_ARG(int, trackIndex), Q_ARG(int, minutes));
}

void RadioStation::more(int count)
{
    if (!m_on || m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(m_worker, "next", Qt::QueuedConnection, Q_ARG(int, m_gen), Q_ARG(int, count));
}

void RadioStation::skipped(const QString &dir)
{
    if (!m_on || dir.isEmpty())
        return;
    QMetaObject::invokeMethod(m_worker, "skip", Qt::QueuedConnection, Q_ARG(QString, dir));
}

void RadioStation::heard(int seconds)
{
    if (!m_on || seconds <= 0)
        return;
    QMetaObject::invokeMethod(m_worker, "listened", Qt::QueuedConnection, Q_ARG(int, seconds));
}

void RadioStation::stop()
{
    if (!m_on)
        return;
    ++m_gen;
    m_on = false;
    m_pending = false;
    m_seedTitle.clear();
    emit onChanged();
    QMetaObject::invokeMethod(m_worker, "end", Qt::QueuedConnection);
}

void RadioStation::setWander(bool on)
{
    QMetaObject::invokeMethod(m_worker, "wander", Qt::QueuedConnection, Q_ARG(bool, on));
}

void RadioStation::setTransitions(const QString &mode)
{
    QMetaObject::invokeMethod(m_worker, "transitions", Qt::QueuedConnection, Q_ARG(QString, mode));
}

void RadioStation::replan()
{
    if (!m_on)
        return;
    // Nothing is sent to the worker here. If request 3 is still out, its answer no longer matches
    // generation 4, and clearing the pending flag lets the next more() ask again at once.
    ++m_gen;
    m_pending = false;
}

void RadioStation::onReady(int gen, const QVariantList &list)
{
    // Tested before the pending flag is cleared, since an overtaken answer must not release a
    // newer request that is still out.
    if (gen != m_gen)
        return;
    m_pending = false;
    if (m_on)
        emit picks(list);
}

void RadioStation::onDry(int gen, const QString &why)
{
    if (gen != m_gen)
        return;
    m_pending = false;
    if (m_on) {
        // The state changes before the signals go out, so a handler of dry already sees the
        // station off. Unlike stop(), this keeps the seed title.
        m_on = false;
        emit onChanged();
        emit dry(why);
    }
}

} // namespace velmora::radio
