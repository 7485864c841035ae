/*
 * Makes exclusive flock attempts on the .lock file that return at once, and repeats them for a
 * timed wait, keeping the descriptor open between attempts until unlock closes it, whether or not
 * the lock was won.
 */
#include "records/recordsfolderlock.h"

#include "records/recordsfolder.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora::mb {

RecordsFolderLock::~RecordsFolderLock()
{
    unlock();
}

bool RecordsFolderLock::tryLock()
{
    if (m_held)
        return true;
    m_failed = false;
    m_error.clear();
    const QString folder = recordsDir();
    QDir().mkpath(folder);
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(folder + QStringLiteral("/.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                      0600);
        if (m_fd < 0) {
            m_failed = true;
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    // EWOULDBLOCK means another open descriptor has the lock: the result is false with m_failed
    // clear, which lets lockWithin go on trying.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_held = true;
    } else if (errno != EWOULDBLOCK) {
        m_failed = true;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    return m_held;
}

bool RecordsFolderLock::lockWithin(int ms)
{
    QElapsedTimer since;
    since.start();
    // Even with ms at 0 one attempt is made. With 250 the sleeps are about 100, 100 and 50, and a
    // last attempt follows.
    while (!tryLock() && !m_failed) {
        const qint64 left = ms - since.elapsed();
        if (left <= 0)
            break;
        QThread::msleep(ulong(qMin<qint64>(100, left)));
    }
    return m_held;
}

void RecordsFolderLock::unlock()
{
    if (m_fd < 0)
        return;
    if (m_held)
        ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
    m_held = false;
}

} // namespace velmora::mb
