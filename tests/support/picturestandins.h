// Stand-ins for the outside picture services: one HTTPS server per service on its own loopback
// address (archive 127.0.0.2, image storage .3, media repository .4, lookup service .5, and .6
// for a host that is no picture source), with a certificate authority made at test time that
// the test's SSL configuration trusts. The picture client's settings are pointed at them.
#pragma once
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace velmora::test {

class PictureStandIns
{
public:
    enum Service { Archive = 0, Storage = 1, Media = 2, Lookup = 3, Outsider = 4 };

    PictureStandIns();
    ~PictureStandIns();
    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }

    // Points the picture client's settings at the stand-ins (again, after a test changed them).
    void apply() const;
    // "https://127.0.0.N:port" of a service.
    QString base(Service service) const;
    // The folder a service serves its files from (paths below it are URL paths).
    QString root(Service service) const;
    // Writes a file that a service serves at path; false when it could not be written.
    bool serve(Service service, const QString &path, const QByteArray &bytes) const;
    // Every request so far, "start_ms end_ms host path user-agent", in the order they ended.
    QStringList requests() const;
    QStringList requestsOf(Service service) const;
    void clearRequests() const;

private:
    QTemporaryDir m_dir;
    QList<std::shared_ptr<QProcess>> m_servers;
    QList<int> m_ports;
    bool m_valid = false;
    QString m_error;
};

} // namespace velmora::test
