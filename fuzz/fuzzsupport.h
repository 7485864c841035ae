// What the fuzz targets share: a scratch folder of the run, where an input is written as a file
// for the readers that take a path.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace velmora::fuzz {

// The readers' log lines (a FILE name with a NUL in it, a sheet passed over) would only slow the
// run down; findings come from the sanitizers.
inline const bool quietLog = (qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}), true);

// Made on first use and removed when the run ends.
inline const QTemporaryDir &scratch()
{
    static const QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no scratch folder");
    return dir;
}

inline QString scratchPath(const QString &name)
{
    return scratch().filePath(name);
}

// Writes the input as the file name in the scratch folder; its full path.
inline QString writeInput(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = scratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        qFatal("cannot write the scratch file");
    return path;
}

} // namespace velmora::fuzz
