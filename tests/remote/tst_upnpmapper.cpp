// The router mapping against the tests' own IGD, in a home network of namespaces where the
// stand-in is the default gateway: the searches, the checks on who answers, the descriptions it
// takes and refuses, the exact SOAP requests, renewal, refusals and the removal's wait; then the
// remote server switching the mapping with "Reach me from the internet".
#include "remote/server/remoteserver.h"
#include "remote/upnpmapper.h"

#include "common/settings.h"

#include "logcollector.h"
#include "serverrig.h"
#include "testmain.h"
#include "tst_upnpmapper_router.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using velmora::test::HomeNetwork;
using velmora::test::IgdRun;
using velmora::test::LogCollector;

namespace {

// Points at an object on main()'s stack and is set before the tests run. init() uses it without a
// null check, so this class cannot run under a main() that does not set it.
HomeNetwork *network = nullptr;

const QString ipService = QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1");
const QString pppService = QStringLiteral("urn:schemas-upnp-org:service:WANPPPConnection:1");

// The complete request as the router must receive it, compared byte for byte. Protocol,
// description and the lease of 7200 seconds, two hours, are fixed; only the service, the ports and
// the client vary. The arguments fill %1 to %4 in the order of the calls, external port before
// internal.
QString addBody(const QString &service, int external, int internal, const QString &client)
{
    return QStringLiteral("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                          "<u:AddPortMapping xmlns:u=\"%1\"><NewRemoteHost></NewRemoteHost>"
                          "<NewExternalPort>%2</NewExternalPort><NewProtocol>TCP</NewProtocol>"
                          "<NewInternalPort>%3</NewInternalPort><NewInternalClient>%4</NewInternalClient>"
                          "<NewEnabled>1</NewEnabled><NewPortMappingDescription>Velmora Link</NewPortMappingDescription>"
                          "<NewLeaseDuration>7200</NewLeaseDuration></u:AddPortMapping></s:Body></s:Envelope>")
        .arg(service)
        .arg(external)
        .arg(internal)
        .arg(client);
}

// The highest resident memory of this process so far, in KiB; 0 when it cannot be read.
qint64 peakResidentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line has the form "VmHWM:    12345 kB". Cutting off the six characters of the name and
    // trimming leaves "12345 kB", and the part before the blank is the number. The kernel keeps
    // this as a high-water mark, so memory that was freed again still counts.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A removal names just the external port and the protocol, without the internal client or its
// port.
QString deleteBody(const QString &service, int external)
{
    return QStringLiteral("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                          "<u:DeletePortMapping xmlns:u=\"%1\"><NewRemoteHost></NewRemoteHost>"
                          "<NewExternalPort>%2</NewExternalPort><NewProtocol>TCP</NewProtocol>"
                          "</u:DeletePortMapping></s:Body></s:Envelope>")
        .arg(service)
        .arg(external);
}

QString header(const QJsonObject &soap, const char *name)
{
    return soap.value(QLatin1String("headers")).toObject().value(QLatin1String(name)).toString();
}

// The heading of Linux's /proc/net/route, which the made-up tables in gatewaysUnknown_data() need
// in front of their rows.
QByteArray routeHeader()
{
    return "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
}

// What the remote server hands the meeting-point client, as it hands it.
struct ReachLog
{
    // Both lists get one entry for each call, so the same index in both belongs to the same call.
    QList<quint16> mappedPorts;
    QList<QStringList> endpoints;
};

// Stands in for the real reach and keeps nothing but the calls to setLanEndpoints(); the other
// methods return neutral values. The log belongs to the test and not to this object, so it goes on
// filling when the server replaces one reach with another.
class RecordingReach : public OutsideReach
{
public:
    explicit RecordingReach(ReachLog *log) : m_log(log) {}
    quint16 carrierPort() const override { return 0; }
    QString carrierPeer(quint16) const override { return {}; }
    void setHost(const QString &) override {}
    void setLanEndpoints(const QStringList &endpoints, quint16 mappedPort) override
    {
        m_log->endpoints << endpoints;
        m_log->mappedPorts << mappedPort;
    }
    QString status() const override { return {}; }
    int doorsVersion() const override { return 0; }
    QJsonObject doors() const override { return {}; }

private:
    ReachLog *m_log;
};

} // namespace

