// The ways home from outside as start-up wires them into the remote: the carrier and the
// meeting-point client exist while the remote listens, the client is pointed at the meeting point
// only while a device is paired, phones are told the carrier's port and pin, and a phone logs in
// through the carrier and through a relay circuit of the tests' own meeting point, in this process
// and in the built program.
#include "app/startup/reachstart.h"
#include "common/settings.h"
#include "remote/server/remoteserver.h"

#include "childprogram.h"
#include "linkdialrun.h"
#include "meetingpointrun.h"
#include "phonehouse.h"
#include "programhome.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using velmora::RemoteServer;
using velmora::test::LinkDialRun;
using velmora::test::MeetingPointRun;
using velmora::test::PhoneEvents;
using velmora::test::PhoneHouse;

namespace {

// A listening remote with the ways from outside wired as start-up wires them, and the tests' own
// meeting point.
struct Outside
{
    PhoneHouse house{nullptr};
    MeetingPointRun point;
    bool start()
    {
        if (!house.isValid() || !point.start())
            return false;
        velmora::wireOutsideReach(house.server());
        return true;
    }
};

// The resident memory of a process in KiB; 0 when it cannot be read.
qint64 residentKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The welcome a phone of the house got at its last login there.
QJsonObject welcomeOf(PhoneHouse &house, const QString &phone)
{
    return house.finish(phone).received().value(0);
}

// The desk phone's login at home.
QJsonArray deskLogin()
{
    return velmora::test::parseSteps(
            R"([{"do":"open"},{"do":"hello","name":"Desk phone"},{"do":"auth"},{"do":"close"}])");
}

// Starts the paired program, waits for its carrier and logs the desk phone in at home once: the
// welcome, empty when the program or its carrier did not come up.
QJsonObject startWithCarrier(velmora::test::PairedProgram &program, const QString &dir)
{
    if (!program.start(dir)
        || !program.child.waitForStderr(QStringLiteral("RemoteServer: QUIC carrier on UDP port"), 10000))
        return {};
    return velmora::test::runPhone(program.port, program.phoneState, deskLogin(), program.certFp()).received().value(0);
}

} // namespace

class TestOutsideReach : public QObject
{
    Q_OBJECT

private slots:
    void init() { velmora::Settings().remove(QStringLiteral("remote/rendezvous")); }

