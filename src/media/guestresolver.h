// The media server's one guest thread, and what it does for a guest's download: the quota
// question, the share store's look-up, the no-follow open, the check of the real path and the
// entity tag. The store may hold its write lock for seconds, so none of it runs on the GUI thread;
// the answer goes back there by a queued call, and so does nothing else.
#pragma once
#include "media/guesthooks.h"
#include "common/platform.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QThread;
class QObject;

namespace velmora::media {

// What a guest asked for, already turned from its token into share and device on the GUI thread.
struct GuestAsk
{
    QString shareId;
    QString deviceKey;
    QString nodeId;     // "node": a file of a folder share
    QString albumToken; // "album" with "i": a track of an album share; wins over "node"
    QString index;
};

enum class GuestOutcome { NotFound, Quota, Found };

// The answer for one ask. Holds the open descriptor until taken, and closes it otherwise.
struct GuestResolution
{
    GuestOutcome outcome = GuestOutcome::NotFound;
    GuestQuota quota;
    platform::OpenedFile file;
    QByteArray entityTag;  // quoted
    QString downloadName;  // cleaned, not yet encoded
    QString itemName;      // what the transfer note names: the node, or "album:" and the token

    GuestResolution() = default;
    GuestResolution(const GuestResolution &) = delete;
    GuestResolution &operator=(const GuestResolution &) = delete;
    ~GuestResolution();
    int takeFd();
};

// The tag of one file as one share offers it: it changes when the file is replaced or modified,
// and differs between shares.
QByteArray guestEntityTag(const QByteArray &shareKey, const platform::OpenedFile &file);

class GuestResolver
{
public:
    GuestResolver();
    // Runs what was posted before, then stops the thread.
    ~GuestResolver();

    // Runs job on the guest thread, in the order posted.
    void post(std::function<void()> job);

    // Guest thread: the whole look-up for one ask; an absent hook refuses what needs it.
    static std::shared_ptr<GuestResolution> resolve(const GuestHooks &hooks, const GuestAsk &ask);

private:
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr; // lives on m_thread; the target of posted jobs
};

} // namespace velmora::media