class TestUpnpMapper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void standInAgreesWithUpnpc();
    void mapsAndRemoves_data();
    void mapsAndRemoves();
    void answersNotTaken_data();
    void answersNotTaken();
    void gatewaysUnknown_data();
    void gatewaysUnknown();
    void descriptionsRefused_data();
    void descriptionsRefused();
    void renewalIsSilent();
    void refusals_data();
    void refusals();
    void removalLeftBehind_data();
    void removalLeftBehind();
    void serverMapsWhileAllowed();
};

// Qt Test calls this before each test function and each data row, so on a machine that cannot set
// up the namespaces every test is skipped with the reason and none fails.
void TestUpnpMapper::init()
{
    if (!network->isReady())
        QSKIP(network->whyNot().constData());
}

// The stand-in is trusted only after a client that is not ours maps and unmaps through it.
void TestUpnpMapper::standInAgreesWithUpnpc()
{
    if (QStandardPaths::findExecutable(QStringLiteral("upnpc")).isEmpty())
        QSKIP("upnpc is not installed (Debian's miniupnpc; scripts/install-deps.sh installs it)");
    IgdRun igd;
    QVERIFY(igd.start(network->routerNamespace(), {}));
    QProcess add;
    add.start(QStringLiteral("upnpc"), {QStringLiteral("-e"), QStringLiteral("stand-in check"), QStringLiteral("-a"),
                                        QString::fromLatin1(HomeNetwork::computer), QStringLiteral("5555"),
                                        QStringLiteral("5556"), QStringLiteral("TCP"), QStringLiteral("600")});
    QVERIFY(add.waitForFinished(30000));
    const QString added = QString::fromUtf8(add.readAllStandardOutput());
    QCOMPARE(add.exitCode(), 0);
    QVERIFY2(added.contains(QStringLiteral("Found valid IGD : http://10.77.0.1:%1/ctl/IP").arg(igd.port())),
             qPrintable(added));
    QVERIFY2(added.contains(QStringLiteral("external 81.2.69.160:5556 TCP is redirected to internal 10.77.0.10:5555")),
             qPrintable(added));
    QProcess remove;
    remove.start(QStringLiteral("upnpc"), {QStringLiteral("-d"), QStringLiteral("5556"), QStringLiteral("TCP")});
    QVERIFY(remove.waitForFinished(30000));
    const QString removed = QString::fromUtf8(remove.readAllStandardOutput());
    QVERIFY2(removed.contains(QStringLiteral("UPNP_DeletePortMapping() returned : 0")), qPrintable(removed));
    QVERIFY(igd.sync());
    // What upnpc sent is what the stand-in recorded, and upnpc heard it was kept.
    const QList<QJsonObject> adds = igd.soap(QStringLiteral("AddPortMapping"));
    // The count is checked before first() is used, because first() must not be called on an empty
    // list.
    QCOMPARE(adds.size(), 1);
    const QString body = adds.first().value("body").toString();
    QVERIFY(body.contains(QStringLiteral("<NewExternalPort>5556</NewExternalPort>")));
    QVERIFY(body.contains(QStringLiteral("<NewInternalPort>5555</NewInternalPort>")));
    QVERIFY(body.contains(QStringLiteral("<NewInternalClient>10.77.0.10</NewInternalClient>")));
    QCOMPARE(igd.soap(QStringLiteral("DeletePortMapping")).size(), 1);
}

void TestUpnpMapper::mapsAndRemoves_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("controlPath");
    QTest::addColumn<QString>("service");
    QTest::newRow("an absolute control URL on the router") << "ip" << "/ctl/IP" << ipService;
    QTest::newRow("a relative control URL, resolved against the description") << "relative" << "/ctl/IP" << ipService;
    QTest::newRow("only the PPP connection") << "ppp" << "/ctl/PPP" << pppService;
    // The order in the description must not decide: the IP connection is preferred even when the
    // PPP connection comes first.
    QTest::newRow("both, PPP listed first: the IP connection") << "both" << "/ctl/IP" << ipService;
}

