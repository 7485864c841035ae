// An X display of the test's own (Xvfb), for what happens only on a real display, and the session
// bus processes that libdbus starts there by itself when no bus is given.
#pragma once
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QSize>
#include <QtCore/QString>

namespace velmora::test {

class VirtualDisplay
{
public:
    explicit VirtualDisplay(const QSize &screen = QSize(640, 480));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // ":N", or empty when Xvfb did not start.
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// The dbus-daemon and dbus-launch processes started from this test: on the given display or with
// the test's home folder.
QList<qint64> busProcessesStartedHere(const QString &display);

// Ends those processes (SIGTERM, by their ids).
void endBusProcessesStartedHere(const QString &display);

} // namespace velmora::test
