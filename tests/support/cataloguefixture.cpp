#include "cataloguefixture.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtNetwork/QTcpSocket>

#include <memory>

namespace velmora::test {

namespace {

bool runScript(const QStringList &arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VELMORA_TEST_SCRIPTS "/make-catalogue.py")} + arguments);
    if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning().noquote() << "make-catalogue.py failed:" << script.readAll();
        return false;
    }
    return true;
}

} // namespace

CatalogueKey makeCatalogueKey(const QString &folder, const QString &stem)
{
    CatalogueKey key;
    key.privatePem = folder + QLatin1Char('/') + stem + QStringLiteral(".pem");
    const QString publicPath = folder + QLatin1Char('/') + stem + QStringLiteral(".pub");
    if (!runScript({QStringLiteral("genkey"), key.privatePem, publicPath}))
        return key;
    QFile file(publicPath);
    if (file.open(QIODevice::ReadOnly))
        key.publicKey = file.readAll();
    return key;
}

bool signCatalogue(const CatalogueKey &key, const QString &path, const QString &sigPath)
{
    QStringList arguments{QStringLiteral("sign"), key.privatePem, path};
    if (!sigPath.isEmpty())
        arguments << sigPath;
    return runScript(arguments);
}

bool writeCatalogue(const CatalogueKey &key, const QString &path, const QStringList &arguments)
{
    return runScript(QStringList{QStringLiteral("write"), key.privatePem, path} + arguments);
}

QByteArray okReply(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
           + body;
}

CataloguePublisher::CataloguePublisher()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                *request += socket->readAll();
                if (!request->contains("\r\n\r\n"))
                    return;
                const QByteArray path = request->split(' ').value(1);
                asked.append(path);
                QList<QByteArray> &list = answers[path];
                static const QByteArray notFound =
                        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                socket->write(list.isEmpty() ? notFound : list.size() > 1 ? list.takeFirst() : list.first());
                socket->flush();
                socket->disconnectFromHost();
            });
        }
    });
}

QString CataloguePublisher::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

} // namespace velmora::test