void TestUpnpMapper::mapsAndRemoves()
{
    QFETCH(QString, variant);
    QFETCH(QString, controlPath);
    QFETCH(QString, service);
    IgdRun igd;
    QVERIFY(igd.start(network->routerNamespace(), {QStringLiteral("--variant"), variant}));
    LogCollector log;
    // 4242 is the internal port and 4343 the external one. Different numbers show that they are
    // not swapped in the request or in the log line. The mapper is held by pointer so that the
    // test decides when it is destroyed, as that is what removes the mapping.
    auto mapper = std::make_unique<UpnpMapper>(4242, 4343, nullptr);
    // Connected before the event loop runs again, so the first change cannot be missed.
    QSignalSpy changed(mapper.get(), &UpnpMapper::mappedChanged);
    // The mapped port is 0 as long as there is no mapping, and right after construction nothing
    // has been answered yet.
    QCOMPARE(mapper->mappedPort(), quint16(0));
    QTRY_COMPARE_WITH_TIMEOUT(mapper->mappedPort(), quint16(4343), 10000);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: router mapped TCP 4343 → 4242")), 1);

    // One search per target, in order, to the group, byte for byte.
    const QList<QJsonObject> searches = igd.events(QStringLiteral("search"));
    QVERIFY(searches.size() >= 2);
    // The blank line at the end closes the request; %1 takes the device type that is searched for.
    const QString searchText = QStringLiteral("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                              "MAN: \"ssdp:discover\"\r\nMX: 2\r\nST: %1\r\n\r\n");
    QCOMPARE(searches[0].value("text").toString(),
             searchText.arg(QStringLiteral("urn:schemas-upnp-org:device:InternetGatewayDevice:1")));
    QCOMPARE(searches[1].value("text").toString(),
             searchText.arg(QStringLiteral("urn:schemas-upnp-org:device:InternetGatewayDevice:2")));
    QCOMPARE(searches[0].value("frm").toString(), QStringLiteral("10.77.0.10"));

    QVERIFY(igd.sync());
    // The router can answer both searches, yet its description is fetched once.
    QCOMPARE(igd.gets(QStringLiteral("/desc.xml")).size(), 1);
    const QList<QJsonObject> adds = igd.soap(QStringLiteral("AddPortMapping"));
    QCOMPARE(adds.size(), 1);
    QCOMPARE(adds.first().value("path").toString(), controlPath);
    QCOMPARE(header(adds.first(), "content-type"), QStringLiteral("text/xml; charset=\"utf-8\""));
    QCOMPARE(header(adds.first(), "soapaction"), QStringLiteral("\"%1#AddPortMapping\"").arg(service));
    // The client address is this computer's own in the home network, which the mapper has to find
    // out by itself, since the test does not pass it in.
    QCOMPARE(adds.first().value("body").toString(), addBody(service, 4343, 4242, QStringLiteral("10.77.0.10")));
    // Nothing else is asked of the router, not even its external address.
    QCOMPARE(igd.events(QStringLiteral("soap")).size(), 1);

    // The destructor sends the removal and waits for the answer. The log line is checked right
    // after it, with no event loop in between, so the removal must be finished when reset()
    // returns.
    mapper.reset();
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping removed")), 1);
    QVERIFY(igd.sync());
    const QList<QJsonObject> deletes = igd.soap(QStringLiteral("DeletePortMapping"));
    QCOMPARE(deletes.size(), 1);
    QCOMPARE(deletes.first().value("path").toString(), controlPath);
    QCOMPARE(header(deletes.first(), "content-type"), QStringLiteral("text/xml; charset=\"utf-8\""));
    QCOMPARE(header(deletes.first(), "soapaction"), QStringLiteral("\"%1#DeletePortMapping\"").arg(service));
    // The removal names the external port, 4343, and goes to the same path and service as the
    // mapping did.
    QCOMPARE(deletes.first().value("body").toString(), deleteBody(service, 4343));
}

