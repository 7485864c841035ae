/*
 * Answers the media server's guest look-ups from tables in memory and records what it is told.
 * Each callback locks the mutex, so a test can change the tables while a download runs. Fetch
 * notes add to the fetched totals, which the quota hook subtracts from the allowances. One node
 * can be made to block in its look-up, with two semaphores to step the test and the download past
 * each other.
 */
#include "gueststorefake.h"

#include "media/mediaserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

namespace velmora::test {

// The callbacks capture this, so the fake must outlive their use by the server.
void GuestStoreFake::install(media::MediaServer &media)
{
    media.guestShareOf = [this](const QString &token) {
        QMutexLocker lock(&mutex);
        // An unknown token gives a default Guest and so an empty share. The two session look-ups
        // are not counted in calls.
        return guestOfToken.value(token).share;
    };
    media.guestDeviceOf = [this](const QString &token) {
        QMutexLocker lock(&mutex);
        return guestOfToken.value(token).device;
    };
    media::GuestHooks hooks;
    hooks.guestNodePath = [this](const QString &share, const QString &, const QString &node) {
        bool slow = false;
        {
            // This lock ends before the wait below; holding it there would block a test that wants
            // to change the tables meanwhile.
            QMutexLocker lock(&mutex);
            count();
            slow = node == slowNode;
        }
        if (slow) {
            // Tells the test that the look-up has begun, then waits until the test releases it.
            entered.release();
            release.acquire();
        }
        // The tables are read only now, so changes made during the wait take effect.
        QMutexLocker lock(&mutex);
        const QString path = pathOfNode.value(node);
        const QString root = rootOfShare.value(share);
        // The added slash keeps a neighbour out: with root "/m/a", "/m/a/1.flac" matches and
        // "/m/ab/1.flac" does not.
        return !root.isEmpty() && path.startsWith(root + QLatin1Char('/')) ? path : QString();
    };
    hooks.guestPathInShare = [this](const QString &share, const QString &, const QString &path) {
        QMutexLocker lock(&mutex);
        count();
        const QString root = rootOfShare.value(share);
        return !root.isEmpty() && path.startsWith(root + QLatin1Char('/'));
    };
    hooks.guestAlbumTrack = [this](const QString &, const QString &, const QString &album, int index) {
        QMutexLocker lock(&mutex);
        count();
        // An unknown album or an index out of range gives an empty path.
        return tracksOfAlbum.value(album).value(index);
    };
    hooks.guestPathInAlbum = [this](const QString &, const QString &, const QString &album, const QString &path) {
        QMutexLocker lock(&mutex);
        count();
        const QStringList tracks = tracksOfAlbum.value(album);
        return !tracks.isEmpty() && path.startsWith(QFileInfo(tracks.first()).path() + QLatin1Char('/'));
    };
    hooks.shareIdKey = [this](const QString &share) {
        QMutexLocker lock(&mutex);
        count();
        return keyOfShare.value(share);
    };
    hooks.guestQuotaLeft = [this](const QString &share, const QString &device) {
        QMutexLocker lock(&mutex);
        count();
        media::GuestQuota q;
        // An absent allowance counts as 2^40 bytes. With 1000 allowed and 300 noted 700 are left;
        // notes beyond the allowance make the result negative.
        q.shareLeft = shareAllowance.value(share, qint64(1) << 40) - fetchedOfShare.value(share);
        q.guestLeft = guestAllowance.value(device, qint64(1) << 40) - fetchedOfGuest.value(device);
        return q;
    };
    hooks.noteGuestFetch = [this](const QString &share, const QString &device, const QString &item, qint64 bytes) {
        QMutexLocker lock(&mutex);
        count();
        notes.append(Note{share, device, item, bytes});
        fetchedOfShare[share] += bytes;
        fetchedOfGuest[device] += bytes;
    };
    hooks.guestThreadEnds = [this] {
        QMutexLocker lock(&mutex);
        ++threadEnds;
        // Kept so that a test can tell whether notes were still added after the thread's end.
        notesAtThreadEnd = notes.size();
        // Done here rather than through count(), which would also raise calls.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++callsOnGui;
    };
    media.setGuestHooks(hooks);
}

// The caller must hold the mutex; it is not recursive, so locking it again here would deadlock.
void GuestStoreFake::count()
{
    ++calls;
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        ++callsOnGui;
}

} // namespace velmora::test
