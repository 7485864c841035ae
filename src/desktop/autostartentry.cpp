/*
 * Builds the path of the autostart entry in the user's configuration folder and unlinks it there,
 * counting an entry already gone as removed.
 */
#include "autostartentry.h"

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <cerrno>

#include <unistd.h>

namespace velmora {

QString autostartEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/velmora.desktop");
}

bool removeAutostartEntry()
{
    return ::unlink(QFile::encodeName(autostartEntryPath()).constData()) == 0 || errno == ENOENT;
}

} // namespace velmora
