/*
 * Takes and drops an exclusive flock on a file; the lock lasts as long as its descriptor stays
 * open, so a successful take keeps it in lockFd until the release closes it.
 */
#include "platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora::platform {
namespace {
// Touched only by start-up on the main thread.
int lockFd = -1;
}

int takeLibraryLock(const QString &path)
{
    const QByteArray local = path.toLocal8Bit();
    const int fd = ::open(local.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return 2;
    // LOCK_NB returns at once instead of waiting for a holder; a flock failure gives 1, an open
    // failure 2.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return 1;
    }
    lockFd = fd;
    return 0;
}

void releaseLibraryLock()
{
    if (lockFd >= 0) {
        ::close(lockFd);
        lockFd = -1;
    }
}

} // namespace velmora::platform
