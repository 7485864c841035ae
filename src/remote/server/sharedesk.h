// One thread of the remote's own for the share store's writes (claims, a guest's refresh and
// removal): they may wait up to 8 s for the library's write lock, which the GUI thread never does.
// Jobs run one at a time in the order given.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <functional>
#include <memory>

namespace velmora {

class ShareDesk
{
public:
    ShareDesk();
    // Runs every job already given, then ends the thread.
    ~ShareDesk();
    ShareDesk(const ShareDesk &) = delete;
    ShareDesk &operator=(const ShareDesk &) = delete;

    // Runs job on the desk's thread.
    void post(std::function<void()> job);
    // Runs job on the desk's thread, then done with its result on receiver's thread, unless
    // receiver is gone by then.
    template <class R>
    void ask(std::function<R()> job, QObject *receiver, std::function<void(R)> done)
    {
        QPointer<QObject> back(receiver);
        post([job = std::move(job), back, done = std::move(done)]() {
            auto result = std::make_shared<R>(job());
            if (back)
                QMetaObject::invokeMethod(back.data(), [done, result]() { done(std::move(*result)); },
                                          Qt::QueuedConnection);
        });
    }
    // Tests: waits until every job given so far has run.
    void drainForTest();

private:
    QThread m_thread;
    QObject *m_context; // lives on m_thread
};

} // namespace velmora
