// Runs the tests' own meeting point (meetingpoint.py) as a child process: the test gives it orders
// and reads what it saw, while the event loop keeps the computer's side going.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <functional>

namespace velmora::test {

class MeetingPointRun
{
public:
    // False when the stand-in did not come up (its error output is logged). With a network
    // namespace's name it runs inside that namespace.
    bool start(const QStringList &arguments = {}, const QString &netns = QString());
    ~MeetingPointRun();
    int port() const { return m_port; }
    // "127.0.0.1:P", the text the meeting-point client is given.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Sends one order and waits until the stand-in has carried it out.
    bool order(const QJsonObject &message);
    // The events of one kind seen so far (all for an empty kind), oldest first.
    QList<QJsonObject> events(const QString &ev = QString());
    int count(const QString &ev) { return int(events(ev).size()); }
    // Spins the event loop until at least n events of the kind have come; false after timeoutMs.
    bool waitFor(const QString &ev, int n = 1, int timeoutMs = 20000);
    // A port where each phone that connects is joined to a new relay circuit; 0 on failure.
    int door();

private:
    void read();

    QProcess m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_events;
    int m_port = 0;
    int m_orders = 0;
};

} // namespace velmora::test
