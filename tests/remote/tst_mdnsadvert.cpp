// The remote's service announcement, against a stand-in Avahi (fakeavahi.py) on a private system
// bus: what each answer of the daemon makes of an announcement and which line it logs, the exact
// arguments the daemon receives, and the holder's life from published to withdrawn.
#include "remote/mdnsadvert.h"
#include "../support/avahistandin.h"
#include "../support/logcollector.h"
#include "../support/privatebus.h"
#include "../support/testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtDBus/QDBusConnection>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using velmora::test::AvahiStandIn;

namespace {

const QString avahiName = QStringLiteral("org.freedesktop.Avahi");
const QString serviceType = QStringLiteral("_velmora._tcp");
const QString unavailableLine =
    QStringLiteral("RemoteServer: avahi unavailable — no mDNS advert (clients can still connect by address)");
const QString noBusLine =
    QStringLiteral("RemoteServer: no system bus — no mDNS advert (clients can still connect by address)");

QByteArray bytes(const QJsonValue &list)
{
    QByteArray out;
    for (const QJsonValue &b : list.toArray())
        out.append(char(b.toInt()));
    return out;
}

struct AdvertDeleter
{
    void operator()(MdnsAdvert *advert) const { freeMdnsAdvert(advert); }
};
using Advert = std::unique_ptr<MdnsAdvert, AdvertDeleter>;

bool announce(MdnsAdvert *advert, const QString &host, quint16 port = 2722)
{
    return advertiseAvahi(advert, QStringLiteral("Velmora on %1").arg(host), serviceType, port,
                          {QByteArrayLiteral("v=2"), QByteArrayLiteral("name=") + host.toUtf8()});
}

} // namespace