// The decoy answers the first search, the router the second: an answer wrongly taken would have
// its description fetched, and would hold off the router's own.
void TestUpnpMapper::answersNotTaken_data()
{
    // The first address is the one the decoy answers from, the second is the host in its LOCATION.
    QTest::addColumn<QString>("decoy");
    QTest::newRow("LOCATION on another address than the sender") << "10.77.0.1,10.77.0.2";
    QTest::newRow("LOCATION names a host by name") << "10.77.0.1,router.home";
    // Here LOCATION and sender agree, so the default gateway is the only reason left to refuse the
    // answer.
    QTest::newRow("the sender is not the default gateway") << "10.77.0.2,10.77.0.2";
}

void TestUpnpMapper::answersNotTaken()
{
    QFETCH(QString, decoy);
    IgdRun igd;
    QVERIFY(igd.start(network->routerNamespace(), {QStringLiteral("--decoy"), decoy}));
    UpnpMapper mapper(4242, 4242, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(mapper.mappedPort(), quint16(4242), 10000);
    QVERIFY(igd.sync());
    const QList<QJsonObject> answers = igd.events(QStringLiteral("answer"));
    QVERIFY(answers.size() >= 2);
    // Makes sure the decoy really did answer first. Without this the test would also pass if the
    // decoy had never been sent.
    QVERIFY(answers[0].value("location").toString().endsWith(QStringLiteral("/decoy.xml")));
    // A refused answer must not even lead to a request: the decoy's description stays unfetched,
    // and the router's own is fetched once.
    QCOMPARE(igd.gets(QStringLiteral("/decoy.xml")).size(), 0);
    QCOMPARE(igd.gets(QStringLiteral("/desc.xml")).size(), 1);
}

// With no default gateway known, an answer from any address is taken as long as its LOCATION is
// on that address: here the stand-in answers from the address that is not the gateway.
void TestUpnpMapper::gatewaysUnknown_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("readable");
    QTest::newRow("an unreadable route table") << QByteArray() << false;
    QTest::newRow("no default route") << routeHeader() + "vh\t00004D0A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                      << true;
    QTest::newRow("the table names the sender as the gateway")
        << routeHeader() + "vh\t00000000\t02004D0A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n" << true;
}

void TestUpnpMapper::gatewaysUnknown()
{
    QFETCH(QByteArray, table);
    QFETCH(bool, readable);
    QTemporaryDir folder;
    // For the unreadable row the file is never created, so the path leads nowhere.
    const QString path = folder.filePath(QStringLiteral("route"));
    if (readable) {
        // The inner block closes the file, which writes out its contents before the mapper reads
        // them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(table);
    }
    IgdRun igd;
    QVERIFY(igd.start(network->routerNamespace(),
                      {QStringLiteral("--decoy"), QStringLiteral("10.77.0.2,10.77.0.2"), QStringLiteral("--variant"),
                       QStringLiteral("relative")}));
    // The seams replace the system's route table and, in other tests, shorten the mapper's
    // intervals. What is not set keeps its default.
    UpnpSeams seams;
    seams.routeTable = path;
    UpnpMapper mapper(4242, 4242, nullptr, seams);
    QTRY_COMPARE_WITH_TIMEOUT(mapper.mappedPort(), quint16(4242), 10000);
    QVERIFY(igd.sync());
    // The opposite of answersNotTaken(): the decoy's answer is taken, and while it is in use the
    // router's own description is not fetched.
    QCOMPARE(igd.gets(QStringLiteral("/decoy.xml")).size(), 1);
    QCOMPARE(igd.gets(QStringLiteral("/desc.xml")).size(), 0);
    const QList<QJsonObject> adds = igd.soap(QStringLiteral("AddPortMapping"));
    QCOMPARE(adds.size(), 1);
    QCOMPARE(adds.first().value("body").toString(), addBody(ipService, 4242, 4242, QStringLiteral("10.77.0.10")));
}