    // The meeting point hears of this computer only while the remote listens and a device is
    // paired; forgetting every device and switching off end the line, and the carrier goes with
    // the listener.
    void meetingPointOnlyWhileADeviceIsPaired()
    {
        Outside o;
        QVERIFY(o.start());
        PhoneHouse &house = o.house;
        RemoteServer &remote = house.server();
        MeetingPointRun &point = o.point;
        QVERIFY(remote.carrierPortForTest() > 0);
        QSignalSpy changed(&remote, &RemoteServer::rendezvousChanged);

        remote.setRendezvous(QStringLiteral("  %1 ").arg(point.address()));
        QCOMPARE(remote.rendezvous(), point.address());
        QCOMPARE(velmora::Settings().value(QStringLiteral("remote/rendezvous")).toString(), point.address());
        QCOMPARE(changed.count(), 1);
        remote.setRendezvous(point.address());
        QCOMPARE(changed.count(), 1);
        // Nobody paired yet: the client was given no address.
        QCOMPARE(remote.rendezvousStatus(), QString());
        QCOMPARE(point.count(QStringLiteral("connected")), 0);

        QVERIFY(house.pair(QStringLiteral("desk"), QStringLiteral("Desk phone")));
        QTRY_COMPARE_WITH_TIMEOUT(remote.rendezvousStatus(), QStringLiteral("registered"), 20000);
        QVERIFY(point.waitFor(QStringLiteral("register")));
        const QJsonObject reg = point.events(QStringLiteral("register")).last();
        QVERIFY(reg.value("verified").toBool());
        QCOMPARE(reg.value("port").toInt(), house.port());
        QVERIFY(changed.count() > 1);

        remote.revokeAll();
        QCOMPARE(remote.rendezvousStatus(), QString());
        QVERIFY(point.waitFor(QStringLiteral("closed")));

        // Off: no carrier, no line; on again: a carrier of its own, still no line without a device.
        QVERIFY(house.pair(QStringLiteral("desk"), QStringLiteral("Desk phone")));
        QTRY_COMPARE_WITH_TIMEOUT(remote.rendezvousStatus(), QStringLiteral("registered"), 20000);
        remote.setEnabled(false);
        QCOMPARE(remote.carrierPortForTest(), quint16(0));
        QCOMPARE(remote.rendezvousStatus(), QString());
        QVERIFY(point.waitFor(QStringLiteral("closed"), 2));
        remote.setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(remote.listening(), 10000);
        QVERIFY(remote.carrierPortForTest() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(remote.rendezvousStatus(), QStringLiteral("registered"), 20000);
    }

    // A paired phone learns the carrier's port and pin at home, then logs in through the carrier
    // and through a relay circuit; the remote knows both sessions came from outside.
    void phoneLogsInFromOutside()
    {
        Outside o;
        QVERIFY(o.start());
        PhoneHouse &house = o.house;
        RemoteServer &remote = house.server();
        MeetingPointRun &point = o.point;
        remote.setRendezvous(point.address());
        QVERIFY(house.pair(QStringLiteral("desk"), QStringLiteral("Desk phone")));
        QTRY_COMPARE_WITH_TIMEOUT(remote.rendezvousStatus(), QStringLiteral("registered"), 20000);

        QVERIFY(house.start(QStringLiteral("desk")));
        QCOMPARE(remote.reachedViaForTest(house.sid(QStringLiteral("desk"))), QString());
        const QJsonObject home = welcomeOf(house, QStringLiteral("desk"));
        QCOMPARE(home.value("t").toString(), QStringLiteral("welcome"));
        QCOMPARE(home.value("quicPort").toInt(), int(remote.carrierPortForTest()));
        const QString linkFp = home.value("linkFp").toString();
        QCOMPARE(QByteArray::fromBase64(linkFp.toLatin1()).size(), 32);
        QVERIFY(!home.contains("doors")); // the stand-in named no door

        LinkDialRun dial;
        const int carrierSide = dial.start(linkFp, QStringLiteral("127.0.0.1:%1").arg(home.value("quicPort").toInt()));
        QVERIFY(carrierSide > 0);
        QVERIFY(house.start(QStringLiteral("desk"), {}, carrierSide));
        QCOMPARE(remote.reachedViaForTest(house.sid(QStringLiteral("desk"))), QStringLiteral("carrier"));
        QCOMPARE(welcomeOf(house, QStringLiteral("desk")).value("t").toString(), QStringLiteral("welcome"));

        const int door = point.door();
        QVERIFY(door > 0);
        QVERIFY(house.start(QStringLiteral("desk"), {}, door));
        QCOMPARE(remote.reachedViaForTest(house.sid(QStringLiteral("desk"))), QStringLiteral("relay"));
        QCOMPARE(remote.relayedPortCountForTest(), 1);
        QCOMPARE(welcomeOf(house, QStringLiteral("desk")).value("t").toString(), QStringLiteral("welcome"));
        QTRY_COMPARE_WITH_TIMEOUT(remote.relayedPortCountForTest(), 0, 20000);

        // A door the meeting point names at its next registration reaches the phones' capabilities.
        const QJsonObject door9{{"host", "100.128.0.9"}, {"port", 40000}};
        QVERIFY(point.order({{"do", "answer"},
                             {"reply", QJsonObject{{"doorsVersion", 3}, {"doors", QJsonObject{{"obs", QJsonArray{door9}}}}}}}));
        QVERIFY(point.order({{"do", "close"}}));
        QTRY_COMPARE_WITH_TIMEOUT(remote.welcomeCapabilities().value("doorsVersion").toInt(), 3, 20000);
        const QJsonObject named = remote.welcomeCapabilities().value("doors").toObject().value("obs").toArray().first().toObject();
        QCOMPARE(named.value("host").toString(), QStringLiteral("100.128.0.9"));
        QCOMPARE(named.value("port").toInt(), 40000);
    }

    // The built program: with a meeting point set and a phone paired it registers, says where its
    // carrier serves, and the phone logs in through the carrier and through a relay circuit.
    void theProgramIsReachableFromOutside()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MeetingPointRun point;
        QVERIFY(point.start());
        velmora::test::PairedProgram program;
        QVERIFY(program.start(dir.path(), {{QStringLiteral("remote/rendezvous"), point.address()}}));
        velmora::test::ChildProgram &child = program.child;
        QVERIFY2(child.waitForStderr(QStringLiteral("RemoteServer: QUIC carrier on UDP port"), 10000),
                 qPrintable(child.standardError()));
        QVERIFY2(point.waitFor(QStringLiteral("register")), qPrintable(child.standardError()));
        QVERIFY(point.events(QStringLiteral("register")).last().value("verified").toBool());
        const int port = program.port;
        const QString state = program.phoneState;
        const QString certFp = program.certFp();

        const QJsonArray login = deskLogin();
        const QJsonObject welcome = velmora::test::runPhone(port, state, login, certFp).received().value(0);
        QCOMPARE(welcome.value("t").toString(), QStringLiteral("welcome"));
        LinkDialRun dial;
        const int carrierSide = dial.start(welcome.value("linkFp").toString(),
                                           QStringLiteral("127.0.0.1:%1").arg(welcome.value("quicPort").toInt()));
        QVERIFY(carrierSide > 0);
        QCOMPARE(velmora::test::runPhone(carrierSide, state, login, certFp).received().value(0).value("t").toString(),
                 QStringLiteral("welcome"));
        QVERIFY2(child.waitForStderr(QStringLiteral("from outside the home network, through the carrier"), 10000),
                 qPrintable(child.standardError()));
        const int door = point.door();
        QVERIFY(door > 0);
        QCOMPARE(velmora::test::runPhone(door, state, login, certFp).received().value(0).value("t").toString(),
                 QStringLiteral("welcome"));
        QVERIFY2(child.waitForStderr(QStringLiteral("from outside the home network, through the relay"), 10000),
                 qPrintable(child.standardError()));
        QVERIFY(velmora::test::stopProgram(child));
    }