class TestMdnsAdvert : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PrivateBus> m_bus;

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<test::PrivateBus>(test::PrivateBus::Kind::System);
        QVERIFY(m_bus->isValid());
        // Before anything asks for the system bus: Qt reads the address once.
        qputenv(m_bus->variable(), m_bus->address());
        QVERIFY(QDBusConnection::systemBus().isConnected());
    }

    void cleanupTestCase() { m_bus.reset(); }

    void daemonAnswers_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("line");

        QTest::newRow("published") << true << QString() << true
                                   << QStringList{"EntryGroupNew", "AddService", "Commit"} << -1 << QString();
        QTest::newRow("no Avahi on the bus") << false << QString() << false << QStringList() << int(QtInfoMsg)
                                             << unavailableLine;
        QTest::newRow("EntryGroupNew refused")
            << true << QStringLiteral("EntryGroupNew") << false << QStringList{"EntryGroupNew"} << int(QtWarningMsg)
            << QStringLiteral("RemoteServer: EntryGroupNew failed: \"refused by the test\"");
        QTest::newRow("AddService refused")
            << true << QStringLiteral("AddService") << false << QStringList{"EntryGroupNew", "AddService"}
            << int(QtWarningMsg) << QStringLiteral("RemoteServer: mDNS AddService failed: \"refused by the test\"");
    }

    // What the daemon's answer makes of an announcement: published or not, the calls it saw and
    // the one line logged (none when published; the server logs its own line then).
    void daemonAnswers()
    {
        QFETCH(bool, present);
        QFETCH(QString, refuse);
        QFETCH(bool, published);
        QFETCH(QStringList, calls);
        QFETCH(int, level);
        QFETCH(QString, line);

        std::unique_ptr<AvahiStandIn> avahi;
        if (present) {
            avahi = std::make_unique<AvahiStandIn>(*m_bus, refuse);
            QVERIFY(avahi->isReady());
        } else {
            QVERIFY(!m_bus->hasName(avahiName));
        }
        test::LogCollector log(test::LogCollector::PassOn::Everything);
        if (!line.isEmpty())
            QTest::ignoreMessage(QtMsgType(level), line.toUtf8().constData());

        Advert advert(newMdnsAdvert());
        QVERIFY(!hasMdnsGroup(advert.get()));
        QCOMPARE(announce(advert.get(), machineHostName()), published);
        QCOMPARE(hasMdnsGroup(advert.get()), published);
        QCOMPARE(test::LogCollector::count(QStringLiteral("RemoteServer")), line.isEmpty() ? 0 : 1);
        if (present)
            QCOMPARE(AvahiStandIn::methods(AvahiStandIn::record()), calls);
    }

    void addServiceArguments_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<quint16>("port");
        QTest::newRow("this machine, default port") << machineHostName() << quint16(2722);
        QTest::newRow("non-ASCII name, high port") << QStringLiteral("Küche-PC ☕") << quint16(65000);
    }

    // The daemon receives the service exactly as published: every interface and protocol, no
    // flags, default domain and host, the port as 16 bits and the TXT records as byte arrays in
    // UTF-8, on the group EntryGroupNew gave, which is then committed and held.
    void addServiceArguments()
    {
        QFETCH(QString, host);
        QFETCH(quint16, port);
        QVERIFY(!machineHostName().isEmpty());
        AvahiStandIn avahi(*m_bus);
        QVERIFY(avahi.isReady());
        Advert advert(newMdnsAdvert());
        QVERIFY(announce(advert.get(), host, port));

        const QJsonArray calls = AvahiStandIn::record();
        QCOMPARE(AvahiStandIn::methods(calls), (QStringList{"EntryGroupNew", "AddService", "Commit"}));
        const QJsonObject add = calls.at(1).toObject();
        QCOMPARE(add.value(QStringLiteral("signature")).toString(), QStringLiteral("iiussssqaay"));
        const QJsonArray args = add.value(QStringLiteral("args")).toArray();
        QCOMPARE(args.size(), 9);
        QCOMPARE(args.at(0).toInt(), -1);
        QCOMPARE(args.at(1).toInt(), -1);
        QCOMPARE(args.at(2).toInt(), 0);
        QCOMPARE(args.at(3).toString(), QStringLiteral("Velmora on ") + host);
        QCOMPARE(args.at(4).toString(), serviceType);
        QCOMPARE(args.at(5).toString(), QString());
        QCOMPARE(args.at(6).toString(), QString());
        QCOMPARE(args.at(7).toInt(), int(port));
        const QJsonArray txt = args.at(8).toArray();
        QCOMPARE(txt.size(), 2);
        QCOMPARE(bytes(txt.at(0)), QByteArrayLiteral("v=2"));
        QCOMPARE(bytes(txt.at(1)), QByteArrayLiteral("name=") + host.toUtf8());

        const QString group = add.value(QStringLiteral("path")).toString();
        QCOMPARE(group, QStringLiteral("/Client1/EntryGroup1"));
        QCOMPARE(calls.at(2).toObject().value(QStringLiteral("path")).toString(), group);
        QCOMPARE(advert->groupPath, group);
        withdrawAvahi(advert.get());
    }

    // Published, a second announcement sends nothing; withdrawing frees the held group once and
    // empties the holder; the next announcement asks for a new group; a daemon gone by the time
    // of withdrawing still leaves the holder empty.
    void lifecycle()
    {
        auto avahi = std::make_unique<AvahiStandIn>(*m_bus);
        QVERIFY(avahi->isReady());
        Advert advert(newMdnsAdvert());
        withdrawAvahi(advert.get());
        QCOMPARE(AvahiStandIn::record().size(), 0);

        QVERIFY(announce(advert.get(), machineHostName()));
        const QString first = advert->groupPath;
        QCOMPARE(AvahiStandIn::record().size(), 3);
        QVERIFY(announce(advert.get(), QStringLiteral("another name")));
        QCOMPARE(AvahiStandIn::record().size(), 3);
        QCOMPARE(advert->groupPath, first);

        withdrawAvahi(advert.get());
        QVERIFY(!hasMdnsGroup(advert.get()));
        withdrawAvahi(advert.get());
        QJsonArray calls = AvahiStandIn::record();
        QCOMPARE(AvahiStandIn::methods(calls), (QStringList{"EntryGroupNew", "AddService", "Commit", "Free"}));
        QCOMPARE(calls.at(3).toObject().value(QStringLiteral("path")).toString(), first);
        QCOMPARE(calls.at(3).toObject().value(QStringLiteral("signature")).toString(), QString());

        QVERIFY(announce(advert.get(), machineHostName()));
        QVERIFY(hasMdnsGroup(advert.get()));
        QVERIFY(advert->groupPath != first);
        QCOMPARE(AvahiStandIn::record().size(), 7);

        QVERIFY(avahi->stop());
        withdrawAvahi(advert.get());
        QVERIFY(!hasMdnsGroup(advert.get()));

        // No holder: nothing to free, no group held.
        freeMdnsAdvert(nullptr);
        QVERIFY(!hasMdnsGroup(nullptr));
    }

    // Last, as it ends the bus: with the system bus gone, withdrawing still empties the holder
    // silently, and announcing fails with the one line that says why.
    void busGone()
    {
        auto avahi = std::make_unique<AvahiStandIn>(*m_bus);
        QVERIFY(avahi->isReady());
        Advert advert(newMdnsAdvert());
        QVERIFY(announce(advert.get(), machineHostName()));
        QVERIFY(avahi->stop());
        avahi.reset();
        m_bus.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::systemBus().isConnected(), 20000);

        test::LogCollector log(test::LogCollector::PassOn::Everything);
        withdrawAvahi(advert.get());
        QVERIFY(!hasMdnsGroup(advert.get()));
        QCOMPARE(test::LogCollector::lines(QString()), QStringList());
        QTest::ignoreMessage(QtInfoMsg, noBusLine.toUtf8().constData());
        QVERIFY(!announce(advert.get(), machineHostName()));
        QVERIFY(!hasMdnsGroup(advert.get()));
        QCOMPARE(test::LogCollector::lines(QString()), QStringList{noBusLine});
    }
};

VELMORA_TEST_MAIN(TestMdnsAdvert)
#include "tst_mdnsadvert.moc"
