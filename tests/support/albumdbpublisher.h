// A stand-in for the publisher's album-database service on the loopback interface: serves files
// packed by the zstd tool, answers Range with 206, and plays faults a test switches on.
#pragma once
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace velmora::test {

class AlbumDbPublisher
{
public:
    AlbumDbPublisher();
    ~AlbumDbPublisher();
    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    // "http://127.0.0.1:port/" + name.
    QString url(const QString &name) const;
    // Serves bytes at name.
    bool serve(const QString &name, const QByteArray &bytes) const;
    // Packs the file at plainPath with the zstd tool and serves the result at name; false when
    // zstd fails.
    bool servePacked(const QString &name, const QString &plainPath) const;
    // The served file's bytes.
    QByteArray served(const QString &name) const;

    // One fault of the script's list ("drop", "norange", "status", "extra", "corrupt", "stall")
    // with its number; times < 0 plays it on every request.
    void setFault(const QString &mode, qint64 n = 0, int times = 1) const;
    void clearFault() const;
    // "path range status user-agent" of every request so far, oldest first.
    QStringList requests() const;
    void clearRequests() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    int m_port = 0;
    bool m_valid = false;
    QString m_error;
};

} // namespace velmora::test
