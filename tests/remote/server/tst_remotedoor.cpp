// The remote's port from the outside, through the tests' own phone on loopback: what the look at
// the first request cuts, which TLS clients get in, how many connections may wait before login, a
// run without a device key, the announcement, the firewall help and a port that is taken.
#include "avahistandin.h"
#include "common/settings.h"
#include "logcollector.h"
#include "phonerun.h"
#include "privatebus.h"
#include "remote/server/headsniffer.h"
#include "remote/server/remoteserver.h"
#include "testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QSysInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>

#include <algorithm>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Set in the child that runs the firewall cases in a network namespace of its own.
constexpr char inNamespaceVariable[] = "VELMORA_DOOR_NETNS";
const QStringList namespaceNetworks{QStringLiteral("10.20.30.0/24"), QStringLiteral("192.168.77.0/24")};

bool inOwnNetworkNamespace()
{
    return qEnvironmentVariableIsSet(inNamespaceVariable);
}

QJsonObject step(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QJsonObject writeStep(const QByteArray &text)
{
    return QJsonObject{{QStringLiteral("do"), QStringLiteral("write")}, {QStringLiteral("text"), QString::fromLatin1(text)}};
}

// The private networks of this machine's interfaces, as address and netmask give them.
QStringList privateNetworksHere()
{
    QStringList nets;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp) || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const bool isPrivate = ip.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8)
                                   || ip.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12)
                                   || ip.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
            if (!isPrivate)
                continue;
            const QString net = QStringLiteral("%1/%2")
                                    .arg(QHostAddress(ip.toIPv4Address() & entry.netmask().toIPv4Address()).toString())
                                    .arg(entry.prefixLength());
            if (!nets.contains(net))
                nets.append(net);
        }
    }
    return nets;
}

QString manualCommand(const QStringList &nets, int port)
{
    QStringList rules;
    for (const QString &net : nets)
        rules << QStringLiteral("sudo ufw allow from %1 to any port %2 proto tcp").arg(net).arg(port);
    return rules.join(QStringLiteral(" && "));
}

} // namespace

class TestRemoteDoor : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<QTemporaryDir> m_keys;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<RemoteServer> m_server;
    int m_port = 0;

    QString state(const QString &name) const { return m_work->filePath(name); }

    bool pairPhone(const QString &stateName)
    {
        m_server->beginPairing();
        const QJsonArray s{step(R"({"do":"open"})"), step(R"({"do":"hello"})"),
                           QJsonObject{{"do", "pair"}, {"pin", m_server->pin()}}, step(R"({"do":"close"})")};
        const PhoneEvents run = runPhone(m_port, state(stateName), s);
        return run.received().value(0).value("t").toString() == QLatin1String("paired");
    }

    // Starts the remote again, so what it reads at start (firewall sources, the announcement) applies.
    void restart()
    {
        m_server->setEnabled(false);
        m_server->setEnabled(true);
    }

