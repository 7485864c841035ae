/*
 * Runs a Python HTTP server as a child process and steers it through a temporary directory. Files
 * put there are what it serves, faults.json tells it which fault to play, and requests.log is
 * where it records what was asked. The constructor waits for the server's port, which url() needs,
 * so isValid() should be checked before anything else.
 */
#include "albumdbpublisher.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace velmora::test {

AlbumDbPublisher::AlbumDbPublisher()
    : m_server(std::make_unique<QProcess>())
{
    if (!m_dir.isValid())
        return;
    m_server->start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VELMORA_TEST_SCRIPTS "/albumdbpublisher.py"), QStringLiteral("--root"),
                     m_dir.path(), QStringLiteral("--log"), m_dir.path() + QStringLiteral("/requests.log"),
                     QStringLiteral("--faults"), m_dir.path() + QStringLiteral("/faults.json")});
    // The server's first line of output is its port, so waiting for output also waits until the
    // port is known.
    if (!m_server->waitForStarted(10000) || !m_server->waitForReadyRead(20000)) {
        m_error = QStringLiteral("publisher did not start: %1").arg(QString::fromLocal8Bit(m_server->readAllStandardError()));
        return;
    }
    m_port = m_server->readLine().trimmed().toInt();
    m_valid = m_port > 0;
}

AlbumDbPublisher::~AlbumDbPublisher()
{
    m_server->kill();
    // Waits for the process to end before m_dir is destroyed and its directory deleted.
    m_server->waitForFinished(5000);
}

QString AlbumDbPublisher::url(const QString &name) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name);
}

bool AlbumDbPublisher::serve(const QString &name, const QByteArray &bytes) const
{
    QFile f(m_dir.path() + QLatin1Char('/') + name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool AlbumDbPublisher::servePacked(const QString &name, const QString &plainPath) const
{
    QProcess zstd;
    zstd.setProcessChannelMode(QProcess::MergedChannels);
    // -f lets a test replace a file already served under the same name, where zstd would otherwise
    // refuse to overwrite it.
    zstd.start(QStringLiteral("zstd"), {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-3"), plainPath,
                                        QStringLiteral("-o"), m_dir.path() + QLatin1Char('/') + name});
    if (!zstd.waitForFinished(120000) || zstd.exitCode() != 0) {
        qWarning().noquote() << "zstd failed:" << zstd.readAll();
        return false;
    }
    return true;
}

QByteArray AlbumDbPublisher::served(const QString &name) const
{
    QFile f(m_dir.path() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void AlbumDbPublisher::setFault(const QString &mode, qint64 n, int times) const
{
    // JSON numbers are doubles, so n is exact up to 2^53.
    QJsonObject o{{QStringLiteral("mode"), mode}, {QStringLiteral("n"), double(n)}};
    // Leaving the key out is how a fault without a limit is written.
    if (times >= 0)
        o.insert(QStringLiteral("times"), times);
    QFile f(m_dir.path() + QStringLiteral("/faults.json"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void AlbumDbPublisher::clearFault() const
{
    QFile::remove(m_dir.path() + QStringLiteral("/faults.json"));
}

QStringList AlbumDbPublisher::requests() const
{
    QFile f(m_dir.path() + QStringLiteral("/requests.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace velmora::test

namespace velmora::test {

void AlbumDbPublisher::clearRequests() const
{
    // Taking the file away empties the list, as requests() answers a missing log with no lines.
    QFile::remove(m_dir.path() + QStringLiteral("/requests.log"));
}

} // namespace velmora::test
