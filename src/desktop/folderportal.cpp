#include "folderportal.h"

#include "waylandexport.h"

#include <QtCore/QDebug>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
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
const QString responseSignal = QStringLiteral("Response");
const char *const responseSlot = SLOT(onResponse(uint,QVariantMap,QDBusMessage));
const char *const serialProperty = "velmoraRequestSerial";

// A portal that is running, or that the bus can start on demand. The bus daemon answers these at
// once; the short wait keeps a stuck bus from holding the window for the bus's 25 s default.
bool portalReachable(QDBusConnection &bus)
{
    if (!bus.interface())
        return true;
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
    if (!window)
        return QString();
    if (QGuiApplication::platformName().startsWith(QLatin1String("xcb")))
        return QStringLiteral("x11:") + QString::number(window->winId(), 16);
    return waylandExportHandle(window);
}

bool FolderPortal::ask(const QString &title, QWindow *parent)
{
    if (m_pending)
        closeRequest();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !portalReachable(bus))
        return false;

    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString token = QStringLiteral("velmora_%1").arg(QRandomGenerator::global()->generate(), 0, 16);
    m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    m_returnedPath.clear();
    // Listen on the path the request will have before asking, so a quick answer is not missed.
    if (!bus.connect(portalService, m_requestPath, requestInterface, responseSignal, this, responseSlot)) {
        m_requestPath.clear();
        return false;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("OpenFile"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("directory"), true},
                              {QStringLiteral("modal"), true}};
    call << parentHandle(parent) << title << options;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    watcher->setProperty(serialProperty, ++m_serial);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &FolderPortal::onRequested);
    m_pending = true;
    return true;
}

void FolderPortal::onRequested(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    // The reply of a request that a newer one closed, or of one already answered, is not ours.
    if (!m_pending || watcher->property(serialProperty).toULongLong() != m_serial)
        return;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        qInfo().noquote() << QStringLiteral("[folders] ο διάλογος του συστήματος δεν ξεκίνησε: \"%1\"")
                                 .arg(reply.error().message());
        forgetRequest();
        m_pending = false;
        emit unavailable();
        return;
    }
    // Older portals choose the path themselves; listen there too.
    const QString path = reply.value().path();
    if (!path.isEmpty() && path != m_requestPath) {
        m_returnedPath = path;
        QDBusConnection::sessionBus().connect(portalService, path, requestInterface, responseSignal, this, responseSlot);
    }
}

void FolderPortal::onResponse(uint code, const QVariantMap &results, const QDBusMessage &message)
{
    // An answer already queued when its request ended (a second Response, or one of a request a
    // newer ask closed) finds its path forgotten.
    const QString path = message.path();
    if (!m_pending || path.isEmpty() || (path != m_requestPath && path != m_returnedPath))
        return;
    dropWaylandExport();
    m_pending = false;
    forgetRequest();
    if (code == 2) {
        emit unavailable();
        return;
    }
    if (code != 0) {
        emit cancelled();
        return;
    }
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    const QString local = uris.isEmpty() ? QString() : QUrl(uris.constFirst(), QUrl::TolerantMode).toLocalFile();
    // A folder that is not a local one (a network place) gives nothing rather than an empty path.
    if (local.isEmpty())
        emit cancelled();
    else
        emit picked(local);
}

void FolderPortal::forgetRequest()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const QString &path : {m_requestPath, m_returnedPath}) {
        if (!path.isEmpty())
            bus.disconnect(portalService, path, requestInterface, responseSignal, this, responseSlot);
    }
    m_requestPath.clear();
    m_returnedPath.clear();
}

void FolderPortal::closeRequest()
{
    dropWaylandExport();
    if (!m_requestPath.isEmpty())
        QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(portalService, m_requestPath, requestInterface, QStringLiteral("Close")));
    forgetRequest();
    m_pending = false;
}

} // namespace velmora

namespace velmora {

void registerVelmoraTypes()
{
    qmlRegisterType<FolderPortal>("Velmora", 1, 0, "FolderPortal");
}

} // namespace velmora
