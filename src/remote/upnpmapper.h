// Asks the home router, by UPnP Internet Gateway Device control, to forward one TCP port to this
// computer, keeps the forwarding alive and takes it back when destroyed. Lives on the GUI thread.
#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUdpSocket;

namespace velmora {

// What tests change: the timers' intervals and the route table the gateways come from.
struct UpnpSeams
{
    int discoveryMs = 600000;  // the searches repeat every 10 minutes until a mapping is accepted
    int renewalMs = 3000000;   // 50 minutes, well inside the 7200 s lease
    QString routeTable = QStringLiteral("/proc/net/route");
};

class UpnpMapper : public QObject
{
    Q_OBJECT

public:
    UpnpMapper(quint16 internalPort, quint16 externalPort, QObject *parent, const UpnpSeams &seams = {});
    ~UpnpMapper() override;

    // The external port the router accepted; 0 while nothing is mapped.
    quint16 mappedPort() const { return m_mappedPort; }

signals:
    void mappedChanged();

private:
    // The body of AddPortMapping or DeletePortMapping (which takes only the external port).
    static QByteArray soapBody(const QString &serviceType, const QString &action, quint16 externalPort,
                               quint16 internalPort = 0, const QString &internalClient = {});
    void discover();
    void readSsdpReplies();
    void fetchDescription(const QUrl &url);
    void readDescription(QNetworkReply *reply);
    void addPortMapping();
    void onMappingReply(QNetworkReply *reply);
    QNetworkReply *post(const QString &action, const QByteArray &body);

    const quint16 m_internalPort;
    const quint16 m_externalPort;
    const UpnpSeams m_seams;
    quint16 m_mappedPort = 0;
    QUdpSocket *m_socket = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_renewal = nullptr;
    QTimer *m_discovery = nullptr;
    QUrl m_controlUrl;
    QString m_serviceType;
    QHostAddress m_localAddress;
    bool m_fetching = false;
    bool m_tooLarge = false; // the description in flight passed the size cap and was cut off
};

} // namespace velmora
