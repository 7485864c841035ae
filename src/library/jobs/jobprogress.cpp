#include "library/jobs/jobprogress.h"

#include "library/library.h"

#include <QtCore/QDateTime>
#include <QtCore/QMetaObject>

namespace velmora::jobs {

JobProgress::JobProgress(Library &library)
    : m_library(library)
{
}

void JobProgress::clear()
{
    m_phase.clear();
    m_done = 0;
    m_total = 0;
    m_etaSec = -1;
}

void JobProgress::set(const QString &phase, int done, int total, int eta)
{
    {
        std::lock_guard<std::mutex> lock(m_paceMutex);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (phase != m_pacePhase || done < m_paceStartDone) {
            m_pacePhase = phase;
            m_paceStartDone = done;
            m_paceStartMs = now;
        } else if (eta < 0 && phase != QLatin1String("albums")) {
            const int passed = done - m_paceStartDone;
            const qint64 elapsed = now - m_paceStartMs;
            if (done < total && passed > 7 && elapsed > 4999)
                eta = int(double(elapsed) / double(passed) * double(total - done) / 1000.0);
        }
    }
    m_done = done;
    m_total = total;
    m_etaSec = eta;
    postPhase(phase);
}

void JobProgress::postPhase(const QString &phase)
{
    QMetaObject::invokeMethod(&m_library, [this, phase]() {
        m_phase = phase;
        Q_EMIT m_library.scanProgressChanged();
    }, Qt::QueuedConnection);
}

void JobProgress::postRoot(const QString &root)
{
    QMetaObject::invokeMethod(&m_library, [this, root]() {
        m_root = root;
        Q_EMIT m_library.scanProgressChanged();
    }, Qt::QueuedConnection);
}

} // namespace velmora::jobs
