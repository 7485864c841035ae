#include "singleinstance.h"

#include "app/startup/appservice.h"
#include "app/startup/quitsignal.h"

#include <QtGui/QWindow>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace velmora {

bool sendToRunningInstance(const QByteArray &message)
{
    QLocalSocket socket;
    socket.connectToServer(QLatin1String(singleInstanceName), QIODevice::ReadWrite);
    if (!socket.waitForConnected(300))
        return false;
    socket.write(message);
    socket.waitForBytesWritten(300);
    return true;
}

LocalServerStart startLocalServer(QLocalServer &server)
{
    if (isOffscreen())
        return LocalServerStart::NotListening;
    const QString name = QLatin1String(singleInstanceName);
    const auto anotherRunning = [] {
        if (!sendToRunningInstance("raise"))
            return false;
        qInfo().noquote() << QStringLiteral("Velmora is already running — bringing its window forward.");
        return true;
    };
    if (anotherRunning())
        return LocalServerStart::AnotherRunning;
    QLocalServer::removeServer(name);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (server.listen(name))
        return LocalServerStart::Listening;
    if (anotherRunning())
        return LocalServerStart::AnotherRunning;
    qWarning().noquote()
        << QStringLiteral("[lock] δεν μπόρεσα να πιάσω το «%1» (%2) — συνεχίζω, το κλείδωμα της βιβλιοθήκης "
                          "παραμένει ο φρουρός")
               .arg(name, server.errorString());
    return LocalServerStart::NotListening;
}

void onLocalSocket(QLocalServer *server, QObject *window, AppService *appService)
{
    while (server->hasPendingConnections()) {
        QLocalSocket *socket = server->nextPendingConnection();
        if (!socket)
            break;
        socket->waitForReadyRead(300);
        const QByteArray message = socket->readAll().trimmed();
        socket->deleteLater();
        if (message == "quit") {
            qInfo().noquote() << QStringLiteral("[ui] asked to close (the installer is about to update Velmora)");
            // Deferred, so this handler finishes before the event loop is asked to end.
            QMetaObject::invokeMethod(appService, "quit", Qt::QueuedConnection);
            continue;
        }
        const bool called = window && QMetaObject::invokeMethod(window, "bringBack");
        QString line = QStringLiteral("[ui] a second launch asked this window to show itself");
        if (!called)
            line += QStringLiteral(" (bringBack missing - plain show)");
        qInfo().noquote() << line;
        if (!called) {
            if (auto *w = qobject_cast<QWindow *>(window)) {
                w->show();
                w->raise();
                w->requestActivate();
            }
        }
    }
}

void connectLocalSocket(QLocalServer &server, QObject *window, AppService *appService)
{
    QLocalServer *s = &server;
    QObject::connect(s, &QLocalServer::newConnection, s,
                     [s, window, appService] { onLocalSocket(s, window, appService); }, Qt::DirectConnection);
}

} // namespace velmora
