/*
 * Starts a local HTTPS server process for each picture service, on a loopback address of its own,
 * and points the art settings at them. The constructor makes a test CA and a server certificate
 * with openssl, adds the CA to this process's TLS defaults, starts the servers, reads their ports
 * and then calls apply(). Tests put files under a service's root with serve() and read what was
 * asked for from one log that the servers share.
 */
#include "picturestandins.h"

#include "art/downloadclient.h"
#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

namespace velmora::test {

namespace {

QString host(int service)
{
    return QStringLiteral("127.0.0.%1").arg(service + 2);
}

// Fails when openssl does not start, runs past 60 seconds or exits with an error; its error output
// then goes into *error.
bool openssl(const QStringList &arguments, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

PictureStandIns::PictureStandIns()
{
    const QString d = m_dir.path();
    QFile ext(d + QStringLiteral("/ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
        return;
    ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5,IP:127.0.0.6\n");
    ext.close();
    // Shared by both key requests. With -nodes the keys have no passphrase, so nothing asks for
    // one.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the last command signs the server's request with the CA's key, so it
    // needs the files of the first two. The || stops at the first failure, which leaves its text
    // in m_error and the object not valid.
    if (!openssl(QStringList{"req", "-x509"} + ec
                     + QStringList{"-keyout", d + "/ca.key", "-out", d + "/ca.crt", "-days", "2", "-subj",
                                   "/CN=Velmora test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                   "keyUsage=critical,keyCertSign,cRLSign"},
                 &m_error)
        || !openssl(QStringList{"req"} + ec
                        + QStringList{"-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.2"},
                    &m_error)
        || !openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
                     "-CAcreateserial", "-out", d + "/server.crt", "-days", "2", "-extfile", d + "/ext.cnf"},
                    &m_error))
        return;

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Added to the CAs already there, for the whole process. It comes before any server starts, so
    // that connections made later with the default configuration accept the test certificate.
    config.addCaCertificates(QSslCertificate::fromPath(d + QStringLiteral("/ca.crt")));
    QSslConfiguration::setDefaultConfiguration(config);

    const QString script = QStringLiteral(VELMORA_TEST_SCRIPTS "/picturestandin.py");
    for (int service = 0; service <= Outsider; ++service) {
        // The folder exists before the server that is given it starts.
        QDir().mkpath(root(Service(service)));
        auto server = std::make_shared<QProcess>();
        server->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList arguments{script, "--host", host(service), "--cert", d + "/server.crt", "--key", d + "/server.key",
                              "--root", root(Service(service)), "--log", d + "/requests.log"};
        if (service == Lookup)
            arguments << "--answer-header";
        server->start(QStringLiteral("/usr/bin/python3"), arguments);
        // The first line a server prints is its port, so this waits for output as well as for the
        // start. On failure the constructor ends with m_valid unset; servers already in the list
        // are still stopped by the destructor.
        if (!server->waitForStarted(10000) || !server->waitForReadyRead(20000)) {
            m_error = QStringLiteral("stand-in %1 did not start: %2").arg(host(service), QString::fromLocal8Bit(server->readAllStandardError()));
            return;
        }
        // Appended in service order, because base() uses the service number as the index.
        m_ports.append(server->readLine().trimmed().toInt());
        m_servers.append(server);
    }

    // Needs the ports, so it comes after the loop.
    apply();
    m_valid = true;
}

// Writes the domains as bare addresses and the bases with scheme and port. The settings are synced
// before the picture sources are reloaded.
void PictureStandIns::apply() const
{
    Settings s;
    s.setValue(QStringLiteral("art/archiveDomain"), host(Archive));
    s.setValue(QStringLiteral("art/storageDomain"), host(Storage));
    s.setValue(QStringLiteral("art/mediaDomain"), host(Media));
    s.setValue(QStringLiteral("art/lookupDomain"), host(Lookup));
    s.setValue(QStringLiteral("art/archiveBase"), base(Archive));
    s.setValue(QStringLiteral("art/lookupBase"), base(Lookup));
    s.setValue(QStringLiteral("art/mediaBase"), base(Media));
    s.setValue(QStringLiteral("art/contact"), QStringLiteral("tests@velmora.invalid"));
    s.sync();
    art::reloadPictureSources();
}

PictureStandIns::~PictureStandIns()
{
    for (const auto &server : m_servers) {
        // The servers are killed rather than asked to end; the wait lets each process go before
        // its object does.
        server->kill();
        server->waitForFinished(5000);
    }
}

QString PictureStandIns::base(Service service) const
{
    // value() gives port 0 for a service whose server never reported one.
    return QStringLiteral("https://%1:%2").arg(host(service)).arg(m_ports.value(service));
}

QString PictureStandIns::root(Service service) const
{
    return m_dir.path() + QStringLiteral("/root%1").arg(int(service));
}

// The path may hold subfolders, which are made here. A file already there is replaced, and a short
// write gives false.
bool PictureStandIns::serve(Service service, const QString &path, const QByteArray &bytes) const
{
    const QString file = root(service) + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList PictureStandIns::requests() const
{
    QFile f(m_dir.path() + QStringLiteral("/requests.log"));
    // With no log file, as after clearRequests(), the list is empty.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList PictureStandIns::requestsOf(Service service) const
{
    QStringList out;
    const QString marker = QLatin1Char(' ') + host(service) + QLatin1Char(' ');
    for (const QString &line : requests()) {
        if (line.contains(marker))
            out << line;
    }
    return out;
}

// Clears the requests of all services together, since they share the one file.
void PictureStandIns::clearRequests() const
{
    QFile::remove(m_dir.path() + QStringLiteral("/requests.log"));
}

} // namespace velmora::test
