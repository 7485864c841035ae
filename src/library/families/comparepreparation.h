// Preparing a comparison of versions: compareLater abandons the one under way and starts a worker
// that reads the versions' track lists and hands them to the installed preparer; the answer (or
// {"error": text}) comes once as the library's compareReady, unless abandoned.
#pragma once
#include "audio/compare/comparerequest.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class Library;

namespace velmora {

class ComparePreparation
{
public:
    // Measures and lines up the versions; the start-up installs the audio side's.
    using Preparer = std::function<QVariantMap(const CompareRequest &, std::atomic<bool> &stop,
                                               const std::function<void(int, double)> &progress)>;

    explicit ComparePreparation(Library &library);
    // Installed once at start-up, before any comparison is asked for.
    void setComparePreparer(Preparer preparer) { m_comparePreparer = std::move(preparer); }
    void compareLater(const QVariantList &picks, const QString &pageDir, int pageTrack, qint64 atMs,
                      const QVariantList &dacRates);
    void compareCancel();
    // The library's destructor: abandon the preparation, wait up to 10 s for the workers, and from
    // then on let no worker post to the library.
    void endComparisons();

private:
    // What a preparation's worker shares with the library, owned by both: the library's pointer is
    // cleared under the mutex by endComparisons, so a worker never posts to a destroyed library.
    struct CompareBlock
    {
        std::mutex mutex;
        std::condition_variable idle; // notified when running drops to 0
        int running = 0; // guarded by mutex
        Library *library = nullptr; // guarded by mutex
    };
    static void compareWorker(std::shared_ptr<CompareBlock> block, std::shared_ptr<std::atomic<bool>> stop,
                              Preparer preparer, QString dbPath, QVariantList picks, QString pageDir, int pageTrack,
                              qint64 atMs, std::vector<int> dacRates);

    Library &m_library;
    std::shared_ptr<CompareBlock> m_compareBlock; // GUI thread
    std::shared_ptr<std::atomic<bool>> m_compareStop; // GUI thread: the preparation under way
    Preparer m_comparePreparer; // set at start-up
};

} // namespace velmora
