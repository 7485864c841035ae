/*
 * Opens first and checks afterwards on the descriptor itself, so the file checked is the file read
 * even if the path is replaced in between. After success the QFile owns the descriptor; on the
 * other ways out it is closed here.
 */
#include "art/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

RegularOpen openRegularFile(const QString &path, QFile &file)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the type check below
    // is reached.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return RegularOpen::Failed;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return RegularOpen::NotRegular;
    }
    // Regular files never block; clear the flag so reads behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return RegularOpen::Failed;
    }
    return RegularOpen::Opened;
}

QByteArray readRegularFile(const QString &path, qint64 maxBytes)
{
    QFile file;
    if (openRegularFile(path, file) != RegularOpen::Opened || file.size() > maxBytes)
        return {};
    return file.read(maxBytes);
}

} // namespace velmora
