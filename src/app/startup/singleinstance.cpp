#include "singleinstance.h"

#include "common/settings.h"
#include "desktop/appservice.h"
#include "app/startup/quitsignal.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora {
namespace {

// A folder only this user can enter: a real folder (not a link), owned by the user, closed to
// everyone else.
bool ownerOnlyFolder(const QString &path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// "velmora-<uid>" under the temporary folder, made owner-only; empty when a folder of that name
// belongs to another user or is not a folder.
QString ownFolderInTemp()
{
    const QString own = QDir::tempPath() + QStringLiteral("/velmora-%1").arg(::getuid());
    const QByteArray local = QFile::encodeName(own);
    ::mkdir(local.constData(), 0700);
    struct stat st{};
    if (::lstat(local.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        ::chmod(local.constData(), 0700);
    return ownerOnlyFolder(own) ? own : QString();
}

// The user's runtime folder when it is what it should be, otherwise a folder of the user's own
// under the temporary folder.
QString socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && ownerOnlyFolder(runtime))
        return QDir::cleanPath(runtime);
    return ownFolderInTemp();
}

bool fitsASocketAddress(const QString &path)
{
    return size_t(QFile::encodeName(path).size()) < sizeof(sockaddr_un::sun_path);
}

} // namespace

QString singleInstanceSocketPath(const QString &settingsFolder)
{
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return QString();
    const QByteArray which = QFile::encodeName(QDir::cleanPath(QDir(settingsFolder).absolutePath()));
    const QString name = QLatin1String(singleInstanceName) + QLatin1Char('-')
                         + QString::fromLatin1(QCryptographicHash::hash(which, QCryptographicHash::Sha256).toHex().left(16));
    const QString path = folder + QLatin1Char('/') + name;
    if (fitsASocketAddress(path))
        return path;
    // A runtime folder with a very long path: the temporary folder's own place is short.
    const QString own = ownFolderInTemp();
    const QString shorter = own + QLatin1Char('/') + name;
    return !own.isEmpty() && fitsASocketAddress(shorter) ? shorter : QString();
}

QString singleInstanceSocketPath()
{
    return singleInstanceSocketPath(settingsDir());
}

bool sendToRunningInstance(const QByteArray &message)
{
    const QString path = singleInstanceSocketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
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
    const QString name = singleInstanceSocketPath();
    if (name.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[lock] no folder that only this user reaches for the local socket (%1) — "
                                               "going on without it, the library lock remains the guard")
                                    .arg(QDir::tempPath());
        return LocalServerStart::NotListening;
    }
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

namespace {

// More than any message the socket carries: a client that sends more is not one of ours.
constexpr qsizetype messageLimit = 65536;
// A client that neither speaks nor leaves is let go after this long; nothing waits for it.
constexpr int silentClientMs = 5000;

// The window and the service go before the server and its clients do as the program ends: a
// client that leaves then (or is dropped with the server) finds nothing to act on.
void actOnMessage(const QByteArray &message, const QPointer<QObject> &window, const QPointer<AppService> &appService)
{
    if (message == "quit") {
        if (!appService)
            return;
        qInfo().noquote() << QStringLiteral("[ui] asked to close (the installer is about to update Velmora)");
        // Deferred, so this handler finishes before the event loop is asked to end.
        QMetaObject::invokeMethod(appService.data(), "quit", Qt::QueuedConnection);
        return;
    }
    if (!window)
        return;
    const bool called = QMetaObject::invokeMethod(window.data(), "bringBack");
    QString line = QStringLiteral("[ui] a second launch asked this window to show itself");
    if (!called)
        line += QStringLiteral(" (bringBack missing - plain show)");
    qInfo().noquote() << line;
    if (!called) {
        if (auto *w = qobject_cast<QWindow *>(window.data())) {
            w->show();
            w->raise();
            w->requestActivate();
        }
    }
}

// Gathers one client's message as it arrives and acts once the client has said all it says:
// when it leaves, or at once for a whole "quit" or "raise". The window's thread never waits.
void readAsItArrives(QLocalSocket *socket, const QPointer<QObject> &window, const QPointer<AppService> &appService)
{
    auto buffer = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    const auto finish = [socket, buffer, done, window, appService] {
        if (*done)
            return;
        *done = true;
        *buffer += socket->readAll();
        const QByteArray message = buffer->size() > messageLimit ? QByteArray() : buffer->trimmed();
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        actOnMessage(message, window, appService);
    };
    const auto arrived = [socket, buffer, finish] {
        *buffer += socket->readAll();
        const QByteArray now = buffer->trimmed();
        if (now == "quit" || now == "raise" || buffer->size() > messageLimit)
            finish();
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, arrived);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, finish);
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, finish);
    QTimer::singleShot(silentClientMs, socket, finish);
    if (socket->state() != QLocalSocket::ConnectedState)
        finish(); // it left before it was taken
    else if (socket->bytesAvailable() > 0)
        arrived();
}

} // namespace

void onLocalSocket(QLocalServer *server, QObject *window, AppService *appService)
{
    while (server->hasPendingConnections()) {
        QLocalSocket *socket = server->nextPendingConnection();
        if (!socket)
            break;
        readAsItArrives(socket, QPointer<QObject>(window), QPointer<AppService>(appService));
    }
}

void connectLocalSocket(QLocalServer &server, QObject *window, AppService *appService)
{
    QLocalServer *s = &server;
    QObject::connect(s, &QLocalServer::newConnection, s,
                     [s, window, appService] { onLocalSocket(s, window, appService); }, Qt::DirectConnection);
}

} // namespace velmora
