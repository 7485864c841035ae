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
class FolderPortal : public QObject
{
    Q_OBJECT

public:
    explicit FolderPortal(QObject *parent = nullptr);

    // Asks for a chooser and answers at once: true when the request went out (the answer comes
    // later as picked, cancelled or unavailable), false when no portal can be reached.
    Q_INVOKABLE bool ask(const QString &title, QWindow *window);

    // "x11:<hex id>" for an X11 window; empty where the portal has no name for it.
    static QString parentHandle(QWindow *window);

signals:
    void picked(const QString &path);
    void cancelled();
    void unavailable();

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    void onCallFinished(QDBusPendingCallWatcher *watcher);
    void closeOpenRequest();

    QString m_requestPath;
    int m_serial = 0;
};

// The program's own QML types of module "Velmora" 1.0, for the window and for its tests.
void registerVelmoraTypes();

} // namespace velmora
