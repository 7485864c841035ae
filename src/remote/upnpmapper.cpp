#include "upnpmapper.h"

#include "common/platform.h"

#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QUdpSocket>

#include <functional>
#include <utility>

namespace velmora {

namespace {

const QHostAddress ssdpGroup(QStringLiteral("239.255.255.250"));
constexpr quint16 ssdpPort = 1900;
constexpr qint64 descriptionCap = 262144;
// A SOAP answer is a few hundred bytes; a router that sends more is not heard out.
constexpr qint64 answerCap = 65536;
constexpr int requestQuietMs = 4000;
constexpr int removalWaitMs = 700;
constexpr int localAddressWaitMs = 500;

const char *const searchTargets[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                     "urn:schemas-upnp-org:device:InternetGatewayDevice:2"};
const char *const serviceNames[] = {"WANIPConnection:1", "WANPPPConnection:1"};

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

QNetworkRequest routerRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // A router has no business sending us elsewhere, and one that stalls must not hold us.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(requestQuietMs);
    return request;
}

// Aborts the reply, after calling cut, once its announced length or what has come of it passes
// the cap, rather than hold all a router sends. Not by download progress: that signal is throttled,
// and a fast router's whole answer comes before it fires.
void capReply(QNetworkReply *reply, qint64 cap, const std::function<void()> &cut = {})
{
    // Nothing is read from the router past the cap while the answer waits here: an answer without
    // a length would otherwise be taken whole into memory before the first readyRead.
    reply->setReadBufferSize(cap + 1);
    const auto check = [reply, cap, cut] {
        if (reply->isFinished())
            return;
        const qint64 told = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (told > cap || reply->bytesAvailable() > cap) {
            if (cut)
                cut();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

QString element(const char *name, const QString &value)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), value.toHtmlEscaped());
}

} // namespace

UpnpMapper::UpnpMapper(quint16 internalPort, quint16 externalPort, QObject *parent, const UpnpSeams &seams)
    : QObject(parent), m_internalPort(internalPort), m_externalPort(externalPort), m_seams(seams)
{
    m_network = new QNetworkAccessManager(this);
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(QHostAddress::AnyIPv4, 0))
        qInfo().noquote() << "upnp: no UDP socket for the router search:" << m_socket->errorString();
    connect(m_socket, &QUdpSocket::readyRead, this, &UpnpMapper::readSsdpReplies);
    m_renewal = new QTimer(this);
    m_renewal->setInterval(m_seams.renewalMs);
    connect(m_renewal, &QTimer::timeout, this, &UpnpMapper::addPortMapping);
    m_discovery = new QTimer(this);
    m_discovery->setInterval(m_seams.discoveryMs);
    connect(m_discovery, &QTimer::timeout, this, &UpnpMapper::discover);
    m_discovery->start();
    discover();
}

