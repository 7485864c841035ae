// Firewall help: the home networks and endpoints of this computer's addresses, the warning shown
// while ufw is active, and the helper that adds one rule per network through pkexec.
#include "remote/server/firewallhelp.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using namespace velmora;

Q_DECLARE_METATYPE(QList<velmora::InterfaceAddress>)

namespace {

// "address/prefix ..." into the list the functions take ("address" alone: prefix unknown).
QList<InterfaceAddress> addressesOf(const QString &text)
{
    QList<InterfaceAddress> list;
    // Skipping empty parts makes an empty text give an empty list, not one entry with an invalid
    // address.
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char('/'));
        list.append({QHostAddress(parts.at(0)), parts.size() > 1 ? parts.at(1).toInt() : -1});
    }
    return list;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// The tests that use the helper point it at a program inside the temporary folder, so no run asks
// for a password or changes a firewall. That folder is shared by all tests, and init() removes the
// two files that carry results from one run to the next.
class TestFirewallHelp : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A stand-in for pkexec: appends its arguments as one line to calls.txt, then exits with the
    // code found after "port" on a line of exits.txt for that network (0 when none is given),
    // writing "refused NET" to standard error when it fails.
    QString standIn()
    {
        const QString path = m_dir.filePath(QStringLiteral("pkexec-standin"));
        const QByteArray script = "#!/bin/sh\n"
                                  "dir=$(dirname \"$0\")\n"
                                  "echo \"$*\" >> \"$dir/calls.txt\"\n"
                                  "code=$(sed -n \"s|^$4 ||p\" \"$dir/exits.txt\" 2>/dev/null)\n"
                                  "code=${code:-0}\n"
                                  "if [ \"$code\" != 0 ]; then echo \"  refused $4  \" >&2; fi\n"
                                  "exit $code\n";
        if (!writeFile(path, script))
            return QString();
        // A newly written file has no execute permission, and without it the helper could not
        // start the script.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    QStringList calls() const
    {
        QFile file(m_dir.filePath(QStringLiteral("calls.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    // A failure here makes Qt Test skip all the tests, which would otherwise write to a folder
    // that doesn't exist.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init()
    {
        // The script only appends, so lines of an earlier test would be counted as calls of this
        // one. An exits.txt left behind would make a rule fail in a test that expects success.
        QFile::remove(m_dir.filePath(QStringLiteral("calls.txt")));
        QFile::remove(m_dir.filePath(QStringLiteral("exits.txt")));
    }

    void networks_data();
    void networks();
    void thisComputersAddresses();
    void manualCommand();
    void warning_data();
    void warning();
    void helperAddsEveryRule();
    void helperStopsAtAFailure_data();
    void helperStopsAtAFailure();
    void helperCannotStart();
    void helperRefusesWhatIsNoNetwork_data();
    void helperRefusesWhatIsNoNetwork();
};

void TestFirewallHelp::networks_data()
{
    QTest::addColumn<QString>("addresses");
    QTest::addColumn<QStringList>("endpoints");
    QTest::addColumn<QStringList>("networks");

    // The host bits are cleared by the netmask, but the network never grows beyond the private
    // block the address lies in: the longer of the two prefixes wins. Here both are 8.
    QTest::newRow("10.x with a /8 netmask") << "10.4.5.6/8" << QStringList{"10.4.5.6:2722"}
                                            << QStringList{"10.0.0.0/8"};
    QTest::newRow("10.x with a /24 netmask") << "10.4.5.6/24" << QStringList{"10.4.5.6:2722"}
                                             << QStringList{"10.4.5.0/24"};
    QTest::newRow("172.16 is private") << "172.16.0.9/16" << QStringList{"172.16.0.9:2722"}
                                       << QStringList{"172.16.0.0/16"};
    QTest::newRow("172.31 is private, a /8 netmask kept to /12")
        << "172.31.255.1/8" << QStringList{"172.31.255.1:2722"} << QStringList{"172.16.0.0/12"};
    // The neighbours just below and just above the block, which runs from 172.16 to 172.31.
    QTest::newRow("172.15 and 172.32 are not private") << "172.15.0.1/16 172.32.0.1/16" << QStringList{} << QStringList{};
    QTest::newRow("192.168 with a /24 netmask") << "192.168.1.23/24" << QStringList{"192.168.1.23:2722"}
                                                << QStringList{"192.168.1.0/24"};
    QTest::newRow("192.168 with a /8 netmask is kept to /16")
        << "192.168.7.1/8" << QStringList{"192.168.7.1:2722"} << QStringList{"192.168.0.0/16"};
    // Taken literally, a prefix of 0 would let in every address there is.
    QTest::newRow("192.168 with a /0 netmask is kept to /16")
        << "192.168.7.1/0" << QStringList{"192.168.7.1:2722"} << QStringList{"192.168.0.0/16"};
    QTest::newRow("an unknown netmask gives the block") << "192.168.7.1" << QStringList{"192.168.7.1:2722"}
                                                        << QStringList{"192.168.0.0/16"};
    // A /32 is longer than the block's /8 and is kept, so the rule covers this single address and
    // not the far end of the link.
    QTest::newRow("a point-to-point /32") << "10.8.0.6/32" << QStringList{"10.8.0.6:2722"}
                                          << QStringList{"10.8.0.6/32"};
    QTest::newRow("192.169 and 11.x are public") << "192.169.0.1/16 11.0.0.1/8" << QStringList{} << QStringList{};
    QTest::newRow("loopback and link-local are not home networks")
        << "127.0.0.1/8 169.254.3.4/16" << QStringList{} << QStringList{};
    QTest::newRow("public addresses") << "8.8.8.8/24 203.0.113.5/24" << QStringList{} << QStringList{};
    QTest::newRow("IPv6 private-looking addresses are passed over") << "fd00::1/64 ::ffff:192.168.1.2/120"
                                                                    << QStringList{} << QStringList{};
    // Repeats are dropped separately in each result: three entries leave two different endpoints,
    // and those two share one network.
    QTest::newRow("two addresses on one network, one repeated")
        << "192.168.1.23/24 192.168.1.40/24 192.168.1.23/24"
        << QStringList{"192.168.1.23:2722", "192.168.1.40:2722"} << QStringList{"192.168.1.0/24"};
    QTest::newRow("several networks keep their order")
        << "192.168.1.23/24 8.8.8.8/24 10.1.2.3/16 172.20.1.1/20"
        << QStringList{"192.168.1.23:2722", "10.1.2.3:2722", "172.20.1.1:2722"}
        << QStringList{"192.168.1.0/24", "10.1.0.0/16", "172.20.0.0/20"};
    QTest::newRow("nothing") << "" << QStringList{} << QStringList{};
}

void TestFirewallHelp::networks()
{
    QFETCH(QString, addresses);
    QFETCH(QStringList, endpoints);
    QFETCH(QStringList, networks);
    const QList<InterfaceAddress> list = addressesOf(addresses);
    QCOMPARE(lanEndpointsOf(list, 2722), endpoints);
    QCOMPARE(privateNetworksOf(list), networks);
}

void TestFirewallHelp::thisComputersAddresses()
{
    // Whatever this machine has: IPv4 only, never loopback, and each private one gives a network
    // that holds it.
    const QList<InterfaceAddress> addresses = localIPv4Addresses();
    for (const InterfaceAddress &entry : addresses) {
        QCOMPARE(entry.address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!entry.address.isLoopback());
        // Asked for one address at a time, so each network returned must belong to this entry. A
        // public address gives none and skips the loop.
        for (const QString &network : privateNetworksOf({entry})) {
            const auto subnet = QHostAddress::parseSubnet(network);
            QVERIFY2(entry.address.isInSubnet(subnet), qPrintable(network));
        }
    }
}

void TestFirewallHelp::manualCommand()
{
    QCOMPARE(manualFirewallCommand({QStringLiteral("192.168.1.0/24")}, 2722),
             QStringLiteral("sudo ufw allow from 192.168.1.0/24 to any port 2722 proto tcp"));
    QCOMPARE(manualFirewallCommand({QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.0/8")}, 4000),
             QStringLiteral("sudo ufw allow from 192.168.1.0/24 to any port 4000 proto tcp && "
                            "sudo ufw allow from 10.0.0.0/8 to any port 4000 proto tcp"));
    // Without a network the result is empty, not a command that lacks its source and would open
    // the port to everyone.
    QCOMPARE(manualFirewallCommand({}, 2722), QString());
}

void TestFirewallHelp::warning_data()
{
    // The ufw.conf written; "-" for none, "!" one without read permission, "d" a folder in its place.
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QStringList>("networks");
    QTest::addColumn<bool>("warns");

    const QStringList two = {QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.0/8")};
    // The comment line inside also contains the word yes. The ENABLED=no row has that same line,
    // so searching the text for yes would give the wrong answer there.
    const QByteArray enabled = "# /etc/ufw/ufw.conf\n# Set to yes to start on boot.\nENABLED=yes\nLOGLEVEL=low\n";
    QTest::newRow("ENABLED=yes") << enabled << false << two << true;
    // Neither the key nor the value depends on upper or lower case.
    QTest::newRow("enabled=YES in another case") << QByteArray("enabled=YES\n") << false << two << true;
    QTest::newRow("ENABLED=no") << QByteArray("# Set to yes to start on boot.\nENABLED=no\n") << false << two << false;
    QTest::newRow("an empty file") << QByteArray() << false << two << false;
    QTest::newRow("no file") << QByteArray("-") << false << two << false;
    QTest::newRow("unreadable file") << QByteArray("!") << false << two << false;
    QTest::newRow("a folder in its place") << QByteArray("d") << false << two << false;
    QTest::newRow("already allowed") << enabled << true << two << false;
    // The warning consists of advice and a command, and with no network there is no command to
    // offer.
    QTest::newRow("no home network to let through") << enabled << false << QStringList{} << false;
}

void TestFirewallHelp::warning()
{
    QFETCH(QByteArray, conf);
    QFETCH(bool, allowed);
    QFETCH(QStringList, networks);
    QFETCH(bool, warns);

    const QString path = m_dir.filePath(QStringLiteral("ufw.conf"));
    // The rows share one path, and the row before may have left a file or a folder there. The
    // first call removes a file, the second a folder with its content.
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (conf == "d") {
        // Makes ufw.conf a folder that holds an entry named ENABLED=yes, so the path exists but
        // can't be read as a file.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/ENABLED=yes")));
    } else if (conf == "!") {
        QVERIFY(writeFile(path, "ENABLED=yes\n"));
        // The content would call for a warning if it could be read, so only the missing permission
        // keeps the text empty.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QFile probe(path);
        // Root can read the file whatever its permissions say. The function would then rightly see
        // ENABLED=yes, so the row can't be tested and is skipped.
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("this user reads files without read permission (root)");
    } else if (conf != "-") {
        QVERIFY(writeFile(path, conf));
    }

    const QString text = firewallWarningText(path, allowed, networks, 2722);
    if (!warns) {
        QCOMPARE(text, QString());
        return;
    }
    QCOMPARE(text, QStringLiteral("A firewall (ufw) is active. If a device can't find Velmora, allow its port for your "
                                  "local network:\n")
                       + manualFirewallCommand(networks, 2722));
    // The last line is the one command a listener can paste.
    QCOMPARE(text.split(QLatin1Char('\n')).last(), manualFirewallCommand(networks, 2722));
}

void TestFirewallHelp::helperAddsEveryRule()
{
    FirewallHelper helper;
    helper.setProgram(standIn());
    // Connected before allow(), so that no signal can be missed.
    QSignalSpy finished(&helper, &FirewallHelper::finished);
    const QStringList networks = {QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.0/8"),
                                  QStringLiteral("172.20.0.0/20")};
    // True only means that the sequence has begun; its outcome comes later through finished().
    QVERIFY(helper.allow(networks, 2722));
    QVERIFY(helper.isRunning());
    // One sequence at a time.
    QVERIFY(!helper.allow(networks, 2722));
    // One signal for the whole sequence, not one per rule. The wait keeps the event loop running,
    // which the helper needs to go from one process to the next.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QVERIFY(!helper.isRunning());
    // Checks the order and the exact arguments: one start per network, with ufw named by its full
    // path as the first argument.
    QCOMPARE(calls(), (QStringList{"/usr/sbin/ufw allow from 192.168.1.0/24 to any port 2722 proto tcp",
                                   "/usr/sbin/ufw allow from 10.0.0.0/8 to any port 2722 proto tcp",
                                   "/usr/sbin/ufw allow from 172.20.0.0/20 to any port 2722 proto tcp"}));
    // Finished, it takes the next request.
    QVERIFY(helper.allow({QStringLiteral("10.0.0.0/8")}, 2800));
    // Both the spy and calls.txt go on growing within a test, so the second run is seen as a count
    // of 2 and as the last line.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    QCOMPARE(calls().last(), QStringLiteral("/usr/sbin/ufw allow from 10.0.0.0/8 to any port 2800 proto tcp"));
}

void TestFirewallHelp::helperStopsAtAFailure_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("ufw fails") << 1 << QStringLiteral("refused 10.0.0.0/8");
    QTest::newRow("the dialog was dismissed") << 126 << QStringLiteral("refused 10.0.0.0/8");
    QTest::newRow("not authorised") << 127 << QStringLiteral("refused 10.0.0.0/8");
}

void TestFirewallHelp::helperStopsAtAFailure()
{
    QFETCH(int, code);
    QFETCH(QString, errorText);
    // The second of three rules fails: the third is never asked for.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("exits.txt")), "10.0.0.0/8 " + QByteArray::number(code) + "\n"));
    FirewallHelper helper;
    helper.setProgram(standIn());
    QSignalSpy finished(&helper, &FirewallHelper::finished);
    QVERIFY(helper.allow({QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.0/8"), QStringLiteral("172.20.0.0/20")},
                         2722));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toInt(), code);
    // The script writes the text with spaces around it and a line break at the end; the helper
    // hands it on trimmed.
    QCOMPARE(finished.at(0).at(1).toString(), errorText);
    // The rule added before the failure stays: no further call takes it back.
    QCOMPARE(calls(), (QStringList{"/usr/sbin/ufw allow from 192.168.1.0/24 to any port 2722 proto tcp",
                                   "/usr/sbin/ufw allow from 10.0.0.0/8 to any port 2722 proto tcp"}));
    QVERIFY(!helper.isRunning());
    // Nothing more is reported later.
    QTest::qWait(300);
    QCOMPARE(finished.size(), 1);
}

void TestFirewallHelp::helperCannotStart()
{
    FirewallHelper helper;
    helper.setProgram(m_dir.filePath(QStringLiteral("no-such-program")));
    QSignalSpy finished(&helper, &FirewallHelper::finished);
    // Still true, although the program doesn't exist: a failed start is not reported by the return
    // value, so a caller has to wait for finished() here too.
    QVERIFY(helper.allow({QStringLiteral("192.168.1.0/24"), QStringLiteral("10.0.0.0/8")}, 2722));
    // The caller hears of it from the event loop, never inside allow().
    QCOMPARE(finished.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // No process ran, so there is no exit code; -1 can't be confused with one. The text is only
    // checked for being present, as its wording comes from elsewhere.
    QCOMPARE(finished.at(0).at(0).toInt(), -1);
    QVERIFY(!finished.at(0).at(1).toString().isEmpty());
    QVERIFY(!helper.isRunning());
    QTest::qWait(300);
    // Two networks were given, yet there is one report: the failed start ends the sequence, and
    // the second network brings no signal of its own.
    QCOMPARE(finished.size(), 1);
}

// These values would become arguments of a command run with root's rights, so allow() takes
// nothing but an IPv4 network with its prefix and a port from 1 to 65535.
void TestFirewallHelp::helperRefusesWhatIsNoNetwork_data()
{
    QTest::addColumn<QStringList>("networks");
    QTest::addColumn<int>("port");
    QTest::newRow("no network") << QStringList{} << 2722;
    QTest::newRow("port 0") << QStringList{"192.168.1.0/24"} << 0;
    QTest::newRow("port 65536") << QStringList{"192.168.1.0/24"} << 65536;
    // The first network is good, but a single bad entry refuses the whole list before any rule is
    // added.
    QTest::newRow("a word") << QStringList{"192.168.1.0/24", "any"} << 2722;
    QTest::newRow("an option") << QStringList{"--help"} << 2722;
    QTest::newRow("an address without prefix") << QStringList{"192.168.1.0"} << 2722;
    QTest::newRow("host bits set") << QStringList{"192.168.1.5/24"} << 2722;
    QTest::newRow("prefix 33") << QStringList{"192.168.1.0/33"} << 2722;
    QTest::newRow("trailing text") << QStringList{"192.168.1.0/24 port 22"} << 2722;
    QTest::newRow("IPv6") << QStringList{"fd00::/64"} << 2722;
}

void TestFirewallHelp::helperRefusesWhatIsNoNetwork()
{
    QFETCH(QStringList, networks);
    QFETCH(int, port);
    FirewallHelper helper;
    helper.setProgram(standIn());
    QSignalSpy finished(&helper, &FirewallHelper::finished);
    QVERIFY(!helper.allow(networks, port));
    QVERIFY(!helper.isRunning());
    // Gives a signal queued in the event loop time to arrive. After a refusal there must be none:
    // the return value is the only answer, and a caller that waits for finished() would wait
    // forever.
    QTest::qWait(100);
    QCOMPARE(finished.size(), 0);
    QVERIFY(calls().isEmpty());
}

VELMORA_TEST_MAIN(TestFirewallHelp)
#include "tst_firewallhelp.moc"
