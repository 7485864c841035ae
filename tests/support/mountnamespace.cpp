/*
 * Moves the process into a mount namespace of its own, directly where that is permitted and
 * otherwise together with a new user namespace, then stops mounts from spreading back.
 */
#include "mountnamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace velmora::test {

namespace {

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

} // namespace

bool enterOwnMountNamespace(QByteArray *why)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before unshare(), because afterwards the ids are unmapped and would read as the
        // overflow id.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            *why = QByteArray("no mount namespace of its own: ") + strerror(errno);
            return false;
        }
        // The kernel refuses an unprivileged gid_map write until setgroups is denied.
        writeProcFile("/proc/self/setgroups", "deny");
        // For uid 1000 the line is "0 1000 1": root inside stands for that one user outside.
        if (!writeProcFile("/proc/self/uid_map", QByteArray::number(uid).prepend("0 ").append(" 1"))
            || !writeProcFile("/proc/self/gid_map", QByteArray::number(gid).prepend("0 ").append(" 1"))) {
            *why = "no user mapping";
            return false;
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = QByteArray("mounts would be shared: ") + strerror(errno);
        return false;
    }
    return true;
}

} // namespace velmora::test
