/*
 * Builds two network namespaces by running the ip command and moves the calling thread between
 * them with setns. The constructor's commands feed one success flag. enter() saves the thread's
 * first namespace before it leaves it, and the destructor goes back through that saved descriptor
 * before it deletes both namespaces by name.
 */
#include "netnspair.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace velmora::test {

NetnsPair::NetnsPair(const QString &tag, const QStringList &homeAddresses, const QStringList &pointAddresses)
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // The process id keeps test processes with the same tag apart: tag "x" in process 42 gives
    // "velm-x-a-42".
    m_home = QStringLiteral("velm-%1-a-%2").arg(tag, pid);
    m_point = QStringLiteral("velm-%1-b-%2").arg(tag, pid);
    m_ok = ip({"netns", "add", m_home}) && ip({"netns", "add", m_point})
           && ip({"-n", m_home, "link", "add", "va", "type", "veth", "peer", "name", "vb", "netns", m_point});
    // Once a command has failed, the && skips those after it.
    for (const QString &a : homeAddresses)
        m_ok = m_ok && ip({"-n", m_home, "addr", "add", a, "dev", "va"});
    for (const QString &a : pointAddresses)
        m_ok = m_ok && ip({"-n", m_point, "addr", "add", a, "dev", "vb"});
    m_ok = m_ok && ip({"-n", m_home, "link", "set", "va", "up"}) && ip({"-n", m_point, "link", "set", "vb", "up"})
           && ip({"-n", m_home, "link", "set", "lo", "up"}) && ip({"-n", m_point, "link", "set", "lo", "up"});
}

NetnsPair::~NetnsPair()
{
    if (m_return >= 0) {
        setns(m_return, CLONE_NEWNET);
        close(m_return);
    }
    ip({"netns", "del", m_home});
    ip({"netns", "del", m_point});
}

bool NetnsPair::enter(const QString &name)
{
    // Saved on the first call only, or going from home to point would make home the namespace to
    // return to.
    if (m_return < 0)
        m_return = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = open(QByteArray("/var/run/netns/" + name.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
    const bool entered = m_return >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    // The thread stays in the namespace after the descriptor is closed.
    if (fd >= 0)
        close(fd);
    return entered;
}

bool NetnsPair::dropHomeAddress(const QString &address)
{
    return ip({"-n", m_home, "addr", "del", address, "dev", "va"});
}

bool NetnsPair::ip(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("ip"), arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace velmora::test
