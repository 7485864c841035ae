// The home network of the mapper's tests: two network namespaces joined by a veth pair, the
// router's side 10.77.0.1 (the default gateway) and 10.77.0.2 (another machine's address, on the
// same stand-in), the computer's side 10.77.0.10 with its default route via 10.77.0.1. The test's
// main thread moves into the computer's side before the tests start any thread, so every socket,
// every thread Qt starts for them and every look at the route table are there. The router is the
// tests' own IGD stand-in.
#pragma once
#include "netnspair.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

namespace velmora::test {

class HomeNetwork
{
public:
    static constexpr const char *gateway = "10.77.0.1";
    static constexpr const char *otherHost = "10.77.0.2";
    static constexpr const char *computer = "10.77.0.10";

    HomeNetwork() : m_pair(QStringLiteral("upnp"), {QStringLiteral("10.77.0.10/24")},
                           {QStringLiteral("10.77.0.1/24"), QStringLiteral("10.77.0.2/24")})
    {
        if (!m_pair.isValid()) {
            m_why = NetnsPair::skipReason().toUtf8();
            return;
        }
        QProcess route;
        route.start(QStringLiteral("ip"), {QStringLiteral("-n"), m_pair.homeName(), QStringLiteral("route"),
                                           QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
                                           QString::fromLatin1(gateway)});
        if (!route.waitForFinished(10000) || route.exitCode() != 0) {
            m_why = "the computer's default route via the router could not be set";
            return;
        }
        m_entered = m_pair.enterHome();
        if (!m_entered)
            m_why = "the computer's network namespace could not be entered";
    }
    bool isReady() const { return m_entered; }
    QByteArray whyNot() const { return m_why; }
    QString routerNamespace() const { return m_pair.pointName(); }

private:
    NetnsPair m_pair;
    QByteArray m_why;
    bool m_entered = false;
};

// One run of tests/support/igdstandin.py in the router's namespace, and what it wrote.
class IgdRun
{
public:
    IgdRun() { QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { take(); }); }
    ~IgdRun() { stop(); }

    bool start(const QString &routerNamespace, const QStringList &options)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("ip"),
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), routerNamespace,
                                    QStringLiteral("/usr/bin/python3"),
                                    QStringLiteral(VELMORA_TEST_SCRIPTS "/igdstandin.py"), QStringLiteral("--answer-from"),
                                    QString::fromLatin1(HomeNetwork::gateway), QStringLiteral("--join"),
                                    QString::fromLatin1(HomeNetwork::gateway), QStringLiteral("--foreign-host"),
                                    QString::fromLatin1(HomeNetwork::otherHost)}
                            + options);
        return QTest::qWaitFor([this] { return port() > 0 || m_process.state() == QProcess::NotRunning; }, 10000)
               && port() > 0;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    int port() const { return events(QStringLiteral("ready")).value(0).value(QLatin1String("port")).toInt(); }

    QList<QJsonObject> events(const QString &kind) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &e : m_events)
            if (e.value(QLatin1String("event")).toString() == kind)
                found << e;
        return found;
    }
    QList<QJsonObject> soap(const QString &action) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &e : events(QStringLiteral("soap")))
            if (e.value(QLatin1String("action")).toString() == action)
                found << e;
        return found;
    }
    QList<QJsonObject> gets(const QString &path) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &e : events(QStringLiteral("get")))
            if (e.value(QLatin1String("path")).toString() == path)
                found << e;
        return found;
    }
    // Every request the stand-in received before this call is in events() when it returns true:
    // it writes each line before it answers, and this waits for its answer to a request of its own.
    bool sync()
    {
        const qsizetype before = events(QStringLiteral("mark")).size();
        QTcpSocket socket;
        socket.connectToHost(QString::fromLatin1(HomeNetwork::gateway), quint16(port()));
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET /mark HTTP/1.0\r\n\r\n");
        socket.waitForBytesWritten(5000);
        return QTest::qWaitFor([&] { return events(QStringLiteral("mark")).size() > before; }, 10000);
    }

private:
    void take()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject event = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (!event.isEmpty())
                m_events << event;
        }
    }
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
};

} // namespace velmora::test