    // At home the same: connections from one address that never begin their TLS, or stop after
    // the ClientHello, renewed as the built program drops them, take only that address's places. A
    // paired phone from another address logs in meanwhile, and the port takes phones after it too.
    void aSiegeAtTheRemotePortKeepsNoPhoneOut_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hello");
        QTest::newRow("30 silent connections") << 30 << false;
        QTest::newRow("300 connections stopped after the ClientHello") << 300 << true;
    }

    void aSiegeAtTheRemotePortKeepsNoPhoneOut()
    {
        QFETCH(int, count);
        QFETCH(bool, hello);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        velmora::test::PairedProgram program;
        QVERIFY(program.start(dir.path()));
        velmora::test::ChildProgram &child = program.child;
        const QString over = dir.filePath(QStringLiteral("siege-over"));
        velmora::test::PhoneRun siege(program.port, QString(),
                                      QJsonArray{QJsonObject{{"do", "siege"}, {"count", count}, {"hello", hello},
                                                             {"until", over}, {"s", 120}}});
        QVERIFY(!siege.readUntilEvent(QStringLiteral("besieged"), 60000).first("besieged").isEmpty());
        // Past the limit: the program has taken, dropped and taken again from the besieging address.
        QVERIFY2(child.waitForStderr(QStringLiteral("dropping one from"), 30000), qPrintable(child.standardError()));
        QVERIFY2(child.standardError().contains(QRegularExpression(QStringLiteral("dropping one from [:f]*127\\.0\\.0\\.2"))),
                 qPrintable(child.standardError()));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(velmora::test::runPhone(program.port, program.phoneState, deskLogin(), program.certFp())
                             .received().value(0).value("t").toString(),
                     QStringLiteral("welcome"));
        QVERIFY(siege.process().state() == QProcess::Running);
        QFile(over).open(QIODevice::WriteOnly);
        QVERIFY(siege.wait(120000));
        QVERIFY(siege.result().first("sieged").value("opened").toInt() > count);
        QCOMPARE(velmora::test::runPhone(program.port, program.phoneState, deskLogin(), program.certFp())
                         .received().value(0).value("t").toString(),
                 QStringLiteral("welcome"));
        QVERIFY(velmora::test::stopProgram(child));
    }

    // A flood of frames of any kind, logged in or not, is closed with 4008 by the built program, and
    // the desk phone logs in at once after it.
    void floodsAtTheRemotePortAreClosed_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("script");
        QTest::newRow("messages") << true << R"([{"do":"flood","count":10000,"obj":{"t":"q","q":"nothing"}}])";
        QTest::newRow("pings") << true << R"([{"do":"pings","count":5000}])";
        QTest::newRow("empty pieces before login") << false << R"([{"do":"pieces","count":5000}])";
    }

    void floodsAtTheRemotePortAreClosed()
    {
        QFETCH(bool, loggedIn);
        QFETCH(QString, script);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        velmora::test::PairedProgram program;
        QVERIFY(program.start(dir.path()));
        QJsonArray steps = velmora::test::parseSteps(
                loggedIn ? R"([{"do":"open"},{"do":"hello","name":"Desk phone"},{"do":"auth"}])" : R"([{"do":"open"}])");
        for (const QJsonValue v : QJsonDocument::fromJson(script.toUtf8()).array())
            steps.append(v);
        steps.append(QJsonObject{{"do", "expect_close"}, {"timeout", 30}});
        const velmora::test::PhoneEvents flooded =
                velmora::test::runPhone(program.port, program.phoneState, steps, program.certFp());
        QVERIFY2(flooded.closeCode() == 4008, qPrintable(program.child.standardError()));
        QCOMPARE(velmora::test::runPhone(program.port, program.phoneState, deskLogin(), program.certFp())
                         .received().value(0).value("t").toString(),
                 QStringLiteral("welcome"));
        QVERIFY(velmora::test::stopProgram(program.child));
    }

    // A stranger from away who holds sixteen carrier streams stopped after their ClientHello, renewed
    // as they are dropped, spends only its own allowance in the built program: a paired phone from
    // another address away logs in through the carrier meanwhile.
    void aStrangerThroughTheCarrierKeepsNoPhoneOut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        velmora::test::PairedProgram program;
        const QJsonObject welcome = startWithCarrier(program, dir.path());
        velmora::test::ChildProgram &child = program.child;
        QVERIFY2(welcome.value("t").toString() == QStringLiteral("welcome"), qPrintable(child.standardError()));
        const QString carrier = QStringLiteral("127.0.0.1:%1").arg(welcome.value("quicPort").toInt());
        const QString linkFp = welcome.value("linkFp").toString();

        LinkDialRun stranger;
        const int strangerSide = stranger.start(linkFp, carrier, 15000, QStringLiteral("127.0.0.2"));
        QVERIFY(strangerSide > 0);
        const QString over = dir.filePath(QStringLiteral("siege-over"));
        velmora::test::PhoneRun siege(strangerSide, QString(),
                                      QJsonArray{QJsonObject{{"do", "siege"}, {"count", 16}, {"hello", true},
                                                             {"until", over}, {"s", 120}}});
        QVERIFY(!siege.readUntilEvent(QStringLiteral("besieged"), 60000).first("besieged").isEmpty());
        LinkDialRun dial;
        const int carrierSide = dial.start(linkFp, carrier);
        QVERIFY(carrierSide > 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(velmora::test::runPhone(carrierSide, program.phoneState, deskLogin(), program.certFp())
                             .received().value(0).value("t").toString(),
                     QStringLiteral("welcome"));
        QVERIFY(siege.process().state() == QProcess::Running);
        QFile(over).open(QIODevice::WriteOnly);
        QVERIFY(siege.wait(120000));
        QVERIFY(velmora::test::stopProgram(child));
    }

    // Distinct valid Initials from an address that never goes on with a handshake keep nothing in
    // the built program: each gets a stateless retry, memory stays where it was, and a paired
    // phone's own handshake through the carrier is answered meanwhile.
    void theProgramsCarrierKeepsNothingForUnansweredInitials()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        velmora::test::PairedProgram program;
        const QJsonObject welcome = startWithCarrier(program, dir.path());
        velmora::test::ChildProgram &child = program.child;
        QVERIFY2(welcome.value("t").toString() == QStringLiteral("welcome"), qPrintable(child.standardError()));
        const int quicPort = welcome.value("quicPort").toInt();
        QVERIFY(quicPort > 0);
        const qint64 before = residentKib(child.processId());
        QVERIFY(before > 0);

        // Some 8 KB a kept handshake: 20,000 of them would be over 150 MB.
        constexpr int initials = 20000;
        QProcess flood;
        flood.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VELMORA_TEST_SCRIPTS "/quicinitials.py"), QStringLiteral("127.0.0.1"),
                     QString::number(quicPort), QString::number(initials), QStringLiteral("--source"),
                     QStringLiteral("127.0.0.2")});
        QVERIFY(flood.waitForStarted(10000));
        LinkDialRun dial;
        const int carrierSide = dial.start(welcome.value("linkFp").toString(), QStringLiteral("127.0.0.1:%1").arg(quicPort));
        QVERIFY(carrierSide > 0);
        QCOMPARE(velmora::test::runPhone(carrierSide, program.phoneState, deskLogin(), program.certFp())
                         .received().value(0).value("t").toString(),
                 QStringLiteral("welcome"));
        QVERIFY(flood.waitForFinished(120000));
        const QJsonObject seen = QJsonDocument::fromJson(flood.readAllStandardOutput()).object();
        QVERIFY2(seen.value("sent").toInt() == initials, flood.readAllStandardError().constData());
        // Loopback may drop some answers under the flood; every one that came is a retry.
        QVERIFY2(seen.value("retries").toInt() > initials / 10, qPrintable(QJsonDocument(seen).toJson()));
        QCOMPARE(seen.value("others").toInt(), 0);
        const qint64 after = residentKib(child.processId());
        QVERIFY2(after - before < 32 * 1024, qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(before).arg(after)));
        QVERIFY(velmora::test::stopProgram(child));
    }
};

VELMORA_TEST_MAIN(TestOutsideReach)
#include "tst_outsidereach.moc"
