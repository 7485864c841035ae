#include "remote/server/sharedesk.h"

#include "remote/server/shareconnections.h"

#include <QtCore/QSemaphore>

namespace velmora {

ShareDesk::ShareDesk() : m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("remote-share"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

ShareDesk::~ShareDesk()
{
    // Queued behind every job already given, so none is dropped (a transfer note among them).
    QThread *thread = &m_thread;
    QMetaObject::invokeMethod(m_context, [thread]() {
        closeShareConnections();
        thread->quit();
    }, Qt::QueuedConnection);
    m_thread.wait();
    delete m_context; // its thread has ended: nothing else touches it
}

void ShareDesk::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

void ShareDesk::drainForTest()
{
    QSemaphore done;
    post([&done]() { done.release(); });
    done.acquire();
}

} // namespace velmora