UpnpMapper::~UpnpMapper()
{
    m_renewal->stop();
    m_discovery->stop();
    if (m_mappedPort == 0 || !m_controlUrl.isValid())
        return;
    QNetworkReply *reply = post(QStringLiteral("DeletePortMapping"),
                                soapBody(m_serviceType, QStringLiteral("DeletePortMapping"), m_externalPort));
    if (!reply->isFinished()) {
        QEventLoop wait;
        connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        QTimer::singleShot(removalWaitMs, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        qInfo() << QStringLiteral("upnp: mapping removed");
    else
        qInfo() << QStringLiteral("upnp: mapping left behind, lease will expire");
    if (!reply->isFinished())
        reply->abort();
    delete reply;
}

QByteArray UpnpMapper::soapBody(const QString &serviceType, const QString &action, quint16 externalPort,
                                quint16 internalPort, const QString &internalClient)
{
    QString arguments = element("NewRemoteHost", {}) + element("NewExternalPort", QString::number(externalPort))
                        + element("NewProtocol", QStringLiteral("TCP"));
    if (action == QLatin1String("AddPortMapping"))
        arguments += element("NewInternalPort", QString::number(internalPort))
                     + element("NewInternalClient", internalClient) + element("NewEnabled", QStringLiteral("1"))
                     + element("NewPortMappingDescription", QStringLiteral("Velmora Link"))
                     + element("NewLeaseDuration", QStringLiteral("7200"));
    const QString text =
        QStringLiteral("<?xml version=\"1.0\"?>"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                       "<s:Body><u:%1 xmlns:u=\"%2\">%3</u:%1></s:Body></s:Envelope>")
            .arg(action, serviceType.toHtmlEscaped(), arguments);
    return text.toUtf8();
}

void UpnpMapper::discover()
{
    for (const char *target : searchTargets) {
        const QByteArray search = QByteArray("M-SEARCH * HTTP/1.1\r\n"
                                             "HOST: 239.255.255.250:1900\r\n"
                                             "MAN: \"ssdp:discover\"\r\n"
                                             "MX: 2\r\n"
                                             "ST: ")
                                  + target + "\r\n\r\n";
        m_socket->writeDatagram(search, ssdpGroup, ssdpPort);
    }
}

void UpnpMapper::readSsdpReplies()
{
    static const QRegularExpression location(QStringLiteral("(?im)^location:\\s*(\\S+)"));
    while (m_socket->hasPendingDatagrams()) {
        QByteArray datagram(qMax<qint64>(m_socket->pendingDatagramSize(), 0), Qt::Uninitialized);
        QHostAddress sender;
        const qint64 size = m_socket->readDatagram(datagram.data(), datagram.size(), &sender);
        if (size < 0)
            continue;
        datagram.truncate(int(size));
        const QRegularExpressionMatch found = location.match(QString::fromUtf8(datagram));
        if (!found.hasMatch() || m_controlUrl.isValid() || m_fetching)
            continue;
        const QUrl url(found.captured(1));
        if (!url.isValid() || !isWebScheme(url))
            continue;
        // Only the router itself may name where its description lives: a host name, or another
        // address, could be any machine on the network pointing us at a page of its choosing.
        const QHostAddress host(url.host());
        if (host.isNull() || !sameAddress(host, sender))
            continue;
        const QStringList gateways = platform::defaultGatewayFrom(m_seams.routeTable);
        bool fromGateway = gateways.isEmpty();
        for (const QString &gateway : gateways)
            fromGateway = fromGateway || sameAddress(QHostAddress(gateway), sender);
        if (!fromGateway)
            continue;
        fetchDescription(url);
    }
}

void UpnpMapper::fetchDescription(const QUrl &url)
{
    m_fetching = true;
    m_tooLarge = false;
    QNetworkReply *reply = m_network->get(routerRequest(url));
    capReply(reply, descriptionCap, [this] { m_tooLarge = true; });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { readDescription(reply); });
}

void UpnpMapper::readDescription(QNetworkReply *reply)
{
    reply->deleteLater();
    m_fetching = false;
    if (m_controlUrl.isValid() || m_tooLarge || reply->error() != QNetworkReply::NoError
        || reply->bytesAvailable() > descriptionCap)
        return;
    const QUrl descriptionUrl = reply->url();
    const QString text = QString::fromUtf8(reply->readAll());
    static const QRegularExpression controlTag(QStringLiteral("<controlURL>([^<]+)</controlURL>"));
    for (const char *name : serviceNames) {
        const QString type = QStringLiteral("urn:schemas-upnp-org:service:") + QLatin1String(name);
        const int at = int(text.indexOf(type));
        if (at < 0)
            continue;
        const QRegularExpressionMatch control = controlTag.match(text, at);
        if (!control.hasMatch())
            continue;
        const QUrl url = descriptionUrl.resolved(QUrl(control.captured(1).trimmed()));
        // The SOAP requests go where the description came from, never to a host it names.
        if (!url.isValid() || !isWebScheme(url) || url.host() != descriptionUrl.host())
            continue;
        m_serviceType = type;
        m_controlUrl = url;
        break;
    }
    if (!m_controlUrl.isValid())
        return;
    // The address the system would use toward the router is the one the router must forward to.
    QUdpSocket probe;
    probe.connectToHost(QHostAddress(descriptionUrl.host()), ssdpPort);
    if (probe.state() == QAbstractSocket::ConnectedState || probe.waitForConnected(localAddressWaitMs))
        m_localAddress = probe.localAddress();
    addPortMapping();
}

void UpnpMapper::addPortMapping()
{
    if (!m_controlUrl.isValid() || m_localAddress.isNull())
        return;
    QNetworkReply *reply =
        post(QStringLiteral("AddPortMapping"), soapBody(m_serviceType, QStringLiteral("AddPortMapping"),
                                                        m_externalPort, m_internalPort, m_localAddress.toString()));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onMappingReply(reply); });
}

void UpnpMapper::onMappingReply(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        if (m_mappedPort != 0) {
            m_mappedPort = 0;
            qInfo() << QStringLiteral("upnp: mapping refused");
            emit mappedChanged();
        }
        return;
    }
    m_discovery->stop();
    m_renewal->start();
    if (m_mappedPort != m_externalPort) {
        m_mappedPort = m_externalPort;
        qInfo() << QStringLiteral("upnp: router mapped TCP %1 → %2").arg(m_externalPort).arg(m_internalPort);
        emit mappedChanged();
    }
}

QNetworkReply *UpnpMapper::post(const QString &action, const QByteArray &body)
{
    QNetworkRequest request = routerRequest(m_controlUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=\"utf-8\""));
    request.setRawHeader("SOAPAction", '"' + (m_serviceType + QLatin1Char('#') + action).toUtf8() + '"');
    QNetworkReply *reply = m_network->post(request, body);
    capReply(reply, answerCap);
    return reply;
}

} // namespace velmora
