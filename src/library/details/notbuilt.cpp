// The loudness of versions and its queue, which other work brings. Each answers empty, so the
// worker still emits the empty answer, and says once in the log that it is not here.
#include "library/details/builders.h"
#include "library/details/loudness.h"
#include "library/library.h"

#include "common/sayonce.h"

#include <atomic>

namespace {
std::atomic<bool> saidLoudness{false};
std::atomic<bool> saidQueue{false};
} // namespace

namespace velmora {

void loudnessGroups(QVariantMap &, const QString &, QSqlDatabase &, QList<loud::Target> *)
{
    sayOnce(saidLoudness, "[details] stand-in: the loudness of versions is not in this build; the answer is empty");
}

namespace loud {

Queue::Queue(const QString &libraryPath, Changed changed, Progress progress)
    : m_libraryPath(libraryPath), m_changed(std::move(changed)), m_progress(std::move(progress))
{
}

Queue::~Queue() = default;

void Queue::ask(const QString &, const QList<Target> &)
{
    sayOnce(saidQueue, "[details] stand-in: the loudness queue is not in this build; nothing is measured");
}

void Queue::clearAsked()
{
}

void Queue::stop()
{
}

} // namespace loud
} // namespace velmora