// Refused descriptions leave the mapper unmapped and searching; the next answer is taken again,
// which shows the refused one holds nothing up.
void TestUpnpMapper::descriptionsRefused_data()
{
    QTest::addColumn<QStringList>("options");
    // How many fetches to wait for. More than one shows that the mapper goes on after a refusal.
    // The stalled description needs just two, as each of them takes seconds to be given up.
    QTest::addColumn<int>("fetches");
    QTest::addColumn<bool>("big"); // far over the cap
    QTest::newRow("a control URL on another host") << QStringList{"--variant", "foreign"} << 3 << false;
    QTest::newRow("no WAN connection service") << QStringList{"--variant", "none"} << 3 << false;
    // 10485760 bytes are 10 MiB. With the length told the size is known from the header; without
    // it the mapper has to count what arrives.
    QTest::newRow("10 MB of description, its length told") << QStringList{"--description-bytes", "10485760"} << 3 << true;
    QTest::newRow("10 MB of description, its length untold")
        << QStringList{"--description-bytes", "10485760", "--no-length"} << 3 << true;
    QTest::newRow("32 MB of description, its length untold")
        << QStringList{"--description-bytes", "33554432", "--no-length"} << 3 << true;
    // Given up after 4 s without a byte.
    QTest::newRow("a description that never comes") << QStringList{"--stall-description"} << 2 << false;
}

void TestUpnpMapper::descriptionsRefused()
{
    QFETCH(QStringList, options);
    QFETCH(int, fetches);
    IgdRun igd;
    QVERIFY(igd.start(network->routerNamespace(), options));
    LogCollector log;
    UpnpSeams seams;
    // A short search interval, so that several refused rounds fit into the 30 seconds allowed
    // below.
    seams.discoveryMs = 200;
    // Taken before the mapper exists, as the peak can only rise and the check at the end looks at
    // the difference.
    const qint64 peakBefore = peakResidentKib();
    // 0 means that the value could not be read, and the memory check would then say nothing.
    QVERIFY(peakBefore > 0);
    auto mapper = std::make_unique<UpnpMapper>(4242, 4242, nullptr, seams);
    QSignalSpy changed(mapper.get(), &UpnpMapper::mappedChanged);
    QTRY_VERIFY_WITH_TIMEOUT(igd.gets(QStringLiteral("/desc.xml")).size() >= fetches, 30000);
    // The mapper is destroyed before the counts, so it can add no more requests or log lines while
    // they are read.
    mapper.reset();
    QVERIFY(igd.sync());
    // No change, no request to the router and no log line: a refused description leaves no trace
    // beyond its fetch.
    QCOMPARE(changed.size(), 0);
    QCOMPARE(igd.events(QStringLiteral("soap")).size(), 0);
    QCOMPARE(LogCollector::count(QStringLiteral("upnp:")), 0);
    // What is over the cap is never read into memory: the process's peak stays within a few
    // times the cap (a 10 MB description taken whole raised it by some 8 MB).
    QFETCH(bool, big);
    // The limit is 4096 KiB, well below the smallest of the big descriptions at 10 MiB, so reading
    // one whole would exceed it.
    if (big)
        QVERIFY2(peakResidentKib() - peakBefore < 4096,
                 qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(peakBefore).arg(peakResidentKib())));
}

