#include "openfolder.h"

#include <QtCore/QFile>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::platform {

namespace {
// The innermost folder held by this thread; each thread sees only its own.
thread_local const OpenFolder *innermost = nullptr;
} // namespace

OpenFolder::OpenFolder(const QString &folder)
    : m_prefix(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')), m_outer(innermost)
{
    // O_PATH: the descriptor only names the folder for the *at calls; nothing is read through it.
    m_fd = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    innermost = this;
}

OpenFolder::~OpenFolder()
{
    innermost = m_outer;
    if (m_fd >= 0)
        ::close(m_fd);
}

int OpenFolder::holding(const QString &path, QByteArray *name)
{
    const OpenFolder *held = innermost;
    if (!held || held->m_fd < 0 || path.size() <= held->m_prefix.size() || !path.startsWith(held->m_prefix))
        return -1;
    const QStringView rest = QStringView(path).mid(held->m_prefix.size());
    // Only the folder's own entries: a deeper path, or one that leaves it, is walked as it stands.
    if (rest.contains(QLatin1Char('/')) || rest == QLatin1String(".") || rest == QLatin1String(".."))
        return -1;
    *name = QFile::encodeName(rest.toString());
    return held->m_fd;
}

} // namespace velmora::platform
