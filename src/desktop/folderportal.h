#pragma once
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>


class QWindow;
class QDBusMessage;
class QDBusPendingCallWatcher;

namespace velmora {

// The desktop's own folder chooser, reached through the desktop portal over the session bus. The
// chooser runs in the portal's process, so a failure of its toolkit never takes this program down.
// GUI thread only. At most one request is open; a new ask closes the one before, which then never
// signals.
class FolderPortal : public QObject
{
    Q_OBJECT

public:
    explicit FolderPortal(QObject *parent = nullptr);

    // Asks for a chooser over parent and answers at once: true when the request went out (the
    // answer comes later as one of picked, cancelled or unavailable), false when no portal can be
    // reached. Blocks only on the bus daemon's list of startable names, and then at most a second.
    Q_INVOKABLE bool ask(const QString &title, QWindow *parent = nullptr);

    // "x11:<hex id>" on X11, an exported handle on Wayland, empty without a window or where the
    // portal has no name for it.
    static QString parentHandle(QWindow *window);

    bool pending() const { return m_pending; }
    // The request's path as predicted from its token, and the other one the portal answered with.
    QString requestPath() const { return m_requestPath; }
    QString returnedPath() const { return m_returnedPath; }

signals:
    void picked(const QString &path);
    void cancelled();
    void unavailable();

private slots:
    void onRequested(QDBusPendingCallWatcher *watcher);
    void onResponse(uint code, const QVariantMap &results, const QDBusMessage &message);

private:
    void closeRequest();
    void forgetRequest();

    QString m_requestPath;
    QString m_returnedPath;
    bool m_pending = false;
    // Counts the requests; each call's watcher holds its own, so the late reply of a request that a
    // newer one replaced is told apart from the current one's.
    quint64 m_serial = 0;
};

// The program's own QML types of module "Velmora" 1.0, for the window and for its tests.
void registerVelmoraTypes();

} // namespace velmora
