// The stand-in desktop portal (fakeportal.py) as a test drives it: started with a plan of answers,
// asked what it received, told when to send what it holds back.
#pragma once
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QString>

namespace velmora::test {

class PortalStandIn
{
public:
    // Starts the portal on the session bus with the plan (a JSON list, see fakeportal.py); waits
    // until it owns its name.
    explicit PortalStandIn(const QString &planJson = QStringLiteral("[{}]"));
    ~PortalStandIn();
    PortalStandIn(const PortalStandIn &) = delete;
    PortalStandIn &operator=(const PortalStandIn &) = delete;

    bool isReady() const { return m_ready; }

    // Every OpenFile and Close the portal received, oldest first, each an object as fakeportal.py
    // writes it. Answered after everything the portal sent before.
    static QJsonArray record();
    // The calls of one kind ("OpenFile", "Close").
    static QJsonArray calls(const QString &kind);
    // Sends the replies and Responses the plan held back.
    static bool release();
    // Answers once everything the portal sent before has gone out.
    static bool ping();
    // Ends a portal the bus started (one that no PortalStandIn owns).
    static bool quit();

private:
    QProcess m_process;
    bool m_ready = false;
};

} // namespace velmora::test
