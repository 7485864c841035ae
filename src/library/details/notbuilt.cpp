// Answer builders and loudness services that other work brings. Each answers empty, so the
// worker still emits the empty answer, and says once in the log that it is not here.
#include "library/details/builders.h"
#include "library/details/loudness.h"
#include "library/library.h"

#include "common/sayonce.h"

#include <atomic>

namespace {
std::atomic<bool> saidComposerWorks{false};
std::atomic<bool> saidWorksPerformances{false};
std::atomic<bool> saidPerformances{false};
std::atomic<bool> saidWorkAlbums{false};
std::atomic<bool> saidAlbumWorks{false};
std::atomic<bool> saidWork{false};
std::atomic<bool> saidLoudness{false};
std::atomic<bool> saidQueue{false};
} // namespace

namespace velmora {

QVariantMap composerWorksOf(const QString &, QSqlDatabase &, mb::Matcher *)
{
    sayOnce(saidComposerWorks, "[details] stand-in: the works of a composer are not in this build; the answer is empty");
    return {};
}

QVariantMap albumWorksOf(const QString &, QSqlDatabase &, mb::Matcher *)
{
    sayOnce(saidAlbumWorks, "[details] stand-in: the works on a record are not in this build; the answer is empty");
    return {};
}

QVariantMap workOf(const QString &, int, QSqlDatabase &, mb::Matcher *)
{
    sayOnce(saidWork, "[details] stand-in: the work of a track is not in this build; the answer is empty");
    return {};
}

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

QVariantMap Library::worksPerformancesCompute(const QList<qint64> &, QSqlDatabase &, velmora::mb::Matcher *)
{
    velmora::sayOnce(saidWorksPerformances,
                     "[details] stand-in: the performances of a list of works are not in this build; the answer is empty");
    return {};
}

QVariantMap Library::performancesCompute(const QString &, int, QSqlDatabase &, velmora::mb::Matcher *)
{
    velmora::sayOnce(saidPerformances,
                     "[details] stand-in: the other performances of a work are not in this build; the answer is empty");
    return {};
}

QVariantMap Library::workAlbumsCompute(const QString &, QSqlDatabase &)
{
    velmora::sayOnce(saidWorkAlbums, "[details] stand-in: the records that hold a work are not in this build; the answer is empty");
    return {};
}