void TestUpnpMapper::renewalIsSilent()
{
    IgdRun igd;
    QVERIFY(igd.start(network->routerNamespace(), {}));
    LogCollector log;
    UpnpSeams seams;
    // A renewal every 150 ms in place of the real interval lets the test see several within a
    // short time.
    seams.renewalMs = 150;
    seams.discoveryMs = 100;
    UpnpMapper mapper(4242, 4242, nullptr, seams);
    QSignalSpy changed(&mapper, &UpnpMapper::mappedChanged);
    // The first request makes the mapping, and the second is already a renewal.
    QTRY_VERIFY_WITH_TIMEOUT(igd.soap(QStringLiteral("AddPortMapping")).size() >= 2, 20000);
    // Mapped, the searches stop.
    QVERIFY(igd.sync());
    const qsizetype searches = igd.events(QStringLiteral("search")).size();
    // Waiting on to five requests gives the search timer, set to 100 ms, time to show up in the
    // records if it were still running.
    QTRY_VERIFY_WITH_TIMEOUT(igd.soap(QStringLiteral("AddPortMapping")).size() >= 5, 20000);
    QVERIFY(igd.sync());
    QCOMPARE(igd.events(QStringLiteral("search")).size(), searches);
    // One signal and one log line, both from the first mapping; the renewals after it add neither.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(mapper.mappedPort(), quint16(4242));
    QCOMPARE(LogCollector::count(QStringLiteral("upnp:")), 1);
    // A renewal is the same request again, which gives the mapping a fresh lease.
    for (const QJsonObject &add : igd.soap(QStringLiteral("AddPortMapping")))
        QCOMPARE(add.value("body").toString(), addBody(ipService, 4242, 4242, QStringLiteral("10.77.0.10")));
    // The renewals use the control URL already known and do not fetch the description again.
    QCOMPARE(igd.gets(QStringLiteral("/desc.xml")).size(), 1);
}

void TestUpnpMapper::refusals_data()
{
    // renewals tells whether the mapper should go on asking, changes how often mappedChanged is
    // emitted, and refusedLines how often a refusal is logged.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("renewals");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("refusedLines");
    // A first refusal is silent and final for this mapper: no renewal, answers ignored.
    QTest::newRow("the first mapping refused") << QStringList{"--fault", "add"} << false << 0 << 0;
    QTest::newRow("a 10 MB answer to the first mapping")
        << QStringList{"--answer-bytes", "10485760"} << false << 0 << 0;
    // A renewal refused unmaps once, and the renewals go on.
    QTest::newRow("a renewal refused") << QStringList{"--fault", "renew"} << true << 2 << 1;
}

void TestUpnpMapper::refusals()
{
    QFETCH(QStringList, options);
    QFETCH(bool, renewals);
    QFETCH(int, changes);
    QFETCH(int, refusedLines);
    IgdRun igd;
    QVERIFY(igd.start(network->routerNamespace(), options));
    LogCollector log;
    UpnpSeams seams;
    seams.discoveryMs = 150;
    seams.renewalMs = 150;
    auto mapper = std::make_unique<UpnpMapper>(4242, 4242, nullptr, seams);
    QSignalSpy changed(mapper.get(), &UpnpMapper::mappedChanged);
    QTRY_VERIFY_WITH_TIMEOUT(igd.soap(QStringLiteral("AddPortMapping")).size() >= 1, 10000);
    if (renewals) {
        // Four requests are the first mapping and three renewals. The counts below stay at two
        // changes, mapped and unmapped, and one log line, so later refusals are silent.
        QTRY_VERIFY_WITH_TIMEOUT(igd.soap(QStringLiteral("AddPortMapping")).size() >= 4, 20000);
    } else {
        // Several rounds of searches after the refusal, every answer left alone.
        const qsizetype searched = igd.events(QStringLiteral("answer")).size();
        // Counted from what has been answered so far, so the six answers all come after the
        // refused request.
        QTRY_VERIFY_WITH_TIMEOUT(igd.events(QStringLiteral("answer")).size() >= searched + 6, 20000);
        QVERIFY(igd.sync());
        // One request and one fetch in total: none of the later answers made the mapper try again.
        QCOMPARE(igd.soap(QStringLiteral("AddPortMapping")).size(), 1);
        QCOMPARE(igd.gets(QStringLiteral("/desc.xml")).size(), 1);
    }
    // In both cases the mapper ends unmapped: after a first refusal it never was mapped, and after
    // a refused renewal it no longer is.
    QCOMPARE(mapper->mappedPort(), quint16(0));
    QCOMPARE(changed.size(), changes);
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping refused")), refusedLines);
    // Nothing mapped: nothing to remove, and nothing said about it.
    mapper.reset();
    QVERIFY(igd.sync());
    // An unmapped mapper is destroyed without any request, so neither of the removal's log lines
    // appears.
    QCOMPARE(igd.soap(QStringLiteral("DeletePortMapping")).size(), 0);
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping removed")), 0);
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping left behind")), 0);
}

