#include "folderportal.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtQml/QQmlEngine>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

namespace velmora {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A portal that is running, or that the bus can start on demand. The bus daemon answers these at
// once; the short wait keeps a stuck bus from holding the window.
bool portalReachable(QDBusConnection &bus)
{
    const auto ask = [&bus](const QString &method, const QVariantList &args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"), method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 1000);
    };
    const QDBusMessage has = ask(QStringLiteral("NameHasOwner"), {portalService});
    if (has.type() == QDBusMessage::ReplyMessage && has.arguments().value(0).toBool())
        return true;
    const QDBusMessage names = ask(QStringLiteral("ListActivatableNames"), {});
    return names.type() == QDBusMessage::ReplyMessage && names.arguments().value(0).toStringList().contains(portalService);
}
} // namespace

FolderPortal::FolderPortal(QObject *parent)
    : QObject(parent)
{
}

QString FolderPortal::parentHandle(QWindow *window)
{
    if (window && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:") + QString::number(window->winId(), 16);
    return QString();
}

bool FolderPortal::ask(const QString &title, QWindow *window)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !portalReachable(bus))
        return false;
    closeOpenRequest();

    const QString token = QStringLiteral("velmora%1").arg(++m_serial);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Listen on the path the request will have before asking, so a quick answer is not missed.
    m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus.connect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                SLOT(onResponse(uint,QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("OpenFile"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("directory"), true},
                              {QStringLiteral("modal"), true}};
    call << parentHandle(window) << title << options;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &FolderPortal::onCallFinished);
    return true;
}

void FolderPortal::onCallFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        qWarning().noquote() << QStringLiteral("[folders] the desktop's folder chooser did not come: %1")
                                    .arg(reply.error().message());
        m_requestPath.clear();
        emit unavailable();
        return;
    }
    // Older portals choose the path themselves; follow the one they give.
    const QString path = reply.value().path();
    if (path != m_requestPath) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                       SLOT(onResponse(uint,QVariantMap)));
        m_requestPath = path;
        bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint,QVariantMap)));
    }
}

void FolderPortal::onResponse(uint response, const QVariantMap &results)
{
    QDBusConnection::sessionBus().disconnect(portalService, m_requestPath, requestInterface,
                                             QStringLiteral("Response"), this, SLOT(onResponse(uint,QVariantMap)));
    m_requestPath.clear();
    if (response == 1) {
        emit cancelled();
        return;
    }
    if (response != 0) {
        emit unavailable();
        return;
    }
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    const QUrl url = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
    // A folder that is not a local one (a network place) gives nothing rather than an empty path.
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
        emit picked(url.toLocalFile());
    else
        emit cancelled();
}

void FolderPortal::closeOpenRequest()
{
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(portalService, m_requestPath, requestInterface, QStringLiteral("Response"), this,
                   SLOT(onResponse(uint,QVariantMap)));
    bus.asyncCall(QDBusMessage::createMethodCall(portalService, m_requestPath, requestInterface,
                                                 QStringLiteral("Close")));
    m_requestPath.clear();
}

} // namespace velmora

namespace velmora {

void registerVelmoraTypes()
{
    qmlRegisterType<FolderPortal>("Velmora", 1, 0, "FolderPortal");
}

} // namespace velmora
