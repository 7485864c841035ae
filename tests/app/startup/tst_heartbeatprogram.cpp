// The built program keeps a heartbeat with the tests' own beat server: built with the tests'
// server key, with a meeting point set and a phone paired, it comes up by its first state report,
// the beat server knows where it is, and an introduction makes it punch towards the waiting
// phone's address. In two network namespaces of the test's own: an introduction names only a
// public address, and the beat server's port is fixed.
#include "childprogram.h"
#include "meetingpointrun.h"
#include "netnspair.h"
#include "phonerun.h"
#include "programhome.h"
#include "testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

using velmora::test::ChildProgram;
using velmora::test::MeetingPointRun;
using velmora::test::NetnsPair;

namespace {

// The seed of the key whose public half the test build carries (scripts/test.sh).
const QByteArray testSeed = QByteArray("42").repeated(32);

// The beat server program, its commands on standard input and its answers a line each.
class BeatServerRun
{
public:
    ~BeatServerRun()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The key it signs with, in hex; empty when it did not come up.
    QByteArray start(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(VELMORA_BEATSERVER), arguments);
        const QByteArray first = line();
        const int at = first.indexOf(" key ");
        if (!first.startsWith("listening ") || at < 0) {
            qWarning().noquote() << "beat server:" << first << m_process.readAllStandardError();
            return {};
        }
        return first.mid(at + 5);
    }
    QByteArray ask(const QByteArray &command)
    {
        m_process.write(command + '\n');
        return line();
    }

private:
    QByteArray line()
    {
        if (!QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                             20000))
            return {};
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
};

} // namespace

class TestHeartbeatProgram : public QObject
{
    Q_OBJECT

private slots:
    void heartbeatComesUpAndAnIntroductionPunches()
    {
        const QByteArray builtKey = QByteArray(VELMORA_BEAT_TEST_KEY).toLower();
        if (builtKey.isEmpty())
            QSKIP("built without the tests' beat server key (scripts/test.sh sets VELMORA_BEAT_TEST_KEY)");
        // The meeting point and the beat server on a home-network address, the phone's on a public one.
        NetnsPair net(QStringLiteral("beat"), {QStringLiteral("10.77.0.1/24"), QStringLiteral("100.128.0.1/24")},
                      {QStringLiteral("10.77.0.2/24"), QStringLiteral("100.128.0.2/24")});
        if (!net.isValid())
            QSKIP(qPrintable(NetnsPair::skipReason()));

        QVERIFY(net.enterPoint());
        MeetingPointRun point;
        QVERIFY(point.start({QStringLiteral("--host"), QStringLiteral("10.77.0.2")}));
        BeatServerRun beat;
        QCOMPARE(beat.start({QStringLiteral("--seed"), QString::fromLatin1(testSeed), QStringLiteral("--bind"),
                             QStringLiteral("10.77.0.2")}),
                 builtKey);
        QUdpSocket phone;
        QVERIFY(phone.bind(QHostAddress(QStringLiteral("100.128.0.2")), 0));

        QVERIFY(net.enterHome());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        velmora::test::PairedProgram program;
        QVERIFY(program.start(dir.path(), {{QStringLiteral("remote/rendezvous"),
                                            QStringLiteral("10.77.0.2:%1").arg(point.port())}}));
        ChildProgram &child = program.child;
        const QByteArray homeKey = QByteArray::fromBase64(
                QUrlQuery(QUrl(program.pairing.value("pairPayload").toString())).queryItemValue("k").toLatin1(),
                QByteArray::Base64UrlEncoding);
        QCOMPARE(homeKey.size(), 32);

        QVERIFY2(child.waitForStderr(QStringLiteral("findd: heartbeat to 10.77.0.2:8753: up: the meeting point knows "
                                                    "where we are"),
                                     40000),
                 qPrintable(child.standardError()));
        const QByteArray paths = beat.ask("lookup " + homeKey.toHex());
        QVERIFY2(paths.startsWith("paths 10.77.0.1:"), paths.constData());
        QCOMPARE(beat.ask("introduce " + homeKey.toHex() + " 100.128.0.2 " + QByteArray::number(phone.localPort())),
                 QByteArray("introduced 1"));
        QVERIFY(QTest::qWaitFor([&] { return phone.hasPendingDatagrams(); }, 20000));
        const QNetworkDatagram punch = phone.receiveDatagram();
        QVERIFY2(punch.data().startsWith("VELM1 pnch"), punch.data().toHex().constData());
        QCOMPARE(punch.senderAddress(), QHostAddress(QStringLiteral("100.128.0.1")));
        QVERIFY(velmora::test::stopProgram(child));
    }
};

VELMORA_TEST_MAIN(TestHeartbeatProgram)
#include "tst_heartbeatprogram.moc"