void TestUpnpMapper::removalLeftBehind_data()
{
    QTest::addColumn<bool>("routerGone");
    QTest::newRow("the router answers after 5 s") << false;
    QTest::newRow("the router is gone") << true;
}

void TestUpnpMapper::removalLeftBehind()
{
    QFETCH(bool, routerGone);
    IgdRun igd;
    // The router holds back its answer to the removal for five seconds, longer than the mapper is
    // willing to wait.
    QVERIFY(igd.start(network->routerNamespace(), {QStringLiteral("--delete-delay-ms"), QStringLiteral("5000")}));
    LogCollector log;
    auto mapper = std::make_unique<UpnpMapper>(4242, 4242, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(mapper->mappedPort(), quint16(4242), 10000);
    // Stopped only after the mapping exists, as otherwise there would be nothing to remove.
    if (routerGone)
        igd.stop();
    // Measures the destructor alone, which blocks its caller while it waits for the router.
    QElapsedTimer took;
    took.start();
    mapper.reset();
    const qint64 ms = took.elapsed();
    // Giving up is logged in its own words: the router may still hold the mapping until the lease
    // runs out.
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping left behind, lease will expire")), 1);
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping removed")), 0);
    // The wait is the mapper's own, well short of the router's five seconds and of the requests'
    // four without progress.
    QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
    // The lower bound applies only while the router is there. With the router gone the request can
    // fail at once, and the wait may end early.
    if (!routerGone) {
        QVERIFY2(ms >= 650, qPrintable(QString::number(ms)));
        QVERIFY(igd.sync());
        // The request did reach the router; the answer alone came too late.
        QCOMPARE(igd.soap(QStringLiteral("DeletePortMapping")).size(), 1);
    }
}

void TestUpnpMapper::serverMapsWhileAllowed()
{
    // The test begins from the default, whatever an earlier run has stored.
    Settings().remove(QStringLiteral("remote/upnp"));
    IgdRun igd;
    QVERIFY(igd.start(network->routerNamespace(), {}));
    test::ServerRig rig;
    QVERIFY(rig.isValid());
    QVERIFY(rig.start(nullptr));
    RemoteServer &server = rig.server();
    // The factories below capture this log by reference, so the first reach and the one that
    // replaces it write into the same lists.
    ReachLog reach;
    server.installOutsideReach([&reach](const OutsideReachInputs &) { return std::make_unique<RecordingReach>(&reach); });
    QVERIFY(rig.pair(QStringLiteral("phone"), QStringLiteral("Phone")));
    QTRY_COMPARE(server.pairedCount(), 1);
    LogCollector log;
    QSignalSpy allowed(&server, &RemoteServer::upnpAllowedChanged);
    // The server asks for the same port outside as it listens on inside, so this one number stands
    // for both in the bodies below.
    const quint16 port = quint16(rig.port());
    const QString endpoint = QStringLiteral("10.77.0.10:%1").arg(port);

    // Off in a fresh install: paired and listening, nothing is asked of the router.
    QCOMPARE(server.upnpAllowed(), false);
    QVERIFY(server.findChild<UpnpMapper *>() == nullptr);

    server.setUpnpAllowed(true);
    QCOMPARE(allowed.size(), 1);
    QCOMPARE(Settings().value(QStringLiteral("remote/upnp")).toBool(), true);
    // value() gives 0 for an index out of range. The list may still be empty while this is polled,
    // and last() must not be called then.
    QTRY_COMPARE_WITH_TIMEOUT(reach.mappedPorts.value(reach.mappedPorts.size() - 1), port, 10000);
    QVERIFY(reach.endpoints.last().contains(endpoint));
    QVERIFY(igd.sync());
    QCOMPARE(igd.soap(QStringLiteral("AddPortMapping")).value(0).value("body").toString(),
             addBody(ipService, port, port, QStringLiteral("10.77.0.10")));
    // Setting the same value again emits nothing.
    server.setUpnpAllowed(true);
    QCOMPARE(allowed.size(), 1);
    // Start-up puts its reach in place of the one there: the mapper and its mapping stay, and the
    // router is neither searched nor asked again.
    QPointer<UpnpMapper> mapper = server.findChild<UpnpMapper *>();
    // A QPointer becomes null when its object is destroyed. That it still holds after the second
    // installOutsideReach() proves that this is the same mapper and not a new one in its place.
    QVERIFY(mapper);
    server.installOutsideReach([&reach](const OutsideReachInputs &) { return std::make_unique<RecordingReach>(&reach); });
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping removed")), 0);
    QVERIFY(mapper);
    QCOMPARE(server.findChildren<UpnpMapper *>().size(), 1);
    QCOMPARE(mapper->mappedPort(), port);

    // Switching off works at once: the setting is stored, the mapper is destroyed, its mapping
    // removed and the reach told port 0, all before the call returns.
    server.setUpnpAllowed(false);
    QCOMPARE(allowed.size(), 2);
    QCOMPARE(Settings().value(QStringLiteral("remote/upnp")).toBool(), false);
    QVERIFY(server.findChild<UpnpMapper *>() == nullptr);
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping removed")), 1);
    QCOMPARE(reach.mappedPorts.last(), quint16(0));
    QVERIFY(igd.sync());
    QCOMPARE(igd.soap(QStringLiteral("DeletePortMapping")).value(0).value("body").toString(), deleteBody(ipService, port));

    // On again maps again; forgetting every device takes it back.
    server.setUpnpAllowed(true);
    QTRY_COMPARE_WITH_TIMEOUT(igd.soap(QStringLiteral("AddPortMapping")).size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(reach.mappedPorts.last(), port, 10000);
    server.revokeAll();
    // Forgetting every device destroys the mapper in the same way as switching off, and the log
    // now counts two removals.
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping removed")), 2);
    QCOMPARE(reach.mappedPorts.last(), quint16(0));
    QVERIFY(server.findChild<UpnpMapper *>() == nullptr);

    // A new pairing maps again, as UPnP is still allowed; switching the remote off takes it back.
    QVERIFY(rig.pair(QStringLiteral("phone2"), QStringLiteral("Phone 2")));
    QTRY_COMPARE_WITH_TIMEOUT(igd.soap(QStringLiteral("AddPortMapping")).size(), 3, 10000);
    // The mapper may not exist yet while this is polled, so it is looked for before it is asked
    // for its port.
    QTRY_VERIFY_WITH_TIMEOUT(server.findChild<UpnpMapper *>() && server.findChild<UpnpMapper *>()->mappedPort() == port,
                             10000);
    server.setEnabled(false);
    QCOMPARE(LogCollector::count(QStringLiteral("upnp: mapping removed")), 3);
    QVERIFY(server.findChild<UpnpMapper *>() == nullptr);
    QVERIFY(igd.sync());
    // Three mappings and three removals: each way of ending, by the setting, by forgetting the
    // devices and by switching the remote off, has taken its mapping back.
    QCOMPARE(igd.soap(QStringLiteral("DeletePortMapping")).size(), 3);
    // Leaves no stored setting behind.
    Settings().remove(QStringLiteral("remote/upnp"));
}

// This test has a main() of its own because the process must join the home network at a fixed
// point between creating the application and running the tests. Exit code 2 means that the
// isolated home could not be set up and no test ran.
int main(int argc, char **argv)
{
    velmora::test::IsolatedHome isolated;
    if (!isolated.isValid())
        return 2;
    velmora::test::holdOwnLooks();
    QCoreApplication app(argc, argv);
    // Into the home network before the test framework or a test starts a thread.
    HomeNetwork home;
    // The object lives until main() returns, so the pointer stays valid for the whole run. If the
    // network could not be set up it is still assigned, and init() skips the tests with the
    // reason.
    network = &home;
    TestUpnpMapper tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_upnpmapper.moc"