private slots:
    void initTestCase()
    {
        // Before anything asks for the system bus: Qt reads its address once, and no test here
        // may announce on the machine's own bus.
        m_bus = std::make_unique<PrivateBus>(PrivateBus::Kind::System);
        QVERIFY(m_bus->isValid());
        qputenv(m_bus->variable(), m_bus->address());
        QVERIFY(QDBusConnection::systemBus().isConnected());
        m_keys = std::make_unique<QTemporaryDir>();
        QVERIFY(m_keys->isValid());
    }

    void cleanupTestCase() { m_bus.reset(); }

    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        Settings().remove(QStringLiteral("remote"));
        m_server = listeningRemote(nullptr, m_keys->path(), &m_port);
        QVERIFY(m_server);
    }

    void cleanup() { m_server.reset(); }

    void rawConnections_data()
    {
        QTest::addColumn<QJsonArray>("script");
        QTest::addColumn<QString>("event");     // what the phone saw last: "eof", "cut", "failed"
        QTest::addColumn<QString>("firstLine"); // the first line the computer sent before closing
        QTest::addColumn<double>("atLeast");    // seconds until the end
        QTest::addColumn<double>("atMost");
        QTest::addColumn<int>("limitMs");       // the handshake's and login steps' limit; 0: the real one

        // A connection the limits cut waits them out, so those rows run with a short one.
        constexpr int shortMs = 2000;
        constexpr double cutAtLeast = 0.8 * shortMs / 1000;
        constexpr double cutAtMost = shortMs / 1000.0 + 5;

        const QJsonObject tls = step(R"({"do":"tls"})");
        const QJsonObject tcp = step(R"({"do":"tcp"})");
        const QJsonObject untilEof = step(R"({"do":"until_eof","timeout":40})");
        const QByteArray upgrade = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ";

        QTest::newRow("sniff: plain GET over TLS, no media server")
            << QJsonArray{tls, writeStep("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), untilEof} << "eof" << "" << 0.0 << 5.0
            << 0;
        QTest::newRow("sniff: 8193 bytes without a blank line")
            << QJsonArray{tls, writeStep("GET / HTTP/1.1\r\n" + QByteArray(8193 - 16, 'x')), untilEof} << "eof" << ""
            << 0.0 << 5.0 << 0;
        // Well within the limit between any two bytes, but not the whole head.
        QTest::newRow("sniff: a head a byte at a time")
            << QJsonArray{tls, step(R"({"do":"trickle","every":0.2,"text":"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n\r\n"})")}
            << "cut" << "" << cutAtLeast << cutAtMost << shortMs;
        // The same raw head with a sound key is upgraded, so the refusal is the key's.
        QTest::newRow("sniff: upgrade with a sound key")
            << QJsonArray{tls, writeStep(upgrade + "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"), untilEof} << "eof"
            << "HTTP/1.1 101 Switching Protocols" << cutAtLeast << cutAtMost << shortMs;
        QTest::newRow("sniff: upgrade with a bad Sec-WebSocket-Key")
            << QJsonArray{tls, writeStep(upgrade + "short\r\n\r\n"), untilEof} << "eof" << "HTTP/1.1 400 Bad Request" << 0.0
            << 12.0 << 0;
        QTest::newRow("tls: a TLS 1.2 client that says nothing")
            << QJsonArray{tls, untilEof} << "eof" << "" << cutAtLeast << cutAtMost << shortMs;
        QTest::newRow("tls: a TLS 1.0-only client")
            << QJsonArray{step(R"({"do":"tls","version":"1.0"})"), untilEof} << "failed" << "" << 0.0 << 0.0 << 0;
        QTest::newRow("tls: plain HTTP without TLS")
            << QJsonArray{tcp, writeStep("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), untilEof} << "eof" << "" << 0.0 << 5.0
            << 0;
        QTest::newRow("tls: no ClientHello ever comes")
            << QJsonArray{tcp, untilEof} << "eof" << "" << cutAtLeast << cutAtMost << shortMs;
    }

    // Whatever a connection sends below the phone protocol, it is cut where the limits say and
    // leaves nothing counted against the port.
    void rawConnections()
    {
        QFETCH(QJsonArray, script);
        QFETCH(QString, event);
        QFETCH(QString, firstLine);
        QFETCH(double, atLeast);
        QFETCH(double, atMost);
        QFETCH(int, limitMs);
        // The protocol's limit is ten seconds.
        QCOMPARE(m_server->loginLimitForTest(), 10000);
        if (limitMs > 0) {
            m_server->setLoginLimitForTest(limitMs);
            restart();
            QVERIFY(m_server->listening());
        }
        const PhoneEvents run = runPhone(m_port, QString(), script);
        const QJsonObject last = run.events.value(run.events.size() - 1);
        QCOMPARE(last.value("ev").toString(), event);
        if (event == QLatin1String("failed")) {
            QCOMPARE(last.value("step").toString(), QStringLiteral("tls"));
            qInfo().noquote() << "the handshake ended with:" << last.value("detail").toString();
            // The alert is the computer's: the client itself could offer the version.
            QVERIFY2(last.value("detail").toString().contains(QStringLiteral("ALERT_PROTOCOL_VERSION")),
                     qPrintable(last.value("detail").toString()));
        } else {
            QCOMPARE(run.first("connected").isEmpty(), false);
            const double after = last.value("after").toDouble();
            QVERIFY2(after >= atLeast && after <= atMost, qPrintable(QString::number(after)));
            QCOMPARE(last.value("first").toString(), firstLine);
        }
        QTRY_COMPARE(m_server->preLoginCountForTest(), 0);
        QCOMPARE(m_server->clientCount(), 0);
    }

    void webSocketKeys_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("sound");
        QTest::newRow("16 bytes in Base64") << QByteArray("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n") << true;
        QTest::newRow("name in another case, no space")
            << QByteArray("sec-websocket-key:dGhlIHNhbXBsZSBub25jZQ==\r\n") << true;
        QTest::newRow("no key") << QByteArray() << false;
        QTest::newRow("empty key") << QByteArray("Sec-WebSocket-Key: \r\n") << false;
        QTest::newRow("15 bytes") << QByteArray("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ\r\n") << false;
        QTest::newRow("17 bytes") << QByteArray("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZXg=\r\n") << false;
        QTest::newRow("not Base64") << QByteArray("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j!!==\r\n") << false;
        QTest::newRow("two keys") << QByteArray("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")
                                  << false;
        QTest::newRow("the key only in the body")
            << QByteArray("Content-Length: 46\r\n\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==") << false;
    }

    // Only a key of 16 random bytes gets a head upgraded; the WebSocket server takes any.
    void webSocketKeys()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, sound);
        const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                + headers + (headers.contains("\r\n\r\n") ? QByteArray() : QByteArray("\r\n"));
        QCOMPARE(sniffHead(head), HeadVerdict::Upgrade);
        QCOMPARE(hasSoundWebSocketKey(head), sound);
    }

    void sixteenWaitingFromOneAddress_data()
    {
        QTest::addColumn<QJsonArray>("hosts");
        QTest::newRow("127.0.0.1") << QJsonArray{"127.0.0.1"};
        QTest::newRow("127.0.0.1 and ::1 in turn") << QJsonArray{"127.0.0.1", "::1"};
    }

    // Sixteen connections not logged in from one address are held; the next are told "busy" and
    // closed with 4429 once their upgrade is done. Loopback, by either name, is one address and
    // gets no more. A logged-in phone holds no place among them.
    void sixteenWaitingFromOneAddress()
    {
        QFETCH(QJsonArray, hosts);
        QVERIFY(pairPhone("phone"));
        PhoneRun in(m_port, state("phone"), QJsonArray{step(R"({"do":"open"})"), step(R"({"do":"hello"})"),
                                                      step(R"({"do":"auth"})"), step(R"({"do":"sleep","s":60})")});
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 1, 30000);
        QCOMPARE(m_server->preLoginCountForTest(), 0);

        int most = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] { most = std::max(most, m_server->preLoginCountForTest()); });
        watch.start(5);
        LogCollector log;
        const QString done = state("held-enough");
        PhoneRun holder(m_port, QString(), QJsonArray{QJsonObject{{"do", "hold"}, {"count", 20}, {"hosts", hosts}, {"until", done}}});
        const QJsonObject held = holder.readUntilEvent(QStringLiteral("held")).first("held");
        // The four over the limit have their TLS too: they wait for their upgrade's answer.
        QCOMPARE(held.value("opened").toInt(), 20);
        QCOMPARE(held.value("stillOpen").toInt(), 20);
        const PhoneEvents over = runPhone(m_port, QString(), QJsonArray{step(R"({"do":"open"})"), step(R"({"do":"recv"})"),
                                                                       step(R"({"do":"expect_close"})")});
        QFile(done).open(QIODevice::WriteOnly);
        QVERIFY(holder.wait());
        watch.stop();
        QCOMPARE(over.received().value(0), step(R"({"t":"err","code":"busy"})"));
        QCOMPARE(over.closeCode(), 4429);
        QCOMPARE(most, 16);
        QCOMPARE(log.count(QStringLiteral("too many connections not logged in")), 0);
        QTRY_COMPARE(m_server->preLoginCountForTest(), 0);
        QCOMPARE(m_server->clientCount(), 1);
    }

    void siegeLeavesThePortOpen_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hello");
        QTest::newRow("30 silent connections") << 30 << false;
        QTest::newRow("600 silent connections") << 600 << false;
        QTest::newRow("300 connections stopped after the ClientHello") << 300 << true;
    }

    // Connections from one address that never finish their handshake, renewed as they are dropped,
    // take only that address's places: the port goes on accepting, a paired phone from another
    // address logs in while they last and after, and once they are gone nothing stays counted.
    void siegeLeavesThePortOpen()
    {
        QFETCH(int, count);
        QFETCH(bool, hello);
        QVERIFY(pairPhone("phone"));
        // A short limit, so the first of them are dropped and renewed while the siege lasts.
        m_server->setLoginLimitForTest(2000);
        restart();
        QVERIFY(m_server->listening());
        const QJsonArray login{step(R"({"do":"open","timeout":30})"), step(R"({"do":"hello"})"), step(R"({"do":"auth"})"),
                               step(R"({"do":"close"})")};
        LogCollector log;
        const QString over = state("siege-over");
        PhoneRun siege(m_port, QString(),
                       QJsonArray{QJsonObject{{"do", "siege"}, {"count", count}, {"hello", hello}, {"until", over}, {"s", 120}}});
        QVERIFY(!siege.readUntilEvent(QStringLiteral("besieged"), 60000).first("besieged").isEmpty());
        // Past the limit: the port has taken, dropped and taken again.
        QTRY_VERIFY_WITH_TIMEOUT(!log.lines(QStringLiteral("dropping one from")).isEmpty(), 30000);
        QVERIFY2(log.lines(QStringLiteral("dropping one from")).first().endsWith(QStringLiteral("127.0.0.2")),
                 qPrintable(log.lines(QStringLiteral("dropping one from")).first()));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(runPhone(m_port, state("phone"), login).received().value(0).value("t").toString(), QStringLiteral("welcome"));
        QVERIFY(siege.process().state() == QProcess::Running);
        QFile(over).open(QIODevice::WriteOnly);
        QVERIFY(siege.wait(120000));
        QVERIFY(siege.result().first("sieged").value("opened").toInt() > count);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->preLoginCountForTest(), 0, 30000);
        QCOMPARE(runPhone(m_port, state("phone"), login).received().value(0).value("t").toString(), QStringLiteral("welcome"));
    }

    // Switching off drops the connections still waiting to log in, and a later start counts from
    // nothing.
    void switchingOffDropsWaitingConnections()
    {
        PhoneRun holder(m_port, QString(), QJsonArray{step(R"({"do":"hold","count":16})")});
        // Switched off only once the phone has all sixteen: one still in its handshake would be
        // dropped as well, but never counted as opened.
        QCOMPARE(holder.readUntilEvent(QStringLiteral("opened")).first("opened").value("count").toInt(), 16);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->preLoginCountForTest(), 16, 30000);
        m_server->setEnabled(false);
        QCOMPARE(m_server->preLoginCountForTest(), 0);
        QVERIFY(holder.wait());
        QCOMPARE(holder.result().first("held").value("stillOpen").toInt(), 0);
        m_server->setEnabled(true);
        QVERIFY(m_server->listening());
        const PhoneEvents again = runPhone(m_port, QString(), QJsonArray{step(R"({"do":"hold","count":16})")});
        QCOMPARE(again.first("held").value("stillOpen").toInt(), 16);
        QTRY_COMPARE(m_server->preLoginCountForTest(), 0);
    }

    void noDeviceIdentity_data()
    {
        QTest::addColumn<bool>("pairedBefore");
        QTest::newRow("a new phone tries to pair") << false;
        QTest::newRow("a phone paired earlier logs in with its token") << true;
    }

    // Without a device key nothing can be signed: hello is refused, no phone pairs or logs in,
    // nothing is stored, and Settings says why.
    void noDeviceIdentity()
    {
        QFETCH(bool, pairedBefore);
        if (pairedBefore)
            QVERIFY(pairPhone("phone"));
        const int paired = m_server->pairedCount();
        const QVariant tokens = Settings().value(QStringLiteral("remote/tokensV2"));

        m_server->dropDeviceIdentityForTest();
        QVERIFY2(m_server->lastError().contains(QStringLiteral("device key")), qPrintable(m_server->lastError()));
        restart();
        QVERIFY(m_server->listening());
        QVERIFY2(m_server->lastError().contains(QStringLiteral("device key")), qPrintable(m_server->lastError()));
        QVERIFY(m_server->identityFingerprint().isEmpty());
        m_server->beginPairing();
        QVERIFY(m_server->pairPayload().isEmpty());

        // The hello is refused, so neither a pair nor an auth frame is ever read.
        const QJsonArray s{step(R"({"do":"open"})"), step(R"({"do":"hello"})"), step(R"({"do":"expect_close","timeout":15})")};
        const PhoneEvents run = runPhone(m_port, state("phone"), s);
        QVERIFY(run.first("challenge").isEmpty());
        QCOMPARE(run.received().value(0).value("code").toString(), QStringLiteral("no-identity"));
        QCOMPARE(run.closeCode(), 4401);
        QCOMPARE(m_server->pairedCount(), paired);
        QCOMPARE(Settings().value(QStringLiteral("remote/tokensV2")), tokens);
        QCOMPARE(m_server->clientCount(), 0);
    }

    // Starting announces the remote on the home network and says so once; switching off frees
    // the entry group.
    void announcement()
    {
        m_server->setEnabled(false);
        AvahiStandIn avahi(*m_bus);
        QVERIFY(avahi.isReady());
        LogCollector log;
        m_server->setEnabled(true);
        QCOMPARE(LogCollector::lines(QStringLiteral("mDNS")) + LogCollector::lines(QStringLiteral("_velmora._tcp")),
                 QStringList{QStringLiteral("RemoteServer: advertising _velmora._tcp on port %1").arg(m_port)});
        QJsonArray calls = AvahiStandIn::record();
        QCOMPARE(AvahiStandIn::methods(calls), (QStringList{"EntryGroupNew", "AddService", "Commit"}));
        const QJsonObject add = calls.at(1).toObject();
        const QString host = QSysInfo::machineHostName();
        QVERIFY(!host.isEmpty());
        const QJsonArray args = add.value("args").toArray();
        QCOMPARE(args.size(), 9);
        QCOMPARE(args.at(0).toInt(), -1);
        QCOMPARE(args.at(1).toInt(), -1);
        QCOMPARE(args.at(2).toInt(), 0);
        QCOMPARE(args.at(3).toString(), QStringLiteral("Velmora on ") + host);
        QCOMPARE(args.at(4).toString(), QStringLiteral("_velmora._tcp"));
        QCOMPARE(args.at(5).toString(), QString());
        QCOMPARE(args.at(6).toString(), QString());
        QCOMPARE(args.at(7).toInt(), m_port);
        QStringList txt;
        for (const QJsonValue &record : args.at(8).toArray()) {
            QByteArray bytes;
            for (const QJsonValue &b : record.toArray())
                bytes.append(char(b.toInt()));
            txt << QString::fromUtf8(bytes);
        }
        QCOMPARE(txt, (QStringList{"v=2", QStringLiteral("name=") + host}));

        m_server->setEnabled(false);
        calls = AvahiStandIn::record();
        QCOMPARE(AvahiStandIn::methods(calls), (QStringList{"EntryGroupNew", "AddService", "Commit", "Free"}));
        QCOMPARE(calls.at(3).toObject().value("path").toString(), add.value("path").toString());
    }

    void firewall_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorOutput");
        QTest::newRow("the rules are added") << 0 << QString();
        QTest::newRow("the password dialog is dismissed") << 126 << QString();
        QTest::newRow("ufw refuses the rule") << 1 << QStringLiteral("ERROR: refused by the test");
    }

    // With ufw on, the warning names one rule per private network of this machine, its last line
    // the manual command; the helper's answer empties it, leaves it, or says what failed.
    void firewall()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, errorOutput);
        const QStringList nets = privateNetworksHere();
        if (inOwnNetworkNamespace()) {
            QStringList sorted = nets;
            sorted.sort();
            QCOMPARE(sorted, namespaceNetworks);
        }
        qInfo().noquote() << "private networks here:" << (nets.isEmpty() ? QStringLiteral("none") : nets.join(", "));

        const QString conf = state("ufw.conf");
        QFile confFile(conf);
        QVERIFY(confFile.open(QIODevice::WriteOnly));
        confFile.write("# stand-in\nENABLED=yes\nLOGLEVEL=low\n");
        confFile.close();
        const QString calls = state("pkexec.calls");
        const QString script = state("pkexec");
        QFile scriptFile(script);
        QVERIFY(scriptFile.open(QIODevice::WriteOnly));
        scriptFile.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n%2exit %3\n")
                             .arg(calls, errorOutput.isEmpty() ? QString() : QStringLiteral("echo '%1' >&2\n").arg(errorOutput))
                             .arg(exitCode)
                             .toUtf8());
        scriptFile.close();
        QVERIFY(scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        m_server->setEnabled(false);
        m_server->setFirewallSources(conf, script);
        m_server->setEnabled(true);
        QVERIFY(m_server->listening());
        const QString warning = m_server->firewallWarning();
        QSignalSpy status(m_server.get(), &RemoteServer::statusChanged);
        m_server->allowThroughFirewall();
        if (nets.isEmpty()) {
            // No home network to let through: nothing to warn about, nothing asked of root.
            QCOMPARE(warning, QString());
            QTest::qWait(1000);
            QVERIFY(!QFile::exists(calls));
            QCOMPARE(m_server->firewallWarning(), QString());
            QVERIFY(!Settings().contains(QStringLiteral("remote/firewallAllowed")));
            return;
        }
        const QString manual = manualCommand(nets, m_port);
        QCOMPARE(warning.section(QLatin1Char('\n'), -1), manual);

        QTRY_VERIFY_WITH_TIMEOUT(status.count() >= 1, 20000);
        QFile callsFile(calls);
        QVERIFY(callsFile.open(QIODevice::ReadOnly));
        const QStringList ran = QString::fromUtf8(callsFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList rules;
        for (const QString &net : nets)
            rules << QStringLiteral("/usr/sbin/ufw allow from %1 to any port %2 proto tcp").arg(net).arg(m_port);
        // A rule that fails stops the sequence.
        QCOMPARE(ran, exitCode == 0 ? rules : rules.mid(0, 1));
        if (exitCode == 0) {
            QCOMPARE(m_server->firewallWarning(), QString());
            QCOMPARE(Settings().value(QStringLiteral("remote/firewallAllowed")).toBool(), true);
            restart();
            QCOMPARE(m_server->firewallWarning(), QString());
        } else if (exitCode == 126) {
            QCOMPARE(m_server->firewallWarning(), warning);
            QVERIFY(!Settings().contains(QStringLiteral("remote/firewallAllowed")));
        } else {
            QCOMPARE(m_server->firewallWarning(), QStringLiteral("The firewall rule could not be added (%1). The manual "
                                                                 "command still works:\n%2")
                                                      .arg(errorOutput, manual));
            QVERIFY(!Settings().contains(QStringLiteral("remote/firewallAllowed")));
        }
    }

    // The firewall cases again on two private networks of a network namespace of the test's own,
    // where the machine's own interfaces may have none.
    void firewallOnPrivateNetworks()
    {
        if (inOwnNetworkNamespace())
            QSKIP("this is the run in the namespace");
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
        if (unshare.isEmpty() || ip.isEmpty())
            QSKIP("needs unshare and ip");
        const QString setup =
            QStringLiteral("%1 link set lo up && %1 link add v0 type veth peer name v1 && "
                           "%1 addr add 10.20.30.40/24 dev v0 && %1 addr add 192.168.77.5/24 dev v1 && "
                           "%1 link set v0 up && %1 link set v1 up && exec \"$0\" \"$@\"")
                .arg(ip);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(inNamespaceVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(unshare, {"-rn", "/bin/sh", "-c", setup, QCoreApplication::applicationFilePath(), "firewall"});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(180000));
        const QString out = QString::fromUtf8(child.readAll());
        // The namespace or its interfaces could not be made, so the tests never started.
        if (!out.contains(QStringLiteral("Start testing of TestRemoteDoor")))
            QSKIP(qPrintable(QStringLiteral("no network namespace with interfaces here: ") + out.left(300)));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out.right(4000)));
        QCOMPARE(out.count(QStringLiteral("PASS   : TestRemoteDoor::firewall(")), 3);
        QVERIFY2(out.contains(QStringLiteral("private networks here: ")), qPrintable(out.right(2000)));
    }

    // A port another program holds: the listener's own error, not listening, one log line however
    // many retries fail, and the port taken up once it is free.
    void portTaken()
    {
        // Retries come 3 s apart; here sooner, so the test need not wait them out.
        QCOMPARE(m_server->listenRetryForTest(), 3000);
        constexpr int retryMs = 600;
        m_server->setListenRetryForTest(retryMs);
        m_server->setEnabled(false);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, quint16(m_port)));
        QTcpServer probe;
        QVERIFY(!probe.listen(QHostAddress::Any, quint16(m_port)));
        const QString reason = probe.errorString();

        LogCollector log;
        QSignalSpy status(m_server.get(), &RemoteServer::statusChanged);
        QElapsedTimer clock;
        clock.start();
        m_server->setEnabled(true);
        QVERIFY(!m_server->listening());
        QCOMPARE(m_server->lastError(), reason);
        // A pairing window opened meanwhile offers no code, no link and no pairing file: a phone
        // would give them to the program that holds the port.
        const QString pairingFile = state("pairing.json");
        m_server->setPairingFile(pairingFile);
        m_server->beginPairing();
        QCOMPARE(m_server->pin(), QString());
        QCOMPARE(m_server->pinSecondsLeft(), 0);
        QCOMPARE(m_server->pairPayload(), QString());
        QVERIFY(!QFile::exists(pairingFile));
        // The first try and two retries, each a retry's wait after the last.
        QTRY_VERIFY_WITH_TIMEOUT(status.count() >= 3, 30000);
        QVERIFY2(clock.elapsed() >= 2 * retryMs * 5 / 6, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!m_server->listening());
        QCOMPARE(m_server->lastError(), reason);

        QVERIFY(!QFile::exists(pairingFile));
        QCOMPARE(m_server->pin(), QString());

        QSignalSpy pin(m_server.get(), &RemoteServer::pinChanged);
        holder.close();
        QTRY_VERIFY_WITH_TIMEOUT(m_server->listening(), 15000);
        QCOMPARE(m_server->lastError(), QString());
        // Once the port is the remote's, the window's code is offered, and written out.
        QVERIFY(!pin.isEmpty());
        QCOMPARE(m_server->pin().size(), 6);
        QVERIFY(!m_server->pairPayload().isEmpty());
        QTRY_VERIFY(QFile::exists(pairingFile));
        QFile written(pairingFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(written.readAll()).object().value("pin").toString(), m_server->pin());
        m_server->endPairing();
        QVERIFY(!QFile::exists(pairingFile));
        m_server->setPairingFile(QString());
        QCOMPARE(log.count(QStringLiteral("RemoteServer: listen failed:")), 1);
        QVERIFY(!runPhone(m_port, QString(), QJsonArray{step(R"({"do":"open"})"), step(R"({"do":"close"})")})
                     .first("open")
                     .isEmpty());
    }
};

VELMORA_TEST_MAIN(TestRemoteDoor)
#include "tst_remotedoor.moc"
